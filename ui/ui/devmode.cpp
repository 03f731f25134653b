// The UI DEVMODE: feature table, access by name and by public code, defaults,
// validation, merge, size-aware copy, and the spooler's two entry points.
#include "ui/ui/devmode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ui/ui/locale.h"
#include "ui/ui/paper.h"
#include "ui/ui/seams.h"
#include "ui/ui/sheet.h"

namespace {

// ---------------------------------------------------------------------------
// Feature table

struct FeatureSlot {
    // The slot is the cell of ctx->features this entry fills; name, size and offset are copied
    // into that cell unchanged by Devmode_BuildFeatureTable, so the slot numbers, not the order of
    // kFeatures, place each feature.
    int slot;
    const char* name;
    DWORD size;
    DWORD offset;
};

// The feature name is the field's own identifier, and its size and offset come from UIPRIVDEVMODE
// itself, so each entry follows the structure's layout. For example, BoookletMargins is looked up
// under exactly that spelling.
#define QM_FEATURE(slot, field) \
    { slot, #field, sizeof(UIPRIVDEVMODE::field), offsetof(UIPRIVDEVMODE, field) }

// Slots 3, 27, 28, 43, 44 and 53 stay empty.
const FeatureSlot kFeatures[] = {
    QM_FEATURE(0, OutputSize),        QM_FEATURE(1, ScaleFlag),           QM_FEATURE(2, ScaleRadio),
    QM_FEATURE(4, FeedOrient),        QM_FEATURE(5, PosterPrint),         QM_FEATURE(6, MultipleUp),
    QM_FEATURE(7, PageOrder),         QM_FEATURE(8, PageBorder),          QM_FEATURE(9, MixedOrient),
    QM_FEATURE(10, PosterType),       QM_FEATURE(11, CropMarks),          QM_FEATURE(12, BookletPrint),
    QM_FEATURE(13, BookletBinding),   QM_FEATURE(14, BookletSubsets),     QM_FEATURE(15, BookletSheets),
    QM_FEATURE(16, BookletGutter),    QM_FEATURE(17, BookletAutoFit),     QM_FEATURE(18, BoookletMargins),
    QM_FEATURE(19, Rotate),           QM_FEATURE(20, ImageShift),         QM_FEATURE(21, MarginsAutoFit),
    QM_FEATURE(22, Side),             QM_FEATURE(23, PrintPosition),      QM_FEATURE(24, AdjustPrintPosition),
    QM_FEATURE(25, LeftRight),        QM_FEATURE(26, UpDown),             QM_FEATURE(29, FavoriteName),
    QM_FEATURE(30, FavoriteIndex),    QM_FEATURE(31, FirstPageOnly),      QM_FEATURE(32, WatermarkData),
    QM_FEATURE(33, OverlayFlag),      QM_FEATURE(34, OverlayFileName),    QM_FEATURE(35, HeaderBold),
    QM_FEATURE(36, HeaderItalic),     QM_FEATURE(37, HeaderFontSize),     QM_FEATURE(38, HeaderFontName),
    QM_FEATURE(39, PrintItems),       QM_FEATURE(40, CustomPaperSize),    QM_FEATURE(41, SourceTray),
    QM_FEATURE(42, ManualDuplex),     QM_FEATURE(45, DuplexIndex),        QM_FEATURE(46, HeaderColor),
    QM_FEATURE(47, HeaderColorIndex), QM_FEATURE(48, Side2),              QM_FEATURE(49, TonerSavingMode),
    QM_FEATURE(50, ScreenType),       QM_FEATURE(51, Duplex),             QM_FEATURE(52, ColorMode),
    QM_FEATURE(54, ImageAdjustMode),  QM_FEATURE(55, ImageType),          QM_FEATURE(56, ApplyElements),
    QM_FEATURE(57, DocumentElement),  QM_FEATURE(58, Brightness),         QM_FEATURE(59, Constrast),
    QM_FEATURE(60, AdjustBalance),    QM_FEATURE(61, TargetColor),        QM_FEATURE(62, Highlights),
    QM_FEATURE(63, Midtones),         QM_FEATURE(64, Shadows),            QM_FEATURE(65, Profile),
    QM_FEATURE(66, ColorTemperature), QM_FEATURE(67, GammaCorrection),    QM_FEATURE(68, Monitor),
    QM_FEATURE(69, InputImage),       QM_FEATURE(70, Saturation),         QM_FEATURE(71, ImageInputIndex),
    QM_FEATURE(72, Mismatch),         QM_FEATURE(73, Rotate180),          QM_FEATURE(74, Mirror),
    QM_FEATURE(75, Thickness),        QM_FEATURE(76, Negative),
};
#undef QM_FEATURE
// Slots 0 to 76 make 77 cells; without the six empty ones that leaves 71 entries, so adding or
// dropping a feature must update this count.
static_assert(std::size(kFeatures) == 71);

// Linear search over every cell of the table. strncmp is bounded by the name buffer, so a stored
// name that fills its cells is still compared safely. A null name finds nothing.
const FEATUREENTRY* FindFeature(const SheetContext* ctx, const char* name) {
    if (!name) return nullptr;
    for (const FEATUREENTRY& f : ctx->features)
        if (std::strncmp(f.name, name, sizeof f.name) == 0) return &f;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Small helpers

template <size_t N>
void CopyText(WCHAR (&dst)[N], const WCHAR* src, size_t maxChars) {
    // Copies at most min(maxChars, N - 1) characters and always ends the text. For example, N = 32
    // and maxChars = 255 copy at most 31 characters. A null src leaves dst empty.
    size_t n = 0;
    if (src)
        while (n < maxChars && n + 1 < N && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
}

// A value outside lo..hi, compared as long, is replaced by otherwise; a value inside is kept. For
// example, ScaleRadio 20 with the range 25..400 becomes 100.
template <typename T>
void KeepIn(T& value, long lo, long hi, long otherwise) {
    if (value < lo || value > hi) value = static_cast<T>(otherwise);
}

// The private part starts right after the public part, dmSize bytes from its start, so the result
// is only as good as that DEVMODE's own dmSize.
UIPRIVDEVMODE* PrivateOf(DEVMODEW* dm) {
    return reinterpret_cast<UIPRIVDEVMODE*>(reinterpret_cast<BYTE*>(dm) + dm->dmSize);
}
const UIPRIVDEVMODE* PrivateOf(const DEVMODEW* dm) {
    return reinterpret_cast<const UIPRIVDEVMODE*>(reinterpret_cast<const BYTE*>(dm) + dm->dmSize);
}

// Resource texts of the defaults.
constexpr UINT kIdsNoWatermark = 146;
// Resource text ids, loaded through Seam_LoadString.
constexpr UINT kIdsDefaultFavorite = 202;
constexpr UINT kIdsCantPrint = 207;

// The default favourite's name; empty when the text can't be loaded.
void LoadDefaultFavoriteName(UIPRIVDEVMODE* priv) {
    // Whatever the load leaves in text is copied, at most 255 characters, and is also cut to the
    // cells of FavoriteName.
    WCHAR text[256];
    Seam_LoadString(TextLibrary::Chosen, kIdsDefaultFavorite, text, 256);
    CopyText(priv->FavoriteName, text, 255);
}

// The built-in "no watermark" record.  Its name becomes the localised text
// (or the missing-text fallback) the first time the defaults need it.
const WatermarkRecord& NoWatermarkRecord() {
    // The record is built once per process by the lambda. Only its name is revisited afterwards.
    static WatermarkRecord record = [] {
        WatermarkRecord r{};
        r.sId = 0;
        r.sKind = 0;
        CopyText(r.szName, u"[No Watermark]", 32);
        CopyText(r.szFace, u"Arial", 31);
        r.sSize = 54;
        r.sImageScale = 100;
        r.sPosition = 5;
        r.sHorzPercent = 50;
        r.sVertPercent = 50;
        r.sGreyLevel = 1;
        return r;
    }();
    // The name is replaced on a call that still finds the built-in placeholder, so once a text has
    // been loaded, later calls keep it.
    if (wcscmp16(record.szName, u"[No Watermark]") == 0) {
        WCHAR name[32];
        Seam_LoadStringOrFallback(TextLibrary::Chosen, kIdsNoWatermark, name, 32);
        CopyText(record.szName, name, 31);
    }
    return record;
}

// Sizes are in tenths of a millimetre: A4 is 210 x 297 mm and Letter is 215.9 x 279.4 mm.
void SetLocaleDefaultPaper(DEVMODEW* dm) {
    if (Locale_UsesA4Paper()) {
        dm->dmPaperSize = DMPAPER_A4;
        dm->dmPaperWidth = 2100;
        dm->dmPaperLength = 2970;
    } else {
        dm->dmPaperSize = DMPAPER_LETTER;
        dm->dmPaperWidth = 2159;
        dm->dmPaperLength = 2794;
    }
}

// Converts 600-dpi dots to tenths of a millimetre, rounded half up. For example, 4961 dots * 254 /
// 600 = 2100.16, giving 2100. The largest WORD, 65535, gives 27743, which fits a SHORT.
SHORT DotsToTenthsMm(WORD dots) { return static_cast<SHORT>(dots * 254.0 / 600.0 + 0.5); }

// The four DEVMODE header words, kept together so that a shape can be chosen first and written
// later in one step.
struct DevmodeHeader {
    WORD specVersion, driver, size, extra;
};

// Writes the header only; the body of the DEVMODE is left as it is.
void WriteHeader(DEVMODEW* dm, const DevmodeHeader& h) {
    dm->dmSpecVersion = h.specVersion;
    dm->dmDriverVersion = h.driver;
    dm->dmSize = h.size;
    dm->dmDriverExtra = h.extra;
}

}  // namespace

// ---------------------------------------------------------------------------
// Feature access

void Devmode_BuildFeatureTable(SheetContext* ctx) {
    // Zeroing first leaves the six unused slots with an empty name and size 0. It also leaves the
    // last byte of each name zero, because strncpy below writes at most sizeof name - 1 bytes.
    if (!ctx) return;
    std::memset(ctx->features, 0, sizeof ctx->features);
    for (const FeatureSlot& f : kFeatures) {
        FEATUREENTRY& e = ctx->features[f.slot];
        std::strncpy(e.name, f.name, sizeof e.name - 1);
        e.size = f.size;
        e.offset = f.offset;
    }
}

// Without a private part the call returns E_PENDING, while Devmode_SetFeature returns E_FAIL in
// the same case. The caller's size must equal the field's size exactly, and a mismatch returns
// kHrWrongSize.
HRESULT Devmode_GetFeature(SheetContext* ctx, const char* name, void* out, DWORD size) {
    if (!ctx || !ctx->pPrivate) return E_PENDING;
    const FEATUREENTRY* f = FindFeature(ctx, name);
    if (!f) return E_INVALIDARG;
    if (f->size != size) return kHrWrongSize;
    if (size) std::memcpy(out, reinterpret_cast<const BYTE*>(ctx->pPrivate) + f->offset, size);
    return S_OK;
}

// Writes the raw bytes at the field's offset with no range check. Devmode_ValidatePrivate is where
// out-of-range values are repaired.
HRESULT Devmode_SetFeature(SheetContext* ctx, const char* name, const void* in, DWORD size) {
    if (!ctx || !ctx->pPrivate) return E_FAIL;
    const FEATUREENTRY* f = FindFeature(ctx, name);
    if (!f) return E_INVALIDARG;
    if (f->size != size) return kHrWrongSize;
    if (size) std::memcpy(reinterpret_cast<BYTE*>(ctx->pPrivate) + f->offset, in, size);
    return S_OK;
}

// Reading repairs some stored values in place before reporting them: orientation to portrait,
// copies to 1..999, collate and ReverseOrder to at least 0, and media type to 1..264. Codes not
// listed leave *out untouched and still return S_OK.
HRESULT Devmode_GetPublicField(SheetContext* ctx, DWORD code, SHORT* out) {
    DEVMODEW* dm = ctx->pPublic;
    switch (code) {
        case DM_ORIENTATION:
            KeepIn(dm->dmOrientation, 0, 2, DMORIENT_PORTRAIT);
            *out = dm->dmOrientation;
            break;
        case DM_PAPERSIZE: *out = dm->dmPaperSize; break;
        case DM_PAPERLENGTH: *out = dm->dmPaperLength; break;
        case DM_PAPERWIDTH: *out = dm->dmPaperWidth; break;
        // Scale is always reported as 100, whatever dmScale holds.
        case DM_SCALE: *out = 100; break;
        case DM_COPIES:
            KeepIn(dm->dmCopies, 1, 999, 1);
            *out = dm->dmCopies;
            break;
        case DM_DEFAULTSOURCE: *out = dm->dmDefaultSource; break;
        case DM_COLLATE:
            if (dm->dmCollate < 0) dm->dmCollate = 0;
            *out = dm->dmCollate;
            break;
        case kCodeReverseOrder:
            if (ctx->pPrivate->ReverseOrder < 0) ctx->pPrivate->ReverseOrder = 0;
            *out = ctx->pPrivate->ReverseOrder;
            break;
        case DM_MEDIATYPE:
            if (dm->dmMediaType < 1 || dm->dmMediaType > 264) dm->dmMediaType = DMMEDIA_STANDARD;
            *out = static_cast<SHORT>(dm->dmMediaType);
            break;
        default:  // not answered: the cell stays as it was
            break;
    }
    return S_OK;
}

// Stores values without range checks; Devmode_GetPublicField repairs some of them when they are
// read back. Unknown codes return E_FAIL, unlike the getter.
HRESULT Devmode_SetPublicField(SheetContext* ctx, DWORD code, const SHORT* in) {
    DEVMODEW* dm = ctx->pPublic;
    switch (code) {
        case DM_ORIENTATION: dm->dmOrientation = *in; break;
        case DM_PAPERSIZE: dm->dmPaperSize = *in; break;
        case DM_PAPERLENGTH: dm->dmPaperLength = *in; break;
        case DM_PAPERWIDTH: dm->dmPaperWidth = *in; break;
        // The scale is kept in both places, the public dmScale and the private ScalePercent.
        case DM_SCALE:
            dm->dmScale = *in;
            ctx->pPrivate->ScalePercent = *in;
            break;
        case DM_COPIES: dm->dmCopies = *in; break;
        case DM_DEFAULTSOURCE: dm->dmDefaultSource = *in; break;
        case DM_PRINTQUALITY: dm->dmPrintQuality = *in; break;
        case DM_DUPLEX: dm->dmDuplex = *in; break;
        case DM_YRESOLUTION: dm->dmYResolution = *in; break;
        // Sets only the field flags for a form, and *in is not read.
        case kCodeFormFields: dm->dmFields |= DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH; break;
        case DM_COLLATE: dm->dmCollate = *in; break;
        case DM_FORMNAME: return E_INVALIDARG;  // a string: Devmode_SetFormName
        case kCodeReverseOrder: ctx->pPrivate->ReverseOrder = *in; break;
        // The SHORT is sign-extended before widening, so -1 is stored as 0xFFFFFFFF, which a later
        // read resets to DMMEDIA_STANDARD.
        case DM_MEDIATYPE: dm->dmMediaType = static_cast<DWORD>(static_cast<LONG>(*in)); break;
        default: return E_FAIL;
    }
    return S_OK;
}

// The name is cut to CCHFORMNAME - 1 characters and always ended.
HRESULT Devmode_SetFormName(SheetContext* ctx, const WCHAR* name) {
    if (!ctx || !ctx->pPublic || !name) return E_INVALIDARG;
    CopyText(ctx->pPublic->dmFormName, name, CCHFORMNAME - 1);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Defaults and validation

HRESULT Devmode_SetPublicDefaults(DEVMODEW* dm, const WCHAR* deviceName) {
    // Clearing the whole structure first leaves every field not set below at zero, including
    // dmFields bits for features not listed.
    if (!dm) return E_FAIL;
    std::memset(dm, 0, sizeof *dm);
    CopyText(dm->dmDeviceName, deviceName, CCHDEVICENAME - 1);
    WriteHeader(dm, {kUiSpecVersion, kUiDriverVersion, kUiPublicSize, kUiPrivateSize});
    dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                   DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    SetLocaleDefaultPaper(dm);
    // The form name follows the locale paper chosen just above, so the two never disagree.
    CopyText(dm->dmFormName, dm->dmPaperSize == DMPAPER_A4 ? u"A4" : u"Letter", CCHFORMNAME - 1);
    dm->dmScale = 100;
    dm->dmCopies = 1;
    dm->dmDefaultSource = DMBIN_AUTO;
    dm->dmPrintQuality = 600;
    dm->dmYResolution = 600;
    dm->dmColor = DMCOLOR_MONOCHROME;
    dm->dmDuplex = DMDUP_VERTICAL;
    dm->dmTTOption = DMTT_BITMAP;
    dm->dmCollate = DMCOLLATE_FALSE;
    dm->dmMediaType = DMMEDIA_STANDARD;
    return S_OK;
}

// Only the public part of a DEVMODE is covered by Devmode_SetPublicDefaults; this fills the
// private part that follows it, from zero.
HRESULT Devmode_SetPrivateDefaults(UIPRIVDEVMODE* priv) {
    if (!priv) return E_PENDING;
    std::memset(priv, 0, sizeof *priv);
    priv->Signature = kPrivSignature;
    priv->ColorMode = 1;
    priv->Duplex = UI_DUPLEX_SIMPLEX;
    priv->ScaleRadio = 100;
    priv->ScalePercent = 100;
    priv->MultipleUp = 1;
    priv->FeedOrient = 1;
    priv->MarginsAutoFit = 1;
    LoadDefaultFavoriteName(priv);
    priv->FavoriteIndex = 26;
    priv->ColorTemperature = 1;
    priv->GammaCorrection = 3;
    priv->Thickness = 1;
    priv->WatermarkData = NoWatermarkRecord();
    CopyText(priv->HeaderFontName, u"Times New Roman", 31);
    priv->HeaderFontSize = 9;
    priv->HeaderBold = 1;
    for (int n = 0; n < 20; ++n) {
        CustomPaperEntry& e = priv->CustomPaperSize[n];
        e.wWidthDots = kCustomPaperDefaultWidth;
        e.wLengthDots = kCustomPaperDefaultLength;
        // The 20 entries are named "Custom 1" to "Custom 20", each with the default size in dots.
        swprintf16(e.szName, std::size(e.szName), u"Custom %d", n + 1);
    }
    priv->TrueTypeDownload = 1;
    priv->TrueTypeAsBitmap = 0;
    return S_OK;
}

// Each field outside its range gets a fixed default, not the nearest bound. For example,
// MultipleUp 30 becomes 1 rather than 23.
HRESULT Devmode_ValidatePrivate(UIPRIVDEVMODE* p) {
    if (!p) return E_PENDING;
    KeepIn(p->OutputSize, 0, 0x7FFFFFFF, 0);
    KeepIn(p->ScaleFlag, 0, 2, 0);
    KeepIn(p->ScaleRadio, 25, 400, 100);
    KeepIn(p->SourceTray, 0, 4, 0);
    KeepIn(p->FeedOrient, 1, 2, 1);
    KeepIn(p->ManualDuplex, 0, 1, 0);
    KeepIn(p->Rotate, 0, 3, 0);
    KeepIn(p->PosterPrint, 0, 1, 0);
    KeepIn(p->PosterType, 0, 2, 0);
    KeepIn(p->CropMarks, 0, 1, 0);
    KeepIn(p->MultipleUp, 1, 23, 1);
    KeepIn(p->PageOrder, 0, 5, 0);
    KeepIn(p->PageBorder, 0, 1, 0);
    KeepIn(p->MixedOrient, 0, 2, 0);
    KeepIn(p->ImageShift, 0, 8, 0);
    KeepIn(p->MarginsAutoFit, 0, 1, 1);
    KeepIn(p->Side, 0, 1181, 0);
    KeepIn(p->Side2, 0, 1181, 0);
    KeepIn(p->PrintPosition, 0, 4, 0);
    KeepIn(p->AdjustPrintPosition, 0, 1, 0);
    KeepIn(p->LeftRight, -1181, 1181, 0);
    KeepIn(p->UpDown, -1181, 1181, 0);

    // Ending the text at its last cell makes wcslen16 below stay inside the field. A name longer
    // than 32 characters is then replaced by the default text.
    p->FavoriteName[std::size(p->FavoriteName) - 1] = 0;
    if (wcslen16(p->FavoriteName) > 32) LoadDefaultFavoriteName(p);
    KeepIn(p->FavoriteIndex, 0, 29, 26);

    KeepIn(p->ImageAdjustMode, 0, 2, 0);
    KeepIn(p->ImageType[0], 0, 2, 0);
    KeepIn(p->ImageType[1], 0, 3, 0);
    KeepIn(p->ScreenType, 0, 3, 0);
    KeepIn(p->TonerSavingMode, 0, 3, 0);
    KeepIn(p->Negative, 0, 1, 0);
    KeepIn(p->Rotate180, 0, 1, 0);
    KeepIn(p->Mirror, 0, 1, 0);
    KeepIn(p->Thickness, 0, 2, 1);
    KeepIn(p->ApplyElements, 0, 1, 0);
    KeepIn(p->DocumentElement, 0, 2, 0);
    for (int i = 0; i < 4; ++i) {
        KeepIn(p->Brightness[i], -100, 100, 0);
        KeepIn(p->Constrast[i], -100, 100, 0);
        KeepIn(p->Saturation[i], -100, 100, 0);
        KeepIn(p->Highlights[i], -3, 3, 0);
        KeepIn(p->Midtones[i], -3, 3, 0);
        KeepIn(p->Shadows[i], -3, 3, 0);
    }
    KeepIn(p->AdjustBalance, 0, 1, 0);
    KeepIn(p->TargetColor, 0, 3, 0);
    KeepIn(p->Profile, 0, 2, 0);
    KeepIn(p->ColorTemperature, 0, 2, 1);
    KeepIn(p->GammaCorrection, 0, 4, 3);
    // A text that fills its cells without a terminator would run into the
    // next field: it is emptied.
    if (!Field_IsEnded(p->Monitor)) p->Monitor[0] = 0;
    if (!Field_IsEnded(p->InputImage)) p->InputImage[0] = 0;
    KeepIn(p->ImageInputIndex, 0, 2, 0);
    KeepIn(p->FirstPageOnly, 0, 1, 0);

    // The watermark values are checked one by one. WatermarkRecord_EndTexts runs before the size
    // checks and ends the record's texts.
    WatermarkRecord& w = p->WatermarkData;
    KeepIn(w.sId, 0, 32, 0);
    KeepIn(w.sKind, 0, 2, 0);
    WatermarkRecord_EndTexts(w);
    KeepIn(w.sSize, 6, 600, 72);
    KeepIn(w.sBold, 0, 1, 0);
    KeepIn(w.sItalic, 0, 1, 0);
    KeepIn(w.sGreyFrame, 0, 1, 0);
    KeepIn(w.sTile, 0, 1, 0);
    KeepIn(w.sFrame, 0, 2, 0);
    KeepIn(w.sAngle, -90, 90, 0);
    KeepIn(w.sImageScale, 0, 1000, 0);
    KeepIn(w.sPosition, 0, 10, 0);
    // Only a colour above 0xFFFFFF is reset, to 0x0033FF; any 24-bit value is kept.
    if (w.dwFrameColor > 0xFFFFFF) w.dwFrameColor = 0x0033FF;
    KeepIn(w.sReserved808, 0, 7, 0);

    KeepIn(p->HeaderBold, 0, 1, 1);
    KeepIn(p->HeaderFontSize, 5, 24, 9);
    KeepIn(p->HeaderItalic, 0, 1, 0);
    if (p->HeaderColor > 0xFFFFFF) p->HeaderColor = 0;
    KeepIn(p->HeaderColorIndex, 0, 6, 0);
    p->HeaderFontName[std::size(p->HeaderFontName) - 1] = 0;
    for (auto& item : p->PrintItems) {
        KeepIn(item[0], 0, 1, 0);
        KeepIn(item[1], 0, 5, 0);
    }
    for (CustomPaperEntry& e : p->CustomPaperSize) {
        // Custom sizes are in 600-dpi dots: a width of 1800 to 5100 and a length of 3000 to 8400
        // dots, which is 3 x 5 inches up to 8.5 x 14 inches.
        KeepIn(e.wLengthDots, 3000, 8400, kCustomPaperDefaultLength);
        KeepIn(e.wWidthDots, 1800, 5100, kCustomPaperDefaultWidth);
        CustomPaperEntry_EndName(e);
    }
    // ColorMode and Signature are written unconditionally, so after validation every private part
    // carries the signature that Devmode_Merge checks.
    p->ColorMode = 1;
    KeepIn(p->Duplex, UI_DUPLEX_FIRST, UI_DUPLEX_LAST, UI_DUPLEX_SIMPLEX);
    KeepIn(p->DuplexIndex, 0, 2, 0);
    p->Signature = kPrivSignature;
    // The two flags are reset differently: TrueTypeDownload to 1 and TrueTypeAsBitmap to 0.
    if (p->TrueTypeDownload > 1) p->TrueTypeDownload = 1;
    if (p->TrueTypeAsBitmap > 1) p->TrueTypeAsBitmap = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Merge and conversion

WORD Devmode_SpecVersionForSize(const DEVMODEW* dm) {
    // The three public sizes listed give fixed spec versions; any other size falls back to the
    // stored dmSpecVersion. That may be 0, which the callers treat as refusal.
    if (!dm) return 0;
    switch (dm->dmSize) {
        case 192: return 0x320;
        case 216: return 0x400;
        case 224: return 0x401;
        default: return dm->dmSpecVersion;
    }
}

// A field is taken only when both DEVMODEs flag it and the source value is in range; otherwise dst
// keeps its own. It returns 0 only when nothing could be merged: a null DEVMODE or an empty source
// device name.
int Devmode_MergePublic(DEVMODEW* dst, const DEVMODEW* src) {
    if (!dst || !src || src->dmDeviceName[0] == 0) return 0;
    auto both = [&](DWORD flags) { return (src->dmFields & flags) && (dst->dmFields & flags); };
    const bool srcHasPrivate = src->dmDriverExtra == kUiPrivateSize;
    const bool dstHasPrivate = dst->dmDriverExtra == kUiPrivateSize;

    if (both(DM_ORIENTATION) && (src->dmOrientation == DMORIENT_PORTRAIT || src->dmOrientation == DMORIENT_LANDSCAPE))
        dst->dmOrientation = src->dmOrientation;
    if (both(DM_COPIES) && src->dmCopies >= 1 && src->dmCopies <= 999) dst->dmCopies = src->dmCopies;
    if (both(DM_PRINTQUALITY)) dst->dmPrintQuality = src->dmPrintQuality;
    // Either accepted resolution is stored as 600.
    if (both(DM_YRESOLUTION) && (src->dmYResolution == 600 || src->dmYResolution == 1200)) dst->dmYResolution = 600;
    if (both(DM_DUPLEX)) {
        if (src->dmDuplex >= DMDUP_SIMPLEX && src->dmDuplex <= DMDUP_HORIZONTAL) {
            dst->dmDuplex = src->dmDuplex;
        } else if (src->dmDuplex == UI_DMDUP_OTHER_TWO_SIDED) {
            dst->dmDuplex = UI_DMDUP_OTHER_TWO_SIDED;
            // Only a duplex setting the settings can hold is taken over.
            const SHORT duplex = srcHasPrivate ? PrivateOf(src)->Duplex : 0;
            if (dstHasPrivate && duplex >= UI_DUPLEX_FIRST && duplex <= UI_DUPLEX_LAST) PrivateOf(dst)->Duplex = duplex;
        }
    }
    if (src->dmMediaType != 0) dst->dmMediaType = src->dmMediaType;
    const DWORD paperFlags = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    if (both(paperFlags)) {
        int code = src->dmPaperSize;
        // A custom code in the merge range or a built-in code takes its size from Paper_GetSize.
        // The lookup uses the source's private part if it has one, else the destination's. Any
        // other code falls back to the locale paper.
        if ((code >= kCustomPaperFirst && code <= kCustomPaperMergeLast) || Paper_IsBuiltinCode(code)) {
            const UIPRIVDEVMODE* priv = srcHasPrivate ? PrivateOf(src) : dstHasPrivate ? PrivateOf(dst) : nullptr;
            PaperSizeRecord size{};
            Paper_GetSize(priv, code, 0, &size);
            dst->dmPaperSize = static_cast<SHORT>(code);
            dst->dmPaperWidth = DotsToTenthsMm(size.width);
            dst->dmPaperLength = DotsToTenthsMm(size.length);
        } else {
            SetLocaleDefaultPaper(dst);
        }
    }
    if (both(DM_DEFAULTSOURCE) && src->dmDefaultSource >= 1) dst->dmDefaultSource = src->dmDefaultSource;
    if (both(DM_SCALE)) dst->dmScale = src->dmScale;
    if (both(DM_COLLATE) && (src->dmCollate == 0 || src->dmCollate == 1)) dst->dmCollate = src->dmCollate;
    dst->dmColor = DMCOLOR_MONOCHROME;
    return 1;
}

// A null source means nothing to merge and counts as success. The source's public size must be the
// UI size exactly.
BOOL Devmode_Merge(UIDEVMODE* dst, const DEVMODEW* src) {
    if (!src) return TRUE;
    if (!dst) return FALSE;
    DEVMODEW* pub = &dst->dmPublic;
    if (src->dmDeviceName[0] == 0 || src->dmSize != kUiPublicSize) return FALSE;
    const WORD srcVersion = Devmode_SpecVersionForSize(src);
    const WORD dstVersion = Devmode_SpecVersionForSize(pub);
    if (!srcVersion || !dstVersion || src->dmFields == 0) return FALSE;

    // The header is chosen before merging: dst keeps its own shape when it already has a driver
    // version; otherwise it takes the source's versions and extra size. It is written back last.
    const DevmodeHeader header = pub->dmDriverVersion != 0
                                     ? DevmodeHeader{dstVersion, pub->dmDriverVersion, pub->dmSize, pub->dmDriverExtra}
                                     : DevmodeHeader{srcVersion, src->dmDriverVersion, kUiPublicSize, src->dmDriverExtra};
    Devmode_MergePublic(pub, src);
    const UIPRIVDEVMODE* srcPriv = PrivateOf(src);
    // The conditions are checked in this order, so srcPriv->Signature is only read once the source
    // claims a private part of the UI size. The private part is copied only when versions, size
    // and signature all match, and it is then validated.
    if (src->dmDriverVersion == kUiDriverVersion && srcVersion == kUiSpecVersion &&
        src->dmDriverExtra == kUiPrivateSize && srcPriv->Signature == kPrivSignature &&
        pub->dmDriverExtra == kUiPrivateSize) {
        std::memcpy(&dst->dmPrivate, srcPriv, sizeof dst->dmPrivate);
        Devmode_ValidatePrivate(&dst->dmPrivate);
    }
    WriteHeader(pub, header);
    return TRUE;
}

// Copies src into the shape dst already declares, or, when dst's driver version is 0, into src's
// own shape. It returns the bytes taken from src, or 0 when nothing is written.
int Devmode_Convert(DEVMODEW* dst, size_t dstCapacity, const DEVMODEW* src) {
    if (!dst || !src || dstCapacity < kDevmodeMinSize) return 0;
    const WORD srcVersion = Devmode_SpecVersionForSize(src);
    const WORD dstVersion = Devmode_SpecVersionForSize(dst);
    if (!srcVersion || !dstVersion) return 0;

    const DevmodeHeader source{src->dmSpecVersion, src->dmDriverVersion, src->dmSize, src->dmDriverExtra};
    const DevmodeHeader target =
        dst->dmDriverVersion != 0 ? DevmodeHeader{dst->dmSpecVersion, dst->dmDriverVersion, dst->dmSize, dst->dmDriverExtra}
                                  : source;
    // Either DEVMODE too small to hold its own header, or a target shape
    // larger than the destination's buffer: refused, nothing written.
    if (source.size < kDevmodeMinSize || target.size < kDevmodeMinSize) return 0;
    if (size_t(target.size) + target.extra > dstCapacity) return 0;

    BYTE* out = reinterpret_cast<BYTE*>(dst);
    const BYTE* in = reinterpret_cast<const BYTE*>(src);
    // Only the public bytes both shapes share are copied, and then the target header overwrites
    // the copied one.
    const size_t publicBytes = std::min(source.size, target.size);
    std::memmove(out, in, publicBytes);
    WriteHeader(dst, target);
    size_t privateBytes = 0;
    // Private data is copied only when both extra sizes agree, otherwise it is zeroed. For
    // example, source 220 + 1000 into target 220 + 1000 returns 1220, while a target of 220 + 112
    // gets 112 zero bytes and returns 220.
    if (source.extra == target.extra) {
        std::memmove(out + target.size, in + source.size, target.extra);
        privateBytes = target.extra;
    } else {
        std::memset(out + target.size, 0, target.extra);
    }
    return static_cast<int>(publicBytes + privateBytes);
}

// With no caller DEVMODE, the sheet's copy goes out whole.
BOOL Devmode_CopyOut(const DEVMODEW* sheet, const DEVMODEW* in, DEVMODEW* out) {
    if (!out || !sheet) return FALSE;
    // The sheet's copy is a UIDEVMODE; a header that claims more is not copied.
    const size_t whole = size_t(sheet->dmSize) + sheet->dmDriverExtra;
    if (whole > sizeof(UIDEVMODE)) return FALSE;
    if (!in) {
        std::memmove(out, sheet, whole);
        return TRUE;
    }
    // The output shape takes the smaller public size, with its spec version, and the smaller
    // extra, with its driver version. Devmode_Convert then fills out in that shape. For example,
    // an in of 156 bytes against a sheet of 220 gives 156 public bytes.
    const DEVMODEW* smaller = in->dmSize <= sheet->dmSize ? in : sheet;
    const DEVMODEW* lessExtra = in->dmDriverExtra <= sheet->dmDriverExtra ? in : sheet;
    const DevmodeHeader shape{smaller->dmSpecVersion, lessExtra->dmDriverVersion, smaller->dmSize,
                              lessExtra->dmDriverExtra};
    WriteHeader(out, shape);
    // The caller's output holds what DocumentProperties asked for: a UIDEVMODE.
    return Devmode_Convert(out, sizeof(UIDEVMODE), sheet) > 0;
}

// ---------------------------------------------------------------------------
// Spooler entry points

namespace {

// A 3.51 DEVMODE: a 192-byte public part followed by 112 bytes of driver data, 304 in all.
constexpr LONG kConvert351Size = 192 + 112;

// Sets the thread's last error so that a spooler call can fail in one line.
BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The queue's driver name (DRIVER_INFO_2) for the driver defaults.
bool DriverNameOf(LPWSTR printerName, WCHAR (&name)[CCHDEVICENAME]) {
    // Uses the usual two-call pattern: the first GetPrinterDriverW only reports the size needed,
    // and a size smaller than DRIVER_INFO_2W is refused. The handle is closed on every path after
    // a successful open.
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printerName, &printer, nullptr)) return false;
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    bool ok = false;
    if (needed >= sizeof(DRIVER_INFO_2W)) {
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[needed]);
        if (buffer && GetPrinterDriverW(printer, nullptr, 2, buffer.get(), needed, &needed)) {
            CopyText(name, reinterpret_cast<DRIVER_INFO_2W*>(buffer.get())->pName, CCHDEVICENAME - 1);
            ok = true;
        }
    }
    ClosePrinter(printer);
    return ok;
}

// "%!" of the message formatter for one id: the text of the process's
// language library cut to the room before the last cell; the characters
// needed count the NUL.
void FormatTextInto(UINT id, WCHAR* out, DWORD capacity, DWORD* needed) {
    WCHAR text[256];
    const int len = Seam_LoadString(TextLibrary::Global, id, text, 256);
    // The needed count is reported even when there is no output buffer. For example, a
    // 40-character text with a capacity of 16 writes 15 characters and a NUL, and reports 41.
    if (needed) *needed = static_cast<DWORD>(len) + 1;
    if (!out || capacity == 0) return;
    const DWORD n = std::min<DWORD>(static_cast<DWORD>(len), capacity - 1);
    std::memcpy(out, text, n * sizeof(WCHAR));
    out[n] = 0;
}

}  // namespace

DRVEXPORT BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                 DWORD fMode) {
    // *pcbNeeded holds the caller's buffer size on entry and the bytes used or needed on return.
    if (!pcbNeeded) return FailWith(ERROR_INVALID_PARAMETER);
    const LONG count = *pcbNeeded;
    switch (fMode) {
        case CDM_CONVERT: {
            if (!pdmOut || count < LONG(kDevmodeMinSize)) return FailWith(ERROR_INVALID_PARAMETER);
            // The output's own declared shape must fit the buffer before Devmode_Convert fills it.
            if (LONG(pdmOut->dmSize) + pdmOut->dmDriverExtra > count) return FailWith(ERROR_INVALID_PARAMETER);
            if (!Devmode_Convert(pdmOut, size_t(count), pdmIn)) return FailWith(ERROR_INVALID_PARAMETER);
            *pcbNeeded = LONG(pdmOut->dmSize) + pdmOut->dmDriverExtra;
            return TRUE;
        }
        case CDM_CONVERT351: {
            if (!pdmOut || count < kConvert351Size) {
                *pcbNeeded = kConvert351Size;
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            // Writing the 3.51 header first makes Devmode_Convert take it as the target shape,
            // because its driver version is nonzero.
            WriteHeader(pdmOut, {0x320, 0x350, 192, 112});
            if (!Devmode_Convert(pdmOut, size_t(count), pdmIn)) return FailWith(ERROR_INVALID_PARAMETER);
            *pcbNeeded = kConvert351Size;
            return TRUE;
        }
        case CDM_DRIVER_DEFAULT: {
            if (!pdmOut || count < LONG(sizeof(UIDEVMODE))) {
                *pcbNeeded = sizeof(UIDEVMODE);
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            *pcbNeeded = sizeof(UIDEVMODE);
            WCHAR driverName[CCHDEVICENAME];
            if (!DriverNameOf(pPrinterName, driverName)) return FALSE;
            UIDEVMODE* out = reinterpret_cast<UIDEVMODE*>(pdmOut);
            // The driver name stands in as the device name of the defaults.
            Devmode_SetPublicDefaults(&out->dmPublic, driverName);
            Devmode_SetPrivateDefaults(&out->dmPrivate);
            return TRUE;
        }
        default:
            // Other modes fail without setting a last error.
            return FALSE;
    }
}

DRVEXPORT BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO pDQPInfo) {
    // A job without a DEVMODE, or an allocation failure, lets the job print.
    if (!pDQPInfo || pDQPInfo->Level < 1) return FALSE;
    const DEVMODEW* job = pDQPInfo->pDevMode;
    if (!job) return TRUE;
    std::unique_ptr<UIDEVMODE> temp(new (std::nothrow) UIDEVMODE);
    if (!temp) return TRUE;  // let the job print
    WCHAR deviceName[CCHDEVICENAME];
    CopyText(deviceName, job->dmDeviceName, CCHDEVICENAME - 1);
    // The job's DEVMODE is merged into fresh defaults under its own device name. Devmode_Merge
    // refuses a DEVMODE with an empty device name, a public size other than the UI one, an unknown
    // spec version or no fields, and only then is the text for kIdsCantPrint returned.
    Devmode_SetPublicDefaults(&temp->dmPublic, deviceName);
    Devmode_SetPrivateDefaults(&temp->dmPrivate);
    if (Devmode_Merge(temp.get(), job)) return TRUE;
    FormatTextInto(kIdsCantPrint, pDQPInfo->pszErrorStr, pDQPInfo->cchErrorStr, &pDQPInfo->cchNeeded);
    return FALSE;
}
