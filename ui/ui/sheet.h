// The per-sheet context of the property sheets: the sheet's own copy of the
// settings, the feature table and the handles the pages need.
#pragma once

#include "ui/ui/devmode.h"

struct _DOCUMENTPROPERTYHEADER;

struct SheetContext {
    HANDLE hComPropSheet;                   // the host's handle
    struct _DOCUMENTPROPERTYHEADER* pDPHdr;  // document sheet only
    UIDEVMODE devmode;                      // the sheet's copy of the settings
    LONG_PTR (*pfnComPropSheet)(HANDLE, UINT, LPARAM, LPARAM);  // the host's callback
    UIPRIVDEVMODE* pPrivate;                // &devmode.dmPrivate
    DEVMODEW* pPublic;                      // &devmode.dmPublic
    HANDLE hPrinter;
    FEATUREENTRY features[kFeatureSlots];
    LONG activePage;                        // 1 basic, 2 paper, 3 layout, 4 watermark
    WCHAR driverName[260];
    LONG applied;
    LONG deviceSheet;
    LONG readOnly;
    HMODULE hResDll;                        // the context's own language library
};
