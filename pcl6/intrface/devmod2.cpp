#include "pcl6/intrface/devmod2.h"

#include <cstring>

#include "pcl6/gdi/util.h"
#include "pcl6/intrface/xmodel.h"

const WCHAR g_Devmod2MarkerFile[] = u"c:\\halvik_20191217\\dtmlog_20191217.txt";

namespace {

constexpr DWORD kDefaultDebugFlags = 0x20E;
constexpr DWORD kRenderOptionBits = 0x8C;
constexpr WCHAR kDumpPath[] = u"c:\\ui.txt";
constexpr WCHAR kTextDumpPath[] = u"c:\\text.txt";
constexpr DWORD kPublicFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_DEFAULTSOURCE |
                                DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_COLLATE;
static_assert(kPublicFields == 0x9F13);

// Programs that exercise drivers with damaged DEVMODEs; their settings are not merged.
constexpr const WCHAR* kStressHosts[] = {u"DevModeCorruptW.exe", u"ntsd printdrvstress.exe", u"printdrvstress.exe"};

BYTE* Raw(RENDERPRIVDEVMODE& p) { return reinterpret_cast<BYTE*>(&p); }
const BYTE* Raw(const RENDERPRIVDEVMODE& p) { return reinterpret_cast<const BYTE*>(&p); }

void CopyGroup(RENDERPRIVDEVMODE& t, const RENDERPRIVDEVMODE& s, size_t offset, size_t size) {
    std::memcpy(Raw(t) + offset, Raw(s) + offset, size);
}

bool HasNul(const WCHAR* text, size_t count) { return Text_Length(text, count) < count; }

bool HasNulBytes(const BYTE* text, size_t count) { return std::memchr(text, 0, count) != nullptr; }

template <typename T>
bool InRange(T v, long lo, long hi) {
    return static_cast<long>(v) >= lo && static_cast<long>(v) <= hi;
}

void CopyText(WCHAR* dst, size_t cap, const WCHAR* src) { wcscpy_s16(dst, cap, src); }

// --- tests of the private groups --------------------------------------------

bool NupOk(const RENDERPRIVDEVMODE& s) {
    BYTE n = s.bNupNum;
    return (n == 1 || n == 2 || n == 4 || n == 8 || n == 16) && s.bNupPageOrder < 4;
}

bool PosterOk(const RENDERPRIVDEVMODE& s) { return LOWORD(s.wPosterType) < 3; }

bool PosterBytesOk(const RENDERPRIVDEVMODE& s) {
    return s.bPosterPrint < 2 && s.bRotate180 < 4 && s.bSheetOrientation < 3;
}

bool BookletOk(const RENDERPRIVDEVMODE& s) {
    // The subset mode must name a mode the imposition knows, or it would
    // have no subset size.
    return s.lBooklet1856 >= 0 && s.lBooklet1864 >= 0 && s.lBooklet1868 >= 0 && s.bBookletSubsets <= 2 &&
           InRange(s.bBookletSheets, 1, 50) && s.dwBookletGutter <= RDM_MAX_MARGIN;
}

bool ScaleOk(const RENDERPRIVDEVMODE& s) { return InRange(s.SRatio, 25, 400) && InRange(s.FtoPaper, 0, 300); }

bool WatermarkOk(const WMARKDATA& w) {
    // The face is copied into 32-character font records: it must end within its field.
    return InRange(w.wmIndex, 0, 32) && HasNul(w.wmString, 256) && HasNul(w.wmText2, 256) && w.wmStyle1056 < 8 &&
           HasNul(w.wmTypeFace, 32) && w.wmFontSize >= 0 && w.wm1124 >= 0 && w.wmVert >= 0 && w.wmHori >= 0 &&
           w.wmPosition <= 10 && InRange(w.wmAngle, -90, 90) && w.wmModify <= 1 && w.wmFrameType < 3 &&
           w.wmTile >= 0;
}

bool TextGroupOk(const RENDERPRIVDEVMODE& s) {
    return s.bText13588 <= 1 && s.DeviceFontFace <= 1 && s.bText13607 <= 1 && s.bText13608 <= 1 &&
           InRange(s.DeviceFontSize, 50, 240) && static_cast<WORD>(s.wText13604) <= 8 && s.bText13606 <= 3;
}

bool ColorGroupOk(const RENDERPRIVDEVMODE& s) {
    if (s.bResolutionIndex != 0 || s.bColor2927 > 7 || s.bColor2948 > 3 || s.bColor2962 > 2 || s.bColor2963 > 4)
        return false;
    if (s.lColor2920 < 0 || s.lColor2944 < 0) return false;
    if (!HasNulBytes(reinterpret_cast<const BYTE*>(s.szColorText1), 256) ||
        !HasNulBytes(reinterpret_cast<const BYTE*>(s.szColorText2), 256))
        return false;
    for (int i = 0; i < 12; ++i)
        if (!InRange(s.aColorAdjust[i], -100, 100) || !InRange(s.aColorGamma[i], -3, 3)) return false;
    return true;
}

bool HeaderOk(const RENDERPRIVDEVMODE& s) {
    if (!HasNul(s.szHeaderFace, 256)) return false;
    for (const RDMHEADERENTRY& e : s.aHeader)
        if (e.value < 0 || e.kind >= 6) return false;
    return true;
}

bool AddressOk(const RENDERPRIVDEVMODE& s) {
    for (LONG v : s.aAddress9148)
        if (v < 0) return false;
    if (!HasNulBytes(reinterpret_cast<const BYTE*>(s.szAddress), 25) || s.dwAddressCount > 16) return false;
    const size_t groupEnd = RDM_ADDRESSGROUP_OFFSET + RDM_ADDRESSGROUP_SIZE;
    for (DWORD i = 0; i < s.dwAddressCount; ++i) {
        size_t entry = RDM_PRIV_OFFSET(aAddress) + i * sizeof(RDMADDRESSENTRY);
        size_t from = entry + 80;
        size_t span = groupEnd - from < 256 ? groupEnd - from : 256;
        if (!HasNulBytes(Raw(s) + entry, 25) || !HasNulBytes(Raw(s) + from, span)) return false;
    }
    return true;
}

bool CustomOk(const RENDERPRIVDEVMODE& s) {
    if (s.wCustomPaper != 0 && s.wCustomPaper != 1) return false;
    if (s.lOrigPaperCode <= 0 || s.lOrigPaperLength < 0 || s.lOrigPaperWidth < 0) return false;
    // A page must fit the device's 16-bit coordinates.
    for (const RDMCUSTOMSIZE& c : s.aCustom)
        if (!InRange(c.width, 0, XMODEL_MAX_COORDINATE) || !InRange(c.length, 0, XMODEL_MAX_COORDINATE)) return false;
    return true;
}

bool Options1884Ok(const RENDERPRIVDEVMODE& s) {
    return s.bOption1884 <= 1 && InRange(s.wOption1886, 0, 1) && s.bA5LongEdge <= 1 && s.bA5LongEdge2 <= 1;
}

bool MarginGroupOk(const RENDERPRIVDEVMODE& s) {
    if (!InRange(s.wShiftSide, 0, 8) || s.wAlignment >= 5) return false;
    const WORD words[] = {s.wShiftFront, s.wShiftBack, s.wMargin138[0], s.wMargin138[1], s.wMargin138[2],
                          s.wMargin138[3]};
    for (WORD w : words)
        if (w > RDM_MAX_MARGIN) return false;
    if (!InRange(s.lPositionX, -RDM_MAX_MARGIN, RDM_MAX_MARGIN) || !InRange(s.lPositionY, -RDM_MAX_MARGIN, RDM_MAX_MARGIN))
        return false;
    for (const RDMMARGIN& m : s.aMargins)
        if (!InRange(m.left, 0, RDM_MAX_MARGIN) || !InRange(m.top, 0, RDM_MAX_MARGIN) ||
            !InRange(m.right, 0, RDM_MAX_MARGIN) || !InRange(m.bottom, 0, RDM_MAX_MARGIN))
            return false;
    return true;
}

bool OverlayOk(const RENDERPRIVDEVMODE& s) {
    // Both paths are used as strings: they must end within their fields.
    return s.bOverlay <= 2 && s.bOverlayPosition <= 4 && HasNul(s.szFormsFolder, 256) && HasNul(s.OverlayFile, 256);
}

// --- paper and media matrix ---------------------------------------------------

// Rows 0 to 21 of the printable table against media types 0 to 11.
constexpr char kMediaMatrix[22][RDM_MEDIA_TYPES + 1] = {
    "oooooxoooooo", "oooooxoooooo", "oooooxoooooo",                                                   // 9 13 11
    "xoxoxxxxxxox", "xoxoxxxxxxox", "xoxoxxxxxxox", "xoxoxxxxxxox",                                   // 28 37 20 27
    "oooooxoooooo", "oooooxoooooo", "oooooxoooooo", "oooooxoooooo", "oooooxoooooo",                   // 1 5 14 7 245
    "xoxxxoxxxxox", "xoxxxoxxxxox",                                                                   // 250 246
    "xoxoxxxxxxox", "xoxoxxxxxxox", "xoxoxxxxxxox", "xoxoxxxxxxox", "xoxoxxxxxxox", "xoxoxxxxxxox",   // 252 243 241 242 34 70
    "xoxoxxxxxxox", "xoxoxxxxxxox",                                                                   // 276 277
};

// --- the public members -----------------------------------------------------

void MergePublic(DEVMODEW& t, DEVMODEW& s) {
    auto both = [&](DWORD bit) { return (t.dmFields & bit) && (s.dmFields & bit); };
    if (both(DM_ORIENTATION))
        t.dmOrientation = (s.dmOrientation == DMORIENT_PORTRAIT || s.dmOrientation == DMORIENT_LANDSCAPE)
                              ? s.dmOrientation
                              : DMORIENT_PORTRAIT;
    if (both(DM_COPIES)) {
        if (s.dmCopies < 1 || s.dmCopies > 999) s.dmCopies = 1;
        t.dmCopies = s.dmCopies;
    }
    if (both(DM_PRINTQUALITY) || both(DM_YRESOLUTION)) {
        if (s.dmPrintQuality == DMRES_HIGH && s.dmYResolution == 600) {
            t.dmPrintQuality = s.dmPrintQuality;
            t.dmYResolution = s.dmYResolution;
        }
    }
    if (both(DM_DUPLEX) && InRange(s.dmDuplex, 1, 3)) t.dmDuplex = s.dmDuplex;
    if (both(DM_PAPERSIZE)) {
        if (XModel_IsKnownPaper(s.dmPaperSize)) {
            t.dmPaperSize = s.dmPaperSize;
            t.dmPaperWidth = s.dmPaperWidth;
            t.dmPaperLength = s.dmPaperLength;
        } else {
            int paper = XModel_LocalePaper();
            const PAPERROW& row = g_XModelPapers[XModel_FullRow(paper)];
            t.dmPaperSize = static_cast<SHORT>(paper);
            t.dmPaperWidth = XModel_DotsToTenthMm(row.width);
            t.dmPaperLength = XModel_DotsToTenthMm(row.height);
        }
    }
    if (both(DM_DEFAULTSOURCE)) t.dmDefaultSource = s.dmDefaultSource;
    if (t.dmFields & DM_TTOPTION) t.dmTTOption = s.dmTTOption;
    if (both(DM_SCALE) && InRange(s.dmScale, 10, 400)) t.dmScale = s.dmScale;
    if (both(DM_COLLATE) && InRange(s.dmCollate, 0, 1)) t.dmCollate = s.dmCollate;
    t.dmColor = DMCOLOR_MONOCHROME;
}

bool HasPrivatePart(const RENDERDEVMODE& s) {
    return s.dmPublic.dmDriverVersion == RDM_DRIVER_VERSION && s.dmPublic.dmSpecVersion == RDM_SPEC_VERSION &&
           s.dmPublic.dmDriverExtra == RDM_PRIVATE_SIZE && s.dmPrivate.dwSignature == RDM_SIGNATURE;
}

void ResetDebugGroup(RENDERPRIVDEVMODE& t) {
    t.bPcl13564 = 0;
    t.wPcl13566 = 0;
    t.dwDebugFlags = kDefaultDebugFlags;
    CopyText(t.szDumpPath, 256, kDumpPath);
    CopyText(t.szTextDumpPath, 256, kTextDumpPath);
    t.dwRenderOptions |= kRenderOptionBits;
    t.wDebugFirst = 0;
    t.wDebugLast = 0;
    t.wDebug13628 = 60;
    t.dwImageScalePercentX = 100;
    t.dwImageScalePercentY = 100;
    t.dwImageRatioLimit = 100;
}

void SetResolution(RENDERDEVMODE& t, bool dpi1200) {
    SHORT dpi = dpi1200 ? 1200 : 600;
    t.dmPrivate.bResolutionIndex = dpi1200 ? 1 : 0;
    t.dmPrivate.bDevice1200 = dpi1200 ? 1 : 0;
    t.dmPublic.dmPrintQuality = dpi;
    t.dmPublic.dmYResolution = dpi;
}

// 1200 dpi only for a page whose size at 1200 dpi fits the device's 16-bit
// coordinates; a larger page stays at 600 dpi.
bool FitsAt1200(const RENDERDEVMODE& t) {
    RENDERDEVMODE probe;
    std::memcpy(&probe, &t, sizeof probe);
    probe.dmPrivate.bResolutionIndex = 0;
    PAPERGEOMETRY g = {};
    XModel_GetPaperGeometry(&g, &probe, t.dmPublic.dmPaperSize, 0);
    return 2L * g.width <= XMODEL_MAX_COORDINATE && 2L * g.height <= XMODEL_MAX_COORDINATE;
}

}  // namespace

int Devmod2_MarkerFilePresent(void) {
    HANDLE h = CreateFileW(g_Devmod2MarkerFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(h);
    return 1;
}

WORD CheckDevmodeVersion(const DEVMODEW* dm) {
    if (!dm) {
        Util_Trace("CheckDevmodeVersion get NULL pointer!\n");
        return 0;
    }
    switch (dm->dmSize) {
        case 188: return 0x320;
        case 212: return 0x400;
        case 220: return 0x401;
        default: return dm->dmSpecVersion;
    }
}

WORD Devmod2_DefaultMediaType(int code) {
    switch (code) {
        case 27: case 28: case 20: case 37: case 31:
        case 144: case 145: case 146: case 147: case 148: case 149: case 150:
            return 3;
        case 43: case 82:
            return 5;
        default:
            return 0;
    }
}

WORD Devmod2_MediaTypeForPaper(int ftoPaper, WORD mediaType) {
    if (ftoPaper == 0) return mediaType;
    if (ftoPaper >= RDM_FIRST_CUSTOM_PAPER && ftoPaper <= RDM_LAST_CUSTOM_PAPER) return mediaType;
    int row = XModel_PrintableRow(ftoPaper);
    if (row < 0) return mediaType;  // no row: nothing to refuse against
    // Papers past the matrix (envelopes, postcards, long paper) take their own media type.
    if (row >= 22) return Devmod2_DefaultMediaType(ftoPaper);
    if (mediaType < RDM_MEDIA_TYPES && kMediaMatrix[row][mediaType] == 'o') return mediaType;
    return Devmod2_DefaultMediaType(ftoPaper);
}

int Devmod2_OsVersionClass(void) {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info) || info.dwMajorVersion != 6) return 0;
    return info.dwMinorVersion == 0 ? 1 : 2;
}

void Devmod2_FormsFolderPath(LPWSTR out, size_t capacity) {
    if (!out || capacity == 0) return;
    WCHAR folder[MAX_PATH + 1] = {};
    const bool vista = Devmod2_OsVersionClass() != 0;
    DWORD n = GetEnvironmentVariableW(vista ? u"PUBLIC" : u"ALLUSERSPROFILE", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        folder[0] = 0;  // no base folder: no forms folder
    } else {
        if (!vista) wcscat_s16(folder, MAX_PATH + 1, u"\\Documents");
        // A folder that does not fit the settings' field whole is no folder.
        if (wcscat_s16(folder, MAX_PATH + 1, u"\\Ormund Lex\\Form\\") != 0 || wcslen16(folder) >= 256)
            folder[0] = 0;
    }
    if (wcslen16(folder) >= capacity) folder[0] = 0;
    CopyText(out, capacity, folder);
}

void Devmod2_FormsFolder(RENDERDEVMODE* rm) {
    if (!rm) return;
    WCHAR folder[256] = {};
    Devmod2_FormsFolderPath(folder, 256);
    CopyText(rm->dmPrivate.szFormsFolder, 256, folder);
    CopyText(rm->dmPrivate.OverlayFile, 256, rm->dmPrivate.szFormsFolder);
}

int Devmod2_WideToAnsi(LPSTR out, LPCWSTR text, int count) {
    if (!out) return 0;
    out[0] = 0;
    if (!text) return 0;
    int len = static_cast<int>(wcslen16(text));
    int cap = count > 0 ? count - 1 : WideCharToMultiByte(CP_ACP, 0, text, len, nullptr, 0, nullptr, nullptr);
    int n = 0;
    if (cap > 0 && len > 0) {
        n = WideCharToMultiByte(CP_ACP, 0, text, len, out, cap, nullptr, nullptr);
        if (n <= 0) {  // the whole text does not fit: as many characters as bytes
            n = WideCharToMultiByte(CP_ACP, 0, text, len < cap ? len : cap, out, cap, nullptr, nullptr);
            if (n < 0) n = 0;
        }
    }
    out[n] = 0;
    return n;
}

void* Devmod2_AllocChainedBlock(DEVMOD2BLOCK** head, size_t size) {
    if (!head || size > static_cast<size_t>(-1) - sizeof(DEVMOD2BLOCK)) return nullptr;
    auto* block = static_cast<DEVMOD2BLOCK*>(Util_Alloc(sizeof(DEVMOD2BLOCK) + size));
    if (!block) return nullptr;
    block->next = *head;
    *head = block;
    return block + 1;
}

void Devmod2_FreeBlockChain(DEVMOD2BLOCK** head) {
    if (!head) return;
    DEVMOD2BLOCK* b = *head;
    while (b) {
        DEVMOD2BLOCK* next = b->next;
        Util_Free(b);
        b = next;
    }
    *head = nullptr;
}

int Devmod2_InitDevMode(RENDERDEVMODE* rm, LPCWSTR deviceName) {
    if (!rm) {
        Util_Trace("Devmod2_InitDevMode get NULL pointer!\n");
        return 0;
    }
    std::memset(rm, 0, sizeof *rm);
    DEVMODEW& d = rm->dmPublic;
    if (deviceName) wcsncpy_s16(d.dmDeviceName, CCHDEVICENAME, deviceName, CCHDEVICENAME - 1);
    d.dmSpecVersion = RDM_SPEC_VERSION;
    d.dmDriverVersion = RDM_DRIVER_VERSION;
    d.dmSize = sizeof(DEVMODEW);
    d.dmDriverExtra = RDM_PRIVATE_SIZE;
    d.dmFields = kPublicFields;
    d.dmOrientation = DMORIENT_PORTRAIT;
    const bool a4 = Devmod2_IsA4Region() != 0;
    if (a4) {
        d.dmPaperSize = DMPAPER_A4;
        d.dmPaperLength = 2970;
        d.dmPaperWidth = XModel_DotsToTenthMm(g_XModelPapers[XModel_FullRow(DMPAPER_A4)].width);
        CopyText(d.dmFormName, CCHFORMNAME, u"A4");
    } else {
        const PAPERROW& letter = g_XModelPapers[XModel_FullRow(DMPAPER_LETTER)];
        d.dmPaperSize = DMPAPER_LETTER;
        d.dmPaperWidth = XModel_DotsToTenthMm(letter.width);
        d.dmPaperLength = XModel_DotsToTenthMm(letter.height);
        CopyText(d.dmFormName, CCHFORMNAME, u"Letter");
    }
    d.dmPrintQuality = 600;
    d.dmScale = 100;
    d.dmCopies = 1;
    d.dmDefaultSource = DMBIN_AUTO;
    d.dmColor = DMCOLOR_MONOCHROME;
    d.dmDuplex = RDM_DUPLEX_LONG_EDGE_OR_ONE_SIDED;  // bDocumentStyle keeps the job one-sided
    d.dmYResolution = 600;
    d.dmTTOption = DMTT_BITMAP;
    d.dmCollate = DMCOLLATE_TRUE;

    RENDERPRIVDEVMODE& p = rm->dmPrivate;
    p.wPrivKind = 1;
    p.wOption8 = 25;
    p.dwSignature = RDM_SIGNATURE;
    CopyText(p.szSettingsName, 40, u"Standard");
    p.bNupNum = 1;
    p.bShiftMode = 1;
    p.SRatio = 100;
    p.wPaperCode = d.dmPaperSize;
    p.bPaperOrientation = static_cast<BYTE>(d.dmOrientation);
    p.lOrigPaperCode = d.dmPaperSize;
    p.lOrigPaperLength = d.dmPaperLength;
    p.lOrigPaperWidth = d.dmPaperWidth;
    p.bBookletSheets = 5;
    p.lBooklet1868 = 1;
    p.bLetterRegion = a4 ? 0 : 1;
    Devmod2_FormsFolder(rm);
    p.bColorAdjust = 1;
    p.bColor2962 = 1;
    p.bColor2963 = 3;
    CopyText(p.szHeaderFace, 512, u"Times New Roman");
    p.dwHeaderSize = 9;
    p.dwHeader7752 = 1;
    p.wUser7816 = 1;
    WCHAR user[257] = {};
    DWORD userLen = 257;
    if (GetUserNameW(user, &userLen)) wcsncpy_s16(p.szUserName, 32, user, 31);
    std::memcpy(p.szAddress, "255.255.255.255", sizeof "255.255.255.255");
    p.bText13588 = 1;
    p.DeviceFontFace = 1;
    p.DeviceFontSize = 95;
    p.wText13604 = 2;
    p.dwDebugFlags = kDefaultDebugFlags;
    p.wDebug13628 = 60;
    CopyText(p.szDumpPath, 256, kDumpPath);
    CopyText(p.szTextDumpPath, 256, kTextDumpPath);
    p.dwRenderOptions = kRenderOptionBits;
    p.dwImageScalePercentX = 100;
    p.dwImageScalePercentY = 100;
    p.dwImageRatioLimit = 100;
    return 1;
}

int Devmod2_MergeUserDevMode(RENDERDEVMODE* target, RENDERDEVMODE* source) {
    if (!target) return 0;
    if (!source || Devmod2_MarkerFilePresent()) return 1;
    if (source->dmPublic.dmDeviceName[0] == 0 || CheckDevmodeVersion(&source->dmPublic) == 0 ||
        CheckDevmodeVersion(&target->dmPublic) == 0)
        return 0;
    const bool useSource = target->dmPublic.dmDriverVersion == 0;
    const DEVMODEW& keep = useSource ? source->dmPublic : target->dmPublic;
    const WORD size = keep.dmSize, extra = keep.dmDriverExtra, driver = keep.dmDriverVersion;
    const WORD specVersion = CheckDevmodeVersion(&keep);
    Devmod2_MergeDevMode(target, source);
    target->dmPublic.dmSize = size;
    target->dmPublic.dmDriverExtra = extra;
    target->dmPublic.dmSpecVersion = specVersion;
    target->dmPublic.dmDriverVersion = driver;
    return 1;
}

void Devmod2_MergeDevMode(RENDERDEVMODE* target, RENDERDEVMODE* source) {
    if (!target || !source) return;
    for (const WCHAR* host : kStressHosts)
        if (Util_HostAppDiffers(host) == 0) return;
    if (source->dmPublic.dmDeviceName[0] == 0) return;

    MergePublic(target->dmPublic, source->dmPublic);
    if (!HasPrivatePart(*source)) return;

    RENDERPRIVDEVMODE& t = target->dmPrivate;
    const RENDERPRIVDEVMODE& s = source->dmPrivate;
    if (InRange(s.bMediaSourceIndex, 0, 4)) t.bMediaSourceIndex = s.bMediaSourceIndex;
    if (s.wPrivKind == 1 || s.wPrivKind == 2) t.wPrivKind = s.wPrivKind;
    if (!RdmStyle_TwoPass(s.bDocumentStyle)) t.bDocumentStyle = s.bDocumentStyle;
    if (s.bBookletPrint <= 2) t.bBookletPrint = s.bBookletPrint;
    if (s.bFirstPageWatermark <= 1) t.bFirstPageWatermark = s.bFirstPageWatermark;
    if (PosterBytesOk(s)) {
        t.bPosterPrint = s.bPosterPrint;
        t.bRotate180 = s.bRotate180;
        t.bSheetOrientation = s.bSheetOrientation;
    }
    if (s.bDevice1200 <= 1) t.bDevice1200 = s.bDevice1200;
    if (NupOk(s)) CopyGroup(t, s, RDM_NUPDLG_OFFSET, RDM_NUPDLG_SIZE);
    if (PosterOk(s)) CopyGroup(t, s, RDM_POSTERDLG_OFFSET, RDM_POSTERDLG_SIZE);
    t.bReversePages = s.bReversePages;
    t.wTonerDensity = s.wTonerDensity;
    t.b1200Dpi = s.b1200Dpi;
    if (BookletOk(s)) CopyGroup(t, s, RDM_BOOKLETGROUP_OFFSET, RDM_BOOKLETGROUP_SIZE);
    if (ScaleOk(s)) CopyGroup(t, s, RDM_SCALDLG_OFFSET, RDM_SCALDLG_SIZE);
    if (WatermarkOk(s.wmData)) t.wmData = s.wmData;
    if (TextGroupOk(s)) CopyGroup(t, s, RDM_TEXTGROUP_OFFSET, RDM_TEXTGROUP_SIZE);
    if (ColorGroupOk(s)) CopyGroup(t, s, RDM_COLORGROUP_OFFSET, RDM_COLORGROUP_SIZE);

    const DEVMODEW& sp = source->dmPublic;
    if (sp.dmPrintQuality == 1200 || sp.dmYResolution == 1200) SetResolution(*target, true);

    if (HeaderOk(s)) CopyGroup(t, s, RDM_HEADERGROUP_OFFSET, RDM_HEADERGROUP_SIZE);
    if (AddressOk(s)) CopyGroup(t, s, RDM_ADDRESSGROUP_OFFSET, RDM_ADDRESSGROUP_SIZE);
    if (CustomOk(s)) CopyGroup(t, s, RDM_CUSTOMGROUP_OFFSET, RDM_CUSTOMGROUP_SIZE);
    if (Options1884Ok(s)) CopyGroup(t, s, RDM_OPTIONS1884_OFFSET, RDM_OPTIONS1884_SIZE);
    if (MarginGroupOk(s)) CopyGroup(t, s, RDM_MARGINGROUP_OFFSET, RDM_MARGINGROUP_SIZE);
    if (OverlayOk(s)) CopyGroup(t, s, RDM_OVERLAYDLG_OFFSET, RDM_OVERLAYDLG_SIZE);

    if (t.bResolutionIndex && !FitsAt1200(*target)) SetResolution(*target, false);

    ResetDebugGroup(t);

    t.bDocumentStyle = s.bDocumentStyle;
    t.bFirstPageWatermark = s.bFirstPageWatermark;
    t.dwJobId = s.dwJobId;
    t.dwSignature = s.dwSignature;
    if (HasNul(s.szSettingsName, 40)) std::memcpy(t.szSettingsName, s.szSettingsName, sizeof t.szSettingsName);
    if (InRange(s.wOption8, 0, 31)) t.wOption8 = s.wOption8;

    t.wPaperCode = target->dmPublic.dmPaperSize;
    t.bPaperOrientation = static_cast<BYTE>(target->dmPublic.dmOrientation);
    if (s.wMediaType >= RDM_MEDIA_TYPES) return;
    t.wMediaType = Devmod2_MediaTypeForPaper(t.FtoPaper, s.wMediaType);
}

// Labels end in a colon and tabs up to the value column.
const RDMDUMPITEM g_RdmDumpTable[RDM_DUMP_PUBLIC_ROWS + RDM_DUMP_PRIVATE_ROWS] = {
    {u"\r\nBegin of dmPublic:", 0, RDM_DUMP_HEADING},
    {u"dmDeviceName:\t\t\t", 0, RDM_DUMP_TEXT},
    {u"dmSpecVersion:\t\t\t", 64, RDM_DUMP_HEX16},
    {u"dmDriverVersion:\t\t", 66, RDM_DUMP_HEX16},
    {u"dmSize:\t\t\t\t", 68, RDM_DUMP_HEX16},
    {u"dmDriverExtra:\t\t\t", 70, RDM_DUMP_HEX16},
    {u"dmFields:\t\t\t", 72, RDM_DUMP_HEX32},
    {u"dmOrientation:\t\t\t", 76, RDM_DUMP_DEC16},
    {u"dmPaperSize:\t\t\t", 78, RDM_DUMP_DEC16},
    {u"dmPaperLength:\t\t\t", 80, RDM_DUMP_DEC16},
    {u"dmPaperWidth:\t\t\t", 82, RDM_DUMP_DEC16},
    {u"dmScale:\t\t\t", 84, RDM_DUMP_DEC16},
    {u"dmCopies:\t\t\t", 86, RDM_DUMP_DEC16},
    {u"dmDefaultSource:\t\t", 88, RDM_DUMP_DEC16},
    {u"dmPrintQuality:\t\t\t", 90, RDM_DUMP_DEC16},
    {u"dmColor:\t\t\t", 92, RDM_DUMP_DEC16},
    {u"dmDuplex:\t\t\t", 94, RDM_DUMP_DEC16},
    {u"dmYResolution:\t\t\t", 96, RDM_DUMP_DEC16},
    {u"dmTTOption:\t\t\t", 98, RDM_DUMP_DEC16},
    {u"dmCollate:\t\t\t", 100, RDM_DUMP_DEC16},
    {u"\r\nBegin of dmPrivate:", 0, RDM_DUMP_HEADING},
    {u">>>NUPDLG:", 0, RDM_DUMP_HEADING},
    {u"bNupFlags:\t\t\t", 100, RDM_DUMP_HEX32},
    {u"bNupNum:\t\t\t", 104, RDM_DUMP_HEX8},
    {u"bNupPageOrder:\t\t\t", 105, RDM_DUMP_HEX8},
    {u">>>POSTER_DLG:", 0, RDM_DUMP_HEADING},
    {u"wPosterType:\t\t\t", 108, RDM_DUMP_HEX32},
    {u"bCropMarks:\t\t\t", 112, RDM_DUMP_HEX8},
    {u"\r\n>>>SCAL_DLG:", 0, RDM_DUMP_HEADING},
    {u"ISFSet:\t\t\t\t", 540, RDM_DUMP_HEX8},
    {u"SRatio:\t\t\t\t", 542, RDM_DUMP_DEC16},
    {u"FtoPaper:\t\t\t", 544, RDM_DUMP_DEC16},
    {u"byFullPage:\t\t\t", 546, RDM_DUMP_HEX8},
    {u"\r\n>>>OVERLAY_DLG:", 0, RDM_DUMP_HEADING},
    {u"bOverlay:\t\t\t", 1890, RDM_DUMP_HEX8},
    {u"OverlayFile:\t\t\t", 2404, RDM_DUMP_TEXT},
    {u"\r\n>>>PAPER_DLG:", 0, RDM_DUMP_HEADING},
    {u"wMediaType:\t\t\t", 552, RDM_DUMP_HEX16},
    {u"\r\n>>>DOCUMENTSTYLE:", 0, RDM_DUMP_HEADING},
    {u"bDocumentStyle:\t\t\t", 2, RDM_DUMP_HEX8},
    {u"\r\n>>>WMARKDATA:", 0, RDM_DUMP_HEADING},
    {u"wmIndex:\t\t\t", 3484, RDM_DUMP_DEC16},
    {u"wmString:\t\t\t", 3486, RDM_DUMP_TEXT},
    {u"wmModify:\t\t\t", 4621, RDM_DUMP_BOOL},
    {u"wmColorRef:\t\t\t", 4532, RDM_DUMP_COLOR},
    {u"wmTypeFace:\t\t\t", 4542, RDM_DUMP_TEXT},
    {u"wmFontSize:\t\t\t", 4606, RDM_DUMP_DEC16},
    {u"wmVert:\t\t\t\t", 4612, RDM_DUMP_DEC16},
    {u"wmHori:\t\t\t\t", 4614, RDM_DUMP_DEC16},
    {u"wmItalic:\t\t\t", 4624, RDM_DUMP_HEX8},
    {u"wmBold:\t\t\t\t", 4625, RDM_DUMP_HEX8},
    {u"wmAngle:\t\t\t", 4618, RDM_DUMP_DEC16},
};

void Devmod2_NupCellOrder(int order, int orientation, int i, int c, int r, int* column, int* row) {
    *column = *row = 0;
    if (c < 1 || r < 1 || i < 0) return;
    // Order 1 on two cells runs right to left on a landscape sheet and
    // bottom to top otherwise.
    if (c * r == 2 && order == 1) order = orientation == DMORIENT_LANDSCAPE ? 2 : 4;
    switch (order) {
    case 0: *column = i % c, *row = i / c; break;
    case 1: *column = i / r, *row = i % r; break;
    case 2: *column = c - 1 - i % c, *row = i / c; break;
    case 3: *column = c - 1 - i / r, *row = i % r; break;
    case 4: *column = i % c, *row = r - 1 - i / c; break;
    case 5: *column = i / r, *row = r - 1 - i % r; break;
    case 6: *column = c - 1 - i / r, *row = r - 1 - i % r; break;
    case 7: *column = c - 1 - i % c, *row = r - 1 - i / c; break;
    default: break;
    }
}
