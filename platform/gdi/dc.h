// Printer DCs as an application sees them.  Each call is played on the
// graphics driver in GDI's order, and on the spooler as GDI's print path
// does; the UI driver's DrvDocumentEvent, when it exports one, is called at
// the standard points.
#pragma once

#include "../base/devmode.h"
#include <vector>

#include "winddi.h"

typedef struct _DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

// GetDeviceCaps indices.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define SHADEBLENDCAPS 45
#define COLORRES 108

#define SP_ERROR (-1)

// Document events of the UI driver.
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)
typedef int (*PFN_DrvDocumentEvent)(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                    PVOID pvOut);

extern "C" {
WINAPI_EXPORT HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
WINAPI_EXPORT BOOL DeleteDC(HDC hdc);
WINAPI_EXPORT HDC ResetDCW(HDC hdc, const DEVMODEW* lpdm);
WINAPI_EXPORT int StartDocW(HDC hdc, const DOCINFOW* lpdi);
WINAPI_EXPORT int StartPage(HDC hdc);
WINAPI_EXPORT int EndPage(HDC hdc);
WINAPI_EXPORT int EndDoc(HDC hdc);
WINAPI_EXPORT int AbortDoc(HDC hdc);
WINAPI_EXPORT int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
WINAPI_EXPORT int GetDeviceCaps(HDC hdc, int index);
}

namespace winsim {
// The engine's view of a printer DC, for the drawing calls built on it and for tests.
class GdiDevice;
WINAPI_EXPORT GdiDevice* Dc_Device(HDC hdc);
WINAPI_EXPORT SURFOBJ* Dc_Surface(HDC hdc);
// ExtEscape calls on printer DCs, recorded while asked (the input as sent,
// the output size and the driver's answer).  Starting clears the record.
struct EscapeCall {
    HDC hdc;
    int code;
    std::vector<BYTE> input;
    int outputSize;
    int result;
};
WINAPI_EXPORT void Dc_RecordEscapes(bool on);
WINAPI_EXPORT std::vector<EscapeCall> Dc_Escapes();
}  // namespace winsim
