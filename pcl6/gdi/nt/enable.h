// The graphics plug-in's entry: the exported driver functions, the DDI hook
// table, the PDEV's life and its surface, the device capabilities, and the
// conversion of the UI plug-in's DEVMODE into the render settings.
#pragma once

#include "pcl6/gdi/pdev.h"
#include "platform/win32.h"

#define ENABLE_HOOK_COUNT 26
// Hooks the device surface asks for: blts, text, paths, copies, transparent
// blts and gradients (0x284EB).
#define ENABLE_SURFACE_HOOKS                                                                                   \
    (HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | \
     HOOK_COPYBITS | HOOK_TRANSPARENTBLT | HOOK_GRADIENTFILL)

// Caller numbers of JobCtrl_CheckPdev, shown in its traces.
enum PdevCheckCaller {
    CHECK_PDEV = 0,        // the PDEV and surface entry points
    CHECK_STARTDOC = 1,
    CHECK_STARTPAGE = 2,
    CHECK_QUIET = 3,       // a foreign PDEV is not traced
    CHECK_SENDPAGE = 4,
    CHECK_ENDDOC = 5,      // a missing job is not traced
    CHECK_DRAWESCAPE = 6,  // a missing job is not traced
    CHECK_BLT = 7,
    CHECK_TEXT = 8,
    CHECK_ESCAPE = 9,
    CHECK_PATH = 10,
    CHECK_BRUSH = 11,
    CHECK_FONT = 12,
    CHECK_ENDJOB = 13,
};

// The module handle, kept when the process attaches.
extern HINSTANCE g_hEnableModule;

DRVEXPORT BOOL DllEntryPoint(HINSTANCE hModule, DWORD dwReason, LPVOID lpReserved);
DRVEXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
DRVEXPORT BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
DRVEXPORT void DrvDisableDriver(void);
// The render settings of a device this plug-in enabled (pcl6/intrface/rendersettings.h).
DRVEXPORT BOOL QmRenderSettings(DHPDEV dhpdev, struct _RENDERSETTINGS* out);

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvQueryDeviceSupport(SURFOBJ* pso, XLATEOBJ* pxlo, XFORMOBJ* pxo, ULONG iType, ULONG cjIn, PVOID pvIn,
                           ULONG cjOut, PVOID pvOut);

// Every hook's first call: 1 when pdev is a live PDEV of this driver with its
// signature and, with needJob, a job is open; else 0.  jobType names the
// caller in the traces (PdevCheckCaller).
int JobCtrl_CheckPdev(PDEV* pdev, int needJob, int jobType);
// The PDEV behind a surface object (NULL for none); still to be checked.
PDEV* Enable_PdevOf(const SURFOBJ* pso);
// 1 when the job is aborted.
int JobCtrl_IsAborted(const PDEV* pdev);
// The N-up number of a render DEVMODE.
BYTE JobCtrl_GetNupNum(const RENDERDEVMODE* rm);
// 0 when the private parts are equal; else 1 when their first difference lies
// in the N-up, scaling, overlay, paper or watermark group, 0 otherwise.
int JobCtrl_CompareDevMode(const RENDERDEVMODE* a, const RENDERDEVMODE* b);

// Takes rm as the master settings: signature, page geometry, orientation.
int Enable_InstallDevMode(PDEV* pdev, const RENDERDEVMODE* rm);
// Device capabilities of the master settings; at most cj bytes of out.
void Enable_FillGdiInfo(PDEV* pdev, ULONG cj, GDIINFO* out);
// Device information and the default palette; at most cj bytes of out.
// 0 when the palette could not be created.
int Enable_FillDevInfo(PDEV* pdev, ULONG cj, DEVINFO* out);

// Translates the UI plug-in's DEVMODE into target, which the caller has
// zero-filled.  Reads no byte beyond source's dmSize + dmDriverExtra; a
// setting whose bytes are missing takes the default of the render settings.
void Enable_ConvertDevMode(const DEVMODEW* source, RENDERDEVMODE* target);

// Debug dump of the settings into a text file at path.
void DumpUISetting(const RENDERDEVMODE* rm, LPCWSTR path);
