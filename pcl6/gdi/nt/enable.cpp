// The graphics plug-in's entry: exported driver functions, the hook table,
// the PDEV's life, its surface and the device capabilities.
#include "pcl6/gdi/nt/enable.h"

#include <cstring>
#include <mutex>
#include <set>

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/jobctrl.h"
#include "pcl6/gdi/nt/bitblt.h"
#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/escape.h"
#include "pcl6/gdi/nt/paths.h"
#include "pcl6/gdi/nt/quryfont.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/util.h"
#include "pcl6/intrface/duplexpapers.h"
#include "pcl6/intrface/rendersettings.h"
#include "pcl6/intrface/uidevmode.h"

HINSTANCE g_hEnableModule = nullptr;

namespace {

constexpr ULONG kPdevTag = 0x76656470;  // "pdev"

#define HOOK_ENTRY(name) {INDEX_##name, reinterpret_cast<PFN>(&name)}
DRVFN g_hookTable[ENABLE_HOOK_COUNT] = {
    HOOK_ENTRY(DrvEnablePDEV),        HOOK_ENTRY(DrvResetPDEV),         HOOK_ENTRY(DrvCompletePDEV),
    HOOK_ENTRY(DrvDisablePDEV),       HOOK_ENTRY(DrvEnableSurface),     HOOK_ENTRY(DrvDisableSurface),
    HOOK_ENTRY(DrvBitBlt),            HOOK_ENTRY(DrvStretchBlt),        HOOK_ENTRY(DrvCopyBits),
    HOOK_ENTRY(DrvGradientFill),      HOOK_ENTRY(DrvTransparentBlt),    HOOK_ENTRY(DrvTextOut),
    HOOK_ENTRY(DrvQueryFont),         HOOK_ENTRY(DrvSendPage),          HOOK_ENTRY(DrvStrokePath),
    HOOK_ENTRY(DrvFillPath),          HOOK_ENTRY(DrvStrokeAndFillPath), HOOK_ENTRY(DrvRealizeBrush),
    HOOK_ENTRY(DrvStartPage),         HOOK_ENTRY(DrvStartDoc),          HOOK_ENTRY(DrvEscape),
    HOOK_ENTRY(DrvDrawEscape),        HOOK_ENTRY(DrvEndDoc),            HOOK_ENTRY(DrvGetGlyphMode),
    HOOK_ENTRY(DrvQueryAdvanceWidths), HOOK_ENTRY(DrvQueryDeviceSupport),
};
#undef HOOK_ENTRY

const UTILENUMNAME kEngineVersions[] = {
    {DDI_DRIVER_VERSION_NT4, "DDI_DRIVER_VERSION_NT4"},
    {DDI_DRIVER_VERSION_SP3, "DDI_DRIVER_VERSION_SP3"},
    {DDI_DRIVER_VERSION_NT5, "DDI_DRIVER_VERSION_NT5"},
    {DDI_DRIVER_VERSION_NT5_01, "DDI_DRIVER_VERSION_NT5_01"},
    {0, nullptr},
};
const UTILENUMNAME kDeviceQueries[] = {
    {QDS_CHECKJPEGFORMAT, "QDS_CHECKJPEGFORMAT"},
    {QDS_CHECKPNGFORMAT, "QDS_CHECKPNGFORMAT"},
    {0, nullptr},
};

// The PDEVs this driver enabled and has not disabled yet.  A pointer is
// looked up here before any of its bytes is read.
std::mutex g_liveMutex;
std::set<const PDEV*> g_livePdevs;

void Register(const PDEV* pdev) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_livePdevs.insert(pdev);
}
void Unregister(const PDEV* pdev) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    g_livePdevs.erase(pdev);
}
bool IsLive(const PDEV* pdev) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_livePdevs.count(pdev) != 0;
}

WORD High16(const void* p) { return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p) >> 16); }
WORD Low16(const void* p) { return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p)); }

// Everything a PDEV owns, and the PDEV itself.
void FreePdev(PDEV* pdev) {
    if (pdev->hsurf) EngDeleteSurface(pdev->hsurf);
    if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
    EngFreeMem(pdev->pFontSubst);
    EngFreeMem(pdev->pDriverInfo);
    EngFreeMem(pdev);
}

// The printer-driver information of the PDEV's printer, level 2; the PDEV
// keeps the block and points at its data-file path.  FALSE without a path.
BOOL ReadDriverInfo(PDEV* pdev) {
    DWORD needed = 0;
    GetPrinterDriverW(pdev->hPrinter, nullptr, 2, nullptr, 0, &needed);
    if (needed < sizeof(DRIVER_INFO_2W)) return FALSE;
    BYTE* info = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, needed, kPdevTag));
    if (!info) return FALSE;
    pdev->pDriverInfo = info;
    if (!GetPrinterDriverW(pdev->hPrinter, nullptr, 2, info, needed, &needed)) return FALSE;
    LPWSTR dataFile = reinterpret_cast<DRIVER_INFO_2W*>(info)->pDataFile;
    if (!dataFile || !dataFile[0]) return FALSE;
    pdev->pDataFile = dataFile;
    return TRUE;
}

int Dpi(const PDEV* pdev) { return 600 * (1 + pdev->rmMaster.dmPrivate.bResolutionIndex); }

void SetChroma(CIECHROMA* c, LDECI4 x, LDECI4 y) {
    c->x = x;
    c->y = y;
    c->Y = 0;
}

ULONG HalftonePatternSize(int dpi) {
    if (dpi < 180) return 3;
    if (dpi < 400) return 5;
    if (dpi < 900) return 7;
    if (dpi < 1200) return 9;
    if (dpi < 1800) return 11;
    if (dpi < 2400) return 13;
    return 15;
}

// The default font of the settings: Arial or Courier at the device font
// size; all zero for another face byte.
void DefaultFont(const RENDERDEVMODE& rm, int dpi, LOGFONTW* lf) {
    *lf = LOGFONTW{};
    const RENDERPRIVDEVMODE& p = rm.dmPrivate;
    if (p.DeviceFontFace > 1) return;
    lf->lfHeight = (dpi * p.DeviceFontSize + 360) / -720;
    lf->lfWeight = 400;
    lf->lfPitchAndFamily = 0x31;  // modern, fixed pitch
    wcscpy_s16(lf->lfFaceName, 32, p.DeviceFontFace == 0 ? u"Arial" : u"Courier");
}

}  // namespace

DRVEXPORT BOOL DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) g_hEnableModule = hModule;
    return TRUE;
}

DRVEXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    char name[64];
    Util_FormatEnumName(iEngineVersion, kEngineVersions, name, sizeof name);
    Util_Trace("DrvEnableDriver: engine %s\n", name);
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) {
        Util_Trace("DrvEnableDriver\n");
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    pded->iDriverVersion = iEngineVersion >= DDI_DRIVER_VERSION_NT5 ? DDI_DRIVER_VERSION_NT5 : DDI_DRIVER_VERSION_NT4;
    pded->c = ENABLE_HOOK_COUNT;
    pded->pdrvfn = g_hookTable;
    return TRUE;
}

DRVEXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
    if (dwMode != DRVQUERY_USERMODE || !pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbNeeded = sizeof(DWORD);
    if (!pBuffer || cbBuf < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD userMode = 1;
    std::memcpy(pBuffer, &userMode, sizeof userMode);
    return TRUE;
}

DRVEXPORT void DrvDisableDriver(void) {}

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR pwszDeviceName, HANDLE hDriver) {
    RENDERDEVMODE converted{};
    Enable_ConvertDevMode(pdm, &converted);

    PDEV* pdev = static_cast<PDEV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(PDEV), kPdevTag));
    if (!pdev) return nullptr;
    pdev->hPrinter = hDriver;
    if (!ReadDriverInfo(pdev)) {
        Gx_ReportError(pdev, __FILE__, __LINE__);
        FreePdev(pdev);
        return nullptr;
    }

    // Without a DEVMODE the defaults stand.
    RENDERDEVMODE master;
    Devmod2_InitDevMode(&master, pwszDeviceName);
    if (!Devmod2_MergeUserDevMode(&master, pdm ? &converted : nullptr)) {
        FreePdev(pdev);
        return nullptr;
    }
    Enable_InstallDevMode(pdev, &master);
    Enable_FillGdiInfo(pdev, pdevcaps ? cjCaps : 0, reinterpret_cast<GDIINFO*>(pdevcaps));

    pdev->cDeviceFonts1 = 0;
    pdev->cDeviceFonts2 = 0;
    if (!Enable_FillDevInfo(pdev, pdi ? cjDevInfo : 0, pdi)) {
        Gx_ReportError(pdev, __FILE__, __LINE__);
        FreePdev(pdev);
        return nullptr;
    }
    if (phsurfPatterns)
        for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
    FontSubst_ReadFile(&pdev->pFontSubst, &pdev->cFontSubst);
    Register(pdev);
    return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_PDEV)) return;
    pdev->hdev = hdev;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    PDEV* pdevOld = reinterpret_cast<PDEV*>(dhpdevOld);
    PDEV* pdevNew = reinterpret_cast<PDEV*>(dhpdevNew);
    if (!JobCtrl_CheckPdev(pdevOld, 0, CHECK_PDEV) || !JobCtrl_CheckPdev(pdevNew, 0, CHECK_PDEV)) return FALSE;
    return JobCtrl_ResetPdev(pdevNew, pdevOld);
}

void DrvDisablePDEV(DHPDEV dhpdev) {
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_PDEV)) return;
    // A job still open here never ends: its page store is closed and deleted.
    if (pdev->dwJobFlags & JF_JOB_OPEN) Spool_CloseJobFiles(pdev);
    Unregister(pdev);
    FreePdev(pdev);
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_PDEV)) return nullptr;
    const PAPERGEOMETRY& g = pdev->geometry;
    SIZEL size{g.width - g.left - g.right, g.height - g.top - g.bottom};
    HSURF hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
    if (!hsurf) return nullptr;
    if (!EngAssociateSurface(hsurf, pdev->hdev, ENABLE_SURFACE_HOOKS)) {
        EngDeleteSurface(hsurf);
        return nullptr;
    }
    if (pdev->hsurf) EngDeleteSurface(pdev->hsurf);
    pdev->hsurf = hsurf;
    return hsurf;
}

void DrvDisableSurface(DHPDEV dhpdev) {
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!JobCtrl_CheckPdev(pdev, 0, CHECK_PDEV)) return;
    if (pdev->hsurf) EngDeleteSurface(pdev->hsurf);
    pdev->hsurf = nullptr;
}

BOOL DrvQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ*, XFORMOBJ*, ULONG iType, ULONG, PVOID, ULONG, PVOID) {
    if (!JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_QUIET)) return FALSE;
    char name[64];
    Util_FormatEnumName(iType, kDeviceQueries, name, sizeof name);
    Util_Trace("DrvQueryDeviceSupport: %s\n", name);
    return TRUE;
}

int JobCtrl_CheckPdev(PDEV* pdev, int needJob, int jobType) {
    if (!pdev || !IsLive(pdev) || pdev->job.dwSignature != PDEV_SIGNATURE) {
        if (jobType != CHECK_QUIET)
            Util_Trace("PDEV:%04X:%04X, jobType:%d, Not my device!\n", High16(pdev), Low16(pdev), jobType);
        return 0;
    }
    if (needJob && !pdev->hJob) {
        if (!(pdev->job.dwTraceOnce & PDEV_TRACED_NO_JOB)) {
            pdev->job.dwTraceOnce |= PDEV_TRACED_NO_JOB;
            if (jobType != CHECK_ENDDOC && jobType != CHECK_DRAWESCAPE) {
                char docName[1024];
                WideCharToMultiByte(CP_ACP, 0, pdev->szDocName, -1, docName, sizeof docName, nullptr, nullptr);
                docName[sizeof docName - 1] = 0;
                Util_Trace("%s\nPDEV:%04X:%04X, jobType:%d, Job not opened!\n", docName, High16(pdev), Low16(pdev),
                           jobType);
            }
        }
        return 0;
    }
    return 1;
}

PDEV* Enable_PdevOf(const SURFOBJ* pso) { return pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr; }

DRVEXPORT BOOL QmRenderSettings(DHPDEV dhpdev, RENDERSETTINGS* out) {
    PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!out || !JobCtrl_CheckPdev(pdev, 0, CHECK_QUIET)) return FALSE;
    out->settings = &pdev->rmMaster.dmPrivate;
    out->overlayForm = (pdev->job.spool.dwFlags & SPF_OVERLAY_MERGE) ? TRUE : FALSE;
    const RENDERPRIVDEVMODE& job = pdev->job.rmJob.dmPrivate;
    out->overlayFormFound = job.bOverlay == 1 && job.OverlayFile[0] && Spool_CheckFormPath(job.OverlayFile, 0) ? TRUE : FALSE;
    return TRUE;
}

int JobCtrl_IsAborted(const PDEV* pdev) { return (pdev->dwJobFlags & JF_ABORTED) ? 1 : 0; }

BYTE JobCtrl_GetNupNum(const RENDERDEVMODE* rm) { return rm->dmPrivate.bNupNum; }

int JobCtrl_CompareDevMode(const RENDERDEVMODE* a, const RENDERDEVMODE* b) {
    static const struct {
        size_t offset, length;
    } kGroups[] = {
        {RDM_NUPDLG_OFFSET, RDM_NUPDLG_SIZE},         {RDM_SCALDLG_OFFSET, RDM_SCALDLG_SIZE},
        {RDM_OVERLAYDLG_OFFSET, RDM_OVERLAYDLG_SIZE}, {RDM_PAPERDLG_OFFSET, RDM_PAPERDLG_SIZE},
        {RDM_WMARKDATA_OFFSET, RDM_WMARKDATA_SIZE},
    };
    const BYTE* pa = reinterpret_cast<const BYTE*>(&a->dmPrivate);
    const BYTE* pb = reinterpret_cast<const BYTE*>(&b->dmPrivate);
    size_t i = 0;
    while (i < RDM_PRIVATE_SIZE && pa[i] == pb[i]) ++i;
    if (i == RDM_PRIVATE_SIZE) return 0;
    for (const auto& g : kGroups)
        if (i >= g.offset && i < g.offset + g.length) return 1;
    return 0;
}

int Enable_InstallDevMode(PDEV* pdev, const RENDERDEVMODE* rm) {
    pdev->job.dwSignature = PDEV_SIGNATURE;
    if (rm != &pdev->rmMaster) pdev->rmMaster = *rm;
    XModel_GetPaperGeometry(&pdev->geometry, &pdev->rmMaster, pdev->rmMaster.dmPublic.dmPaperSize, 0);
    pdev->orientation = pdev->rmMaster.dmPublic.dmOrientation;
    pdev->job.dwSignature = PDEV_SIGNATURE;
    return 1;
}

void Enable_FillGdiInfo(PDEV* pdev, ULONG cj, GDIINFO* out) {
    if (!out || !cj) return;
    const RENDERDEVMODE& rm = pdev->rmMaster;
    const PAPERGEOMETRY& g = pdev->geometry;
    const int dpi = Dpi(pdev);
    const LONG width = g.width - g.left - g.right;
    const LONG height = g.height - g.top - g.bottom;

    GDIINFO gi{};
    gi.ulVersion = 0x400;
    gi.ulTechnology = DT_RASPRINTER;
    gi.ulHorzRes = width;
    gi.ulVertRes = height;
    gi.cBitsPixel = 24;
    gi.cPlanes = 1;
    gi.ulNumColors = rm.dmPublic.dmColor == DMCOLOR_COLOR ? 20 : 16;
    // The logical resolution carries dmScale.  When the page scale already
    // applies the scaling percentage, only what dmScale asks beyond it is
    // left here, so that a page prints at the chosen size and not at the
    // square of it.
    LONG logical = dpi * rm.dmPublic.dmScale / 100;
    const bool substituted = rm.dmPrivate.FtoPaper == 0 && !XModel_IsPrintablePaper(rm.dmPublic.dmPaperSize);
    if (rm.dmPrivate.ISFSet == 1 && rm.dmPrivate.SRatio > 0 && JobCtrl_GetNupNum(&rm) < 2 &&
        !rm.dmPrivate.bBookletPrint && !substituted)
        logical = static_cast<LONG>(static_cast<long long>(dpi) * rm.dmPublic.dmScale / rm.dmPrivate.SRatio);
    gi.ulLogPixelsX = gi.ulLogPixelsY = static_cast<ULONG>(logical);
    // Millimetres of the printable area at the logical resolution.
    if (gi.ulLogPixelsX) {
        gi.ulHorzSize = static_cast<ULONG>(width * 25.4 / gi.ulLogPixelsX);
        gi.ulVertSize = static_cast<ULONG>(height * 25.4 / gi.ulLogPixelsY);
    }
    gi.flTextCaps = 0x19F7;
    gi.ulAspectX = gi.ulAspectY = dpi;
    gi.ulAspectXY = dpi * 1414 / 1000;
    gi.xStyleStep = gi.yStyleStep = 1;
    gi.denStyleStep = dpi / 50;
    gi.ptlPhysOffset = POINTL{g.left, g.top};
    gi.szlPhysSize = SIZEL{g.width, g.height};

    COLORINFO& ci = gi.ciDevice;
    SetChroma(&ci.Red, 6380, 3350);
    SetChroma(&ci.Green, 2345, 6075);
    SetChroma(&ci.Blue, 1410, 932);
    SetChroma(&ci.Cyan, 2000, 2450);
    SetChroma(&ci.Magenta, 5210, 2100);
    SetChroma(&ci.Yellow, 4750, 5100);
    SetChroma(&ci.AlignmentWhite, 3127, 3290);
    ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 12500;
    ci.MagentaInCyanDye = 585;
    ci.YellowInCyanDye = 120;
    ci.CyanInMagentaDye = 0;
    ci.YellowInMagentaDye = 0;
    ci.CyanInYellowDye = 0;
    ci.MagentaInYellowDye = 10000;

    gi.ulDevicePelsDPI = 0;
    gi.ulHTPatternSize = HalftonePatternSize(dpi);
    gi.ulHTOutputFormat = 6;  // 24 bits per pixel
    gi.flHTFlags = 2;         // the device has black dye
    gi.flShadeBlend = 0x30;   // gradient rectangles and triangles
    std::memcpy(out, &gi, cj < sizeof gi ? cj : sizeof gi);
}

int Enable_FillDevInfo(PDEV* pdev, ULONG cj, DEVINFO* out) {
    const RENDERDEVMODE& rm = pdev->rmMaster;
    DEVINFO di{};
    di.flGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL |
                        GCAPS_HALFTONE | GCAPS_OPAQUERECT;
    if (rm.dmPrivate.wmData.wmIndex != 1) di.flGraphicsCaps |= GCAPS_DONTJOURNAL;
    DefaultFont(rm, Dpi(pdev), &di.lfDefaultFont);
    di.lfAnsiVarFont = di.lfDefaultFont;
    di.lfAnsiFixFont = di.lfDefaultFont;
    di.cFonts = pdev->cDeviceFonts1 + pdev->cDeviceFonts2;
    di.iDitherFormat = BMF_24BPP;
    if (pdev->hpalDefault) {
        Util_Trace("Check.\n");
        EngDeletePalette(pdev->hpalDefault);
        pdev->hpalDefault = nullptr;
    }
    pdev->hpalDefault = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    if (!pdev->hpalDefault) {
        Gx_ReportError(pdev, __FILE__, __LINE__);
        return 0;
    }
    di.hpalDefault = pdev->hpalDefault;
    if (out) std::memcpy(out, &di, cj < sizeof di ? cj : sizeof di);
    return 1;
}

// ---- Conversion of the UI plug-in's DEVMODE ----

namespace {

// Paper codes the printer takes as they are; the custom codes come apart.
bool IsKeptPaper(int code) {
    static const SHORT kKept[] = {1,  5,  6,  7,  9,  11,  13,  14,  20,  27,  28,  31,  34,  37, 43,
                                  70, 240, 241, 242, 243, 245, 246, 250, 252};
    for (SHORT k : kKept)
        if (k == code) return true;
    return code >= 276 && code <= 280;
}
bool IsCustomPaper(int code) { return code >= RDM_FIRST_CUSTOM_PAPER && code <= RDM_LAST_CUSTOM_PAPER; }
// A custom size (tenths of a millimetre) within the custom papers' range:
// 1800 to 5100 dots wide and 3000 to 8400 long at 600 dpi.
bool CustomSizeFits(SHORT width, SHORT length) {
    const long w = width * 600L / 254, l = length * 600L / 254;
    return w >= 1800 && w <= 5100 && l >= 3000 && l <= 8400;
}
// Papers fed by hand whatever the source asked for.
bool IsManualFeedPaper(int code) {
    switch (code) {
    case 20: case 27: case 28: case 31: case 37: case 43: case 240: case 242:
        return true;
    default:
        return code >= 276 && code <= 280;
    }
}

WORD MediaTypeOf(DWORD dmMediaType) {
    switch (dmMediaType) {
    case 2: return 5;
    case 257: return 1;
    case 258: return 2;
    case 259: return 3;
    case 263: return 4;
    case 264: return 6;
    default: return 0;
    }
}

SHORT MediaSourceOf(SHORT dmDefaultSource) {
    switch (dmDefaultSource) {
    case 1: return 2;
    case 4: return 1;
    case 257: return 3;
    case 258: return 4;
    default: return 0;
    }
}

BYTE NupOrderOf(SHORT pageOrder) {
    static const BYTE kOrders[] = {0, 1, 0, 1, 2, 3};
    return pageOrder >= 0 && pageOrder < 6 ? kOrders[pageOrder] : 0;
}

DWORD GreyOf(SHORT level) {
    static const DWORD kGreys[] = {0xC6C6C6, 0xA1A1A1, 0x7C7C7C, 0x575757, 0x323232};
    return level >= 0 && level < 5 ? kGreys[level] : 0x7C7C7C;
}

// Copies text (NUL-ended within sourceCapacity, or cut there) into a field of
// capacity characters, always terminated.
void CopyText(WCHAR* out, size_t capacity, const WCHAR* text, size_t sourceCapacity) {
    size_t n = Text_Length(text, sourceCapacity);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, text, n * sizeof(WCHAR));
    out[n] = 0;
}

void ConvertWatermark(const UIPRIVDEVMODE& ui, RENDERPRIVDEVMODE& rp) {
    const WatermarkRecord& w = ui.WatermarkData;
    WMARKDATA& wm = rp.wmData;
    if (w.sKind == 1) {
        wm.wmIndex = 1;
        CopyText(wm.wmString, 256, w.szText, 65);
        CopyText(wm.wmText2, 256, w.szText, 65);
        wm.wmAngle = w.sAngle;
        if (w.sPosition == 5) {
            wm.wmPosition = 5;
        } else {
            wm.wmPosition = 10;
            wm.wmPosX = w.sHorzPercent;
            wm.wmPosY = w.sVertPercent;
        }
        wm.wmFontSize = w.sSize;
        CopyText(wm.wmTypeFace, 32, w.szFace, 32);
        if (w.sBold == 1) wm.wmBold = 1;
        if (w.sItalic == 1) wm.wmItalic = 1;
        wm.wmColorRef = wm.wmFrameColor = GreyOf(w.sGreyLevel);
        if (ui.FirstPageOnly) rp.bFirstPageWatermark = 1;
        wm.wmSeeThrough = 1;
    } else if (w.sKind == 2) {
        // A path that does not fit the field whole would name another file:
        // such a watermark is left out.
        if (Field_Length(w.szFile) >= 256) return;
        CopyText(wm.wmText2, 256, w.szFile, 260);
        wm.wmIndex = 1;
        wm.wmImage = 1;
        wm.wmFontSize = 100;
        wm.wmPosition = 5;
        if (ui.FirstPageOnly) rp.bFirstPageWatermark = 1;
        if (w.sGreyFrame) wm.wmSeeThrough = 1;
    }
}

// The render fields each UI setting feeds: when the setting's bytes are not
// in the incoming DEVMODE, the render fields take their defaults.
struct SettingSpan {
    size_t uiOffset, uiLength;        // in UIPRIVDEVMODE
    size_t renderOffset, renderLength;  // in RENDERPRIVDEVMODE
};
#define UI_SPAN(first, last) \
    offsetof(UIPRIVDEVMODE, first), offsetof(UIPRIVDEVMODE, last) + sizeof(UIPRIVDEVMODE::last) - offsetof(UIPRIVDEVMODE, first)
#define RDM_SPAN(first, last) \
    RDM_PRIV_OFFSET(first), RDM_PRIV_OFFSET(last) + sizeof(RENDERPRIVDEVMODE::last) - RDM_PRIV_OFFSET(first)
const SettingSpan kSettingSpans[] = {
    {UI_SPAN(ReverseOrder, ReverseOrder), RDM_SPAN(bReversePages, bReversePages)},
    {UI_SPAN(MultipleUp, PageBorder), RDM_NUPDLG_OFFSET, RDM_NUPDLG_SIZE},
    {UI_SPAN(MultipleUp, MultipleUp), RDM_SPAN(wPosterType, wPosterType)},
    {UI_SPAN(MultipleUp, MultipleUp), RDM_SPAN(bPosterPrint, bPosterPrint)},
    {UI_SPAN(MultipleUp, MultipleUp), RDM_SPAN(ISFSet, SRatio)},
    {UI_SPAN(FeedOrient, FeedOrient), RDM_SPAN(bA5LongEdge, bA5LongEdge2)},
    {UI_SPAN(TonerSavingMode, TonerSavingMode), RDM_SPAN(wTonerDensity, wTonerDensity)},
    {UI_SPAN(Rotate180, Rotate180), RDM_SPAN(bRotate180, bRotate180)},
    {UI_SPAN(Thickness, Thickness), RDM_SPAN(wTonerDensity, wTonerDensity)},
    {UI_SPAN(ScalePercent, ScalePercent), RDM_SPAN(ISFSet, SRatio)},
    {UI_SPAN(FirstPageOnly, WatermarkData), RDM_SPAN(bFirstPageWatermark, bFirstPageWatermark)},
    {UI_SPAN(FirstPageOnly, WatermarkData), RDM_WMARKDATA_OFFSET, RDM_WMARKDATA_SIZE},
    {UI_SPAN(TrueTypeDownload, DeviceFontSize), RDM_SPAN(TrueTypeDownload, DeviceFontSize)},
};
#undef UI_SPAN
#undef RDM_SPAN

}  // namespace

void Enable_ConvertDevMode(const DEVMODEW* source, RENDERDEVMODE* target) {
    if (!source || !target || Devmod2_MarkerFilePresent()) return;
    // Only the bytes the DEVMODE has are read; the rest count as zero here
    // and as absent below.
    UIDEVMODE in{};
    const size_t have = static_cast<size_t>(source->dmSize) + source->dmDriverExtra;
    std::memcpy(&in, source, have < sizeof in ? have : sizeof in);
    const DEVMODEW& s = in.dmPublic;
    const UIPRIVDEVMODE& ui = in.dmPrivate;
    DEVMODEW& t = target->dmPublic;
    RENDERPRIVDEVMODE& rp = target->dmPrivate;

    // The public part as it came, then the render DEVMODE's own versions,
    // private size and signature.
    t = s;
    t.dmDriverVersion = RDM_DRIVER_VERSION;
    t.dmSpecVersion = RDM_SPEC_VERSION;
    t.dmDriverExtra = RDM_PRIVATE_SIZE;
    rp.dwSignature = RDM_SIGNATURE;

    // The paper code; a custom paper carries its size in 600-dpi dots.  A size
    // outside the custom papers' range (an application's DEVMODE may carry
    // any) would leave no printable area: such a paper counts as unknown.
    const SHORT paper = s.dmPaperSize;
    if (IsCustomPaper(paper) && CustomSizeFits(s.dmPaperWidth, s.dmPaperLength)) {
        t.dmPaperSize = RDM_FIRST_CUSTOM_PAPER;
        rp.wCustomPaper = 1;
        rp.aCustom[0].width = s.dmPaperWidth * 600 / 254;
        rp.aCustom[0].length = s.dmPaperLength * 600 / 254;
        rp.lOrigPaperCode = paper;
        rp.lOrigPaperLength = s.dmPaperLength;
        rp.lOrigPaperWidth = s.dmPaperWidth;
    } else if (!IsKeptPaper(paper)) {
        t.dmPaperSize = DMPAPER_A4;
    }

    // The media type, and the paper and its orientation as they came.
    rp.wMediaType = MediaTypeOf(s.dmMediaType);
    rp.bPaperOrientation = static_cast<BYTE>(s.dmOrientation);
    rp.wPaperCode = paper;

    // The paper source: the manual slot for envelopes, postcards and the
    // other papers only it feeds, else the tray the DEVMODE names.
    rp.bMediaSourceIndex = IsManualFeedPaper(paper) ? 1 : MediaSourceOf(s.dmDefaultSource);

    // A5 fed long edge first.
    const BYTE a5Long = (paper == DMPAPER_A5 && ui.FeedOrient == 2) ? 1 : 0;
    rp.bA5LongEdge = rp.bA5LongEdge2 = a5Long;

    // Two-sided printing and its binding, only on the papers the duplex unit
    // takes.
    if (s.dmDuplex == DMDUP_VERTICAL) {
        t.dmDuplex = RDM_DUPLEX_LONG_EDGE_OR_ONE_SIDED;
        rp.bDocumentStyle = RDM_STYLE_LONG_EDGE;
    } else if (s.dmDuplex == DMDUP_HORIZONTAL) {
        t.dmDuplex = RDM_DUPLEX_SHORT_EDGE;
        rp.bDocumentStyle = RDM_STYLE_SHORT_EDGE;
    }
    if (!DuplexPaper_Takes(paper)) {
        t.dmDuplex = RDM_DUPLEX_NONE;
        rp.bDocumentStyle = RDM_STYLE_SIMPLEX;
    }

    // Copies and collation came with the public part.  The page order (the
    // 1200-dpi byte at 14676 is cleared with it).
    rp.bReversePages = ui.ReverseOrder;
    rp.bDevice1200 = 0;

    // 1200 dpi is a setting of its own; the page is drawn at 600 dpi either way.
    if (s.dmPrintQuality == 1200) {
        rp.b1200Dpi = 1;
        t.dmPrintQuality = t.dmYResolution = 600;
    } else {
        rp.b1200Dpi = 0;
    }

    // Pages per sheet, their frames and their order on the sheet.
    rp.bNupNum = static_cast<BYTE>(ui.MultipleUp);
    if (ui.PageBorder) rp.bNupFlags = 4;
    rp.bNupPageOrder = NupOrderOf(ui.PageOrder);

    // A scale of 25 to 400 percent turns scaling on.
    if (ui.ScalePercent >= 25 && ui.ScalePercent <= 400) {
        rp.ISFSet = 1;
        rp.SRatio = ui.ScalePercent;
    }

    // Poster printing (2 x 2 tiles) turns scaling off.
    if (ui.MultipleUp == 22) {
        rp.bPosterPrint = 1;
        rp.wPosterType = 0;
        rp.ISFSet = 0;
    }

    // The 180-degree turn, named by the orientation it applies to.
    if (ui.Rotate180 == 1) rp.bRotate180 = s.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 2;

    // Toner density; toner saving prints at the lightest.
    rp.wTonerDensity = (ui.Thickness >= 0 && ui.Thickness <= 2) ? ui.Thickness : 1;
    if (ui.TonerSavingMode == 1) rp.wTonerDensity = 0;

    // The watermark, in the render layout.
    ConvertWatermark(ui, rp);

    // How TrueType text is sent, and the device font.
    rp.TrueTypeDownload = ui.TrueTypeDownload;
    rp.TrueTypeAsBitmap = ui.TrueTypeAsBitmap;
    rp.DeviceFontFace = ui.DeviceFontFace;
    rp.DeviceFontSize = (ui.DeviceFontSize >= 50 && ui.DeviceFontSize <= 240) ? ui.DeviceFontSize : 95;

    // Settings whose bytes the DEVMODE does not have keep the defaults.
    if (have >= sizeof in) return;
    RENDERDEVMODE defaults;
    Devmod2_InitDevMode(&defaults, nullptr);
    BYTE* out = reinterpret_cast<BYTE*>(&rp);
    const BYTE* def = reinterpret_cast<const BYTE*>(&defaults.dmPrivate);
    for (const SettingSpan& span : kSettingSpans)
        if (sizeof(DEVMODEW) + span.uiOffset + span.uiLength > have)
            std::memcpy(out + span.renderOffset, def + span.renderOffset, span.renderLength);
}

// ---- Settings dump ----

namespace {

// Narrows text (NUL-ended within capacity characters) into out.
void Narrow(const WCHAR* text, size_t capacity, char* out, int outSize) {
    int n = static_cast<int>(Text_Length(text, capacity));
    int written = n ? WideCharToMultiByte(CP_ACP, 0, text, n, out, outSize - 1, nullptr, nullptr) : 0;
    out[written > 0 ? written : 0] = 0;
}

template <typename T>
T ValueAt(const BYTE* base, DWORD offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// One dump line for a row of the table read against base (limit bytes);
// false for a type the table does not know.
bool DumpLine(const RDMDUMPITEM& row, const BYTE* base, size_t limit, char* line, size_t capacity) {
    static const size_t kWidths[] = {4, 0, 4, 1, 2, 2, 2, 4, 4};
    if (row.type > RDM_DUMP_COLOR || row.offset + kWidths[row.type] > limit) return false;
    char label[256];
    Narrow(row.label, 256, label, sizeof label);
    switch (row.type) {
    case RDM_DUMP_HEX32:
        snprintfA(line, capacity, "%s%Xh\r\n", label, ValueAt<DWORD>(base, row.offset));
        break;
    case RDM_DUMP_HEADING:
        snprintfA(line, capacity, "%s\r\n", label);
        break;
    case RDM_DUMP_DEC32:
        snprintfA(line, capacity, "%s%d\r\n", label, ValueAt<LONG>(base, row.offset));
        break;
    case RDM_DUMP_HEX8:
        snprintfA(line, capacity, "%s%Xh\r\n", label, base[row.offset]);
        break;
    case RDM_DUMP_HEX16:
        snprintfA(line, capacity, "%s%Xh\r\n", label, ValueAt<WORD>(base, row.offset));
        break;
    case RDM_DUMP_TEXT: {
        WCHAR text[256];
        size_t chars = (limit - row.offset) / sizeof(WCHAR);
        if (chars > 256) chars = 256;
        std::memcpy(text, base + row.offset, chars * sizeof(WCHAR));
        char narrow[1024];
        Narrow(text, chars, narrow, sizeof narrow);
        snprintfA(line, capacity, "%s'%s'\r\n", label, narrow);
        break;
    }
    case RDM_DUMP_DEC16:
        snprintfA(line, capacity, "%s%d\r\n", label, ValueAt<SHORT>(base, row.offset));
        break;
    case RDM_DUMP_BOOL:
        snprintfA(line, capacity, "%s%s\r\n", label, ValueAt<DWORD>(base, row.offset) ? "TRUE" : "FALSE");
        break;
    case RDM_DUMP_COLOR: {
        DWORD c = ValueAt<DWORD>(base, row.offset);
        snprintfA(line, capacity, "%sR:%Xh, G:%Xh, B:%Xh\r\n", label, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        break;
    }
    }
    return true;
}

void WriteText(HANDLE file, const char* text) {
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

void DumpUISetting(const RENDERDEVMODE* rm, LPCWSTR path) {
    if (!rm || !path) return;
    DeleteFileW(path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        char narrow[MAX_PATH * 3];
        Narrow(path, MAX_PATH, narrow, sizeof narrow);
        Util_Trace("Create file '%s' error!\n", narrow);
        return;
    }
    const struct {
        const RDMDUMPITEM* rows;
        int count;
        const BYTE* base;
        size_t limit;
    } groups[] = {
        {g_RdmDumpTable, RDM_DUMP_PUBLIC_ROWS, reinterpret_cast<const BYTE*>(&rm->dmPublic), sizeof(DEVMODEW)},
        {g_RdmDumpTable + RDM_DUMP_PUBLIC_ROWS, RDM_DUMP_PRIVATE_ROWS,
         reinterpret_cast<const BYTE*>(&rm->dmPrivate), RDM_PRIVATE_SIZE},
    };
    char line[1400];
    for (const auto& group : groups)
        for (int i = 0; i < group.count; ++i) {
            if (DumpLine(group.rows[i], group.base, group.limit, line, sizeof line))
                WriteText(file, line);
            else
                Util_Trace("DumpUISetting error in itemIndex:%d!\n", i);
        }
    WriteText(file, "End of dump UI structure\r\n");
    CloseHandle(file);
}
