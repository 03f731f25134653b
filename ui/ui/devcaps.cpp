/*
 * Answers the driver's DeviceCapabilities queries and the XPS imageable area, compression and
 * resolution properties. DrvDeviceCapabilities builds a default DEVMODE with its private part and
 * merges the caller's into it. Answer then picks the reply by index: built-in papers from the
 * paper table followed by the stored custom papers, three bins, fixed extents and two resolutions,
 * with names loaded from the language library. Caps_CustomPapers reads the store again on each
 * paper query. MxdcGetPDEVAdjustment fills the properties it recognises and stops early on a wrong
 * type or a bad area buffer.
 */
#include "ui/ui/devcaps.h"

#include <cstring>
#include <memory>
#include <new>

#include "ui/ui/devmode.h"
#include "ui/ui/lang.h"
#include "ui/ui/locale.h"
#include "ui/ui/pagehelp.h"
#include "ui/ui/paper.h"
#include "ui/ui/sheet.h"
#include "ui/ui/stores.h"

namespace {

// Name string of each built-in paper, in the order of the paper table.
constexpr UINT kPaperNameIds[kPaperCount] = {
    108, 116, 110, 118, 123, 120, 121, 122, 119, 4063, 4064, 4065, 4067, 4068, 340,
    4069, 111, 109, 4070, 411, 4072, 4073, 4074, 270, 6001, 6002, 6003, 6004, 6005,
};

// Binds a bin code to its name string; DC_BINS and DC_BINNAMES report the bins in the order of
// kBins.
struct BinName {
    WORD bin;
    UINT nameId;
};
constexpr BinName kBins[] = {{DMBIN_AUTO, 4017}, {DMBIN_UPPER, 4019}, {DMBIN_MANUAL, 4018}};
constexpr DWORD kBinCount = sizeof kBins / sizeof kBins[0];

// Returned for an unknown index and when the temporary DEVMODE cannot be allocated.
constexpr DWORD kCapsError = 0xFFFFFFFF;
// DC_COLORDEVICE reports colour only inside the process named here.
constexpr WCHAR kPublisherHost[] = u"MSPUB.EXE";

// Paper extents in tenths of a millimetre: 3 x 5 in up to 8.5 x 14 in.
constexpr WORD kMinExtentShort = 762, kMinExtentLong = 1270;
constexpr WORD kMaxExtentShort = 2159, kMaxExtentLong = 3556;

// The resolutions offered, x and y in dpi.
constexpr LONG kResolutions[][2] = {{600, 600}, {1200, 600}};

// The x extent goes in the low word. Portrait gives (short, long), and any other orientation swaps
// them.
DWORD Extent(const DEVMODEW& dm, WORD shortSide, WORD longSide) {
    return dm.dmOrientation == DMORIENT_PORTRAIT ? MAKELONG(shortSide, longSide) : MAKELONG(longSide, shortSide);
}

// The language library for one answer; freed when the answer is done.
class CallLibrary {
public:
    // Sheet_LoadResourceDll returns nonzero on failure; the module is then null, and callers
    // answer 0.
    CallLibrary() {
        if (Sheet_LoadResourceDll(&module_) != 0) module_ = nullptr;
    }
    ~CallLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_ = nullptr;
};

// The built-in papers' names, one entry of CCH_DC_PAPERNAME cells each.
void WriteBuiltinPaperNames(HMODULE library, WCHAR* out) {
    // The output needs kPaperCount entries of CCH_DC_PAPERNAME cells, in the order of the paper
    // table.
    for (int i = 0; i < kPaperCount; ++i) Res_LoadString(library, kPaperNameIds[i], out + i * CCH_DC_PAPERNAME, CCH_DC_PAPERNAME);
}

// A custom paper's name with its size in whole millimetres.
void WriteCustomPaperName(const CustomPaperEntry& paper, WCHAR* out) {
    CustomPaperEntry ended = paper;
    CustomPaperEntry_EndName(ended);  // a stored name may lack its end
    // For 4960 by 7016 dots, Caps_DotsToTenthMm gives 2100 and 2970, which are written as 210 x
    // 297mm.
    swprintf16(out, CCH_DC_PAPERNAME, u"%s (%d x %dmm)", ended.szName, static_cast<int>(Caps_DotsToTenthMm(paper.wWidthDots) / 10),
               static_cast<int>(Caps_DotsToTenthMm(paper.wLengthDots) / 10));
}

DWORD PaperCount(const std::vector<CustomPaperEntry>& custom) { return kPaperCount + static_cast<DWORD>(custom.size()); }

// A null output makes the paper, bin and resolution queries return only their counts. The custom
// papers are read before the library is loaded, so the count matches what is written.
DWORD Answer(const UIDEVMODE& temp, WORD index, void* output) {
    const DEVMODEW& dm = temp.dmPublic;
    switch (index) {
        case DC_FIELDS:
            return dm.dmFields;
        case DC_PAPERS: {
            std::vector<CustomPaperEntry> custom = Caps_CustomPapers();
            if (output) {
                WORD* codes = static_cast<WORD*>(output);
                for (int i = 0; i < kPaperCount; ++i) codes[i] = g_paperTable[i][0];
                for (size_t i = 0; i < custom.size(); ++i) codes[kPaperCount + i] = static_cast<WORD>(custom[i].lPaperId);
            }
            return PaperCount(custom);
        }
        case DC_PAPERSIZE: {
            std::vector<CustomPaperEntry> custom = Caps_CustomPapers();
            if (output) {
                POINT* sizes = static_cast<POINT*>(output);
                // Built-in sizes are reported the same way in portrait and landscape, and as zero
                // for any other orientation; only custom sizes are swapped for landscape.
                const bool upright = dm.dmOrientation == DMORIENT_PORTRAIT || dm.dmOrientation == DMORIENT_LANDSCAPE;
                for (int i = 0; i < kPaperCount; ++i) {
                    sizes[i] = upright ? POINT{Caps_DotsToTenthMm(g_paperTable[i][1]), Caps_DotsToTenthMm(g_paperTable[i][2])}
                                       : POINT{0, 0};
                }
                for (size_t i = 0; i < custom.size(); ++i) {
                    LONG w = Caps_DotsToTenthMm(custom[i].wWidthDots), l = Caps_DotsToTenthMm(custom[i].wLengthDots);
                    sizes[kPaperCount + i] = dm.dmOrientation == DMORIENT_PORTRAIT ? POINT{w, l} : POINT{l, w};
                }
            }
            return PaperCount(custom);
        }
        case DC_MINEXTENT:
            return Extent(dm, kMinExtentShort, kMinExtentLong);
        case DC_MAXEXTENT:
            return Extent(dm, kMaxExtentShort, kMaxExtentLong);
        case DC_BINS:
            if (output)
                for (DWORD i = 0; i < kBinCount; ++i) static_cast<WORD*>(output)[i] = kBins[i].bin;
            return kBinCount;
        case DC_DUPLEX:
            return 1;
        case DC_SIZE:
            return dm.dmSize;
        case DC_EXTRA:
            return dm.dmDriverExtra;
        case DC_VERSION:
            return dm.dmSpecVersion;
        case DC_DRIVER:
            return dm.dmDriverVersion;
        case DC_BINNAMES: {
            // Without an output buffer the count is returned without loading the library.
            if (!output) return kBinCount;
            CallLibrary library;
            if (!library.get()) return 0;
            WCHAR* names = static_cast<WCHAR*>(output);
            for (DWORD i = 0; i < kBinCount; ++i)
                Res_LoadString(library.get(), kBins[i].nameId, names + i * CCH_DC_BINNAME, CCH_DC_BINNAME);
            return kBinCount;
        }
        case DC_ENUMRESOLUTIONS: {
            constexpr DWORD count = sizeof kResolutions / sizeof kResolutions[0];
            // Two pairs of LONGs, x then y, in dots per inch.
            if (output) std::memcpy(output, kResolutions, sizeof kResolutions);
            return count;
        }
        case DC_FILEDEPENDENCIES:
            if (output) static_cast<WCHAR*>(output)[0] = 0;
            return 0;
        case DC_TRUETYPE:
            return (dm.dmFields & DM_TTOPTION) ? DCTT_DOWNLOAD | DCTT_SUBDEV : 0;
        case DC_PAPERNAMES: {
            std::vector<CustomPaperEntry> custom = Caps_CustomPapers();
            if (output) {
                CallLibrary library;
                if (!library.get()) return 0;
                WCHAR* names = static_cast<WCHAR*>(output);
                WriteBuiltinPaperNames(library.get(), names);
                for (size_t i = 0; i < custom.size(); ++i)
                    WriteCustomPaperName(custom[i], names + (kPaperCount + i) * CCH_DC_PAPERNAME);
            }
            return PaperCount(custom);
        }
        case DC_ORIENTATION:
            return 90;
        case DC_COPIES:
            return 999;
        case DC_BINADJUST:
            return 0;
        case DC_COLLATE:
            return 1;
        case DC_MEDIAREADY: {
            if (output) {
                CallLibrary library;
                if (!library.get()) return 0;
                // Only the built-in papers are reported ready; custom papers are left out.
                WriteBuiltinPaperNames(library.get(), static_cast<WCHAR*>(output));
            }
            return kPaperCount;
        }
        case DC_STAPLE:
        case DC_PRINTRATEPPM:
            return 0;
        case DC_COLORDEVICE:
            return Process_IsHost(kPublisherHost) ? 1 : 0;
        default:
            return kCapsError;
    }
}

}  // namespace

// 600 dots give 254 tenths of a millimetre, and the + 0.5 rounds to the nearest tenth.
LONG Caps_DotsToTenthMm(LONG dots) { return static_cast<LONG>(dots * 254.0 / 600.0 + 0.5); }

// A first List with no buffer gives the count, and zero or less returns an empty list. Entries
// that fail to load are skipped, and at most kCapsCustomPaperMax are kept.
std::vector<CustomPaperEntry> Caps_CustomPapers() {
    std::vector<CustomPaperEntry> papers;
    CustomPaperStore store;
    if (store.List(nullptr, 0) <= 0) return papers;
    NameList names{};
    if (!NameList_Create(&names)) return papers;
    int listed = store.List(&names, kNameListCount);
    for (int i = 0; i < listed && static_cast<int>(papers.size()) < kCapsCustomPaperMax; ++i) {
        CustomPaperEntry entry{};
        if (store.Load(names.items[i], &entry, sizeof entry)) papers.push_back(entry);
    }
    NameList_Free(&names);
    return papers;
}

// The reply comes from a fresh default DEVMODE, so the caller's DEVMODE is only read. A null
// device name is treated as empty.
DWORD DrvDeviceCapabilities(HANDLE, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput, DEVMODEW* pDevMode) {
    std::unique_ptr<UIDEVMODE> temp(new (std::nothrow) UIDEVMODE());
    if (!temp) return kCapsError;
    Devmode_SetPublicDefaults(&temp->dmPublic, pDeviceName ? pDeviceName : u"");
    Devmode_SetPrivateDefaults(&temp->dmPrivate);
    if (pDevMode) Devmode_Merge(temp.get(), pDevMode);
    return Answer(*temp, iDevCap, pvOutput);
}

namespace {

constexpr WCHAR kImageableArea[] = u"MxdcImageableArea";
constexpr WCHAR kCompressionType[] = u"MxdcImageCompressionType";
constexpr WCHAR kDotsPerInch[] = u"MxdcDotsPerInch";
// The imageable area leaves 4 mm on every side (in tenths and micrometres).
constexpr LONG kXpsMarginTenths = 40;
constexpr LONG kXpsMarginMicrons = 4000;
constexpr LONG kXpsDefaultDpi = 600;

// The size of the DEVMODE's paper in dots.  The private part is looked at
// only when the DEVMODE is the plug-in's own and the caller's size holds it.
void XpsPaperSize(ULONG cbDevMode, const DEVMODEW* dm, LONG& width, LONG& length) {
    const bool a4 = Locale_UsesA4Paper();
    width = a4 ? kCustomPaperDefaultWidth : 5100;
    length = a4 ? kCustomPaperDefaultLength : 6600;
    const int code = dm->dmPaperSize;
    const bool custom = code >= kCustomPaperFirst && code <= kCustomPaperMergeLast;
    if (!custom && !Paper_IsBuiltinCode(code)) return;
    const bool hasPrivate = dm->dmSize == kUiPublicSize && dm->dmDriverExtra == kUiPrivateSize &&
                            cbDevMode >= sizeof(UIDEVMODE);
    if (!hasPrivate && custom) return;
    PaperSizeRecord size{};
    const UIPRIVDEVMODE* priv = hasPrivate ? &reinterpret_cast<const UIDEVMODE*>(dm)->dmPrivate : nullptr;
    Paper_GetSize(priv, code, 0, &size);
    width = size.width;
    length = size.length;
}

// The fields read from a DEVMODE lie before dmFormName.
bool DevmodeReadable(ULONG cbDevMode, const DEVMODEW* dm) {
    // Both the caller's byte count and the DEVMODE's own dmSize must reach dmFormName.
    constexpr ULONG need = offsetof(DEVMODEW, dmFormName);
    return dm && cbDevMode >= need && dm->dmSize >= need;
}

}  // namespace

// result becomes S_OK once any property is filled, and an early return hands back whatever it is
// then. The area is four LONGs; for a width of 4961 dots the third is (2100 - 40) * 100 = 206000.
HRESULT MxdcGetPDEVAdjustment(HANDLE, ULONG cbDevMode, const DEVMODEW* pDevMode, ULONG, const void*, ULONG,
                              PrintPropertiesCollection* collection) {
    HRESULT result = E_NOTIMPL;
    if (!collection || !collection->propertiesCollection) return result;
    const bool haveDevmode = DevmodeReadable(cbDevMode, pDevMode);
    for (ULONG i = 0; i < collection->numberOfProperties; ++i) {
        PrintNamedProperty& property = collection->propertiesCollection[i];
        if (!property.propertyName) continue;
        PrintPropertyValue& value = property.propertyValue;
        if (wcscmp16(property.propertyName, kImageableArea) == 0) {
            if (value.ePropertyType != kPropertyTypeBuffer || value.value.propertyBlob.cbBuf != 4 * sizeof(LONG) ||
                !value.value.propertyBlob.pBuf || !haveDevmode)
                return result;
            LONG width = 0, length = 0;
            XpsPaperSize(cbDevMode, pDevMode, width, length);
            const LONG area[4] = {kXpsMarginMicrons, kXpsMarginMicrons,
                                  (Caps_DotsToTenthMm(width) - kXpsMarginTenths) * 100,
                                  (Caps_DotsToTenthMm(length) - kXpsMarginTenths) * 100};
            std::memcpy(value.value.propertyBlob.pBuf, area, sizeof area);
            result = S_OK;
        } else if (wcscmp16(property.propertyName, kCompressionType) == 0) {
            if (value.ePropertyType != kPropertyTypeInt32) return result;
            value.value.propertyInt32 = 0;
            result = S_OK;
        } else if (wcscmp16(property.propertyName, kDotsPerInch) == 0) {
            if (value.ePropertyType != kPropertyTypeInt32) return result;
            // The resolution is filled only when the DEVMODE gives no positive print quality;
            // otherwise the property and result are left unchanged.
            if (haveDevmode && pDevMode->dmPrintQuality <= 0) {
                value.value.propertyInt32 = kXpsDefaultDpi;
                result = S_OK;
            }
        }
    }
    return result;
}
