// What applications and the XPS print path learn about the printer: the
// device-capability answers and the imageable area, compression and
// resolution adjustments.
#pragma once

#include <vector>

#include "pcl6/intrface/uirecords.h"
#include "platform/printui/mxdc.h"
#include "platform/win32.h"

// The answers list the built-in papers, then at most this many custom papers.
inline constexpr int kCapsCustomPaperMax = 20;

// The custom papers that the answers list: the store's entries in the order
// the store lists their names, those that load as a whole entry, at most
// kCapsCustomPaperMax.  A store that can't be read gives none.
std::vector<CustomPaperEntry> Caps_CustomPapers();
// Dots at 600 dpi in tenths of a millimetre, rounded.
LONG Caps_DotsToTenthMm(LONG dots);

DRVEXPORT DWORD DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                      DEVMODEW* pDevMode);
DRVEXPORT HRESULT MxdcGetPDEVAdjustment(HANDLE hPrinter, ULONG cbDevMode, const DEVMODEW* pDevMode, ULONG cbIn,
                                        const void* pvIn, ULONG cbPrintPropertiesCollection,
                                        PrintPropertiesCollection* pPrintPropertiesCollection);
