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

// ---- In detail ----
// `DrvDeviceCapabilities` (`ui/ui/devcaps`) answers from a temporary `UIDEVMODE` (defaults merged
// with the caller's DEVMODE), the 29-row paper table and the user's custom papers: the custom paper
// store's entries in its listing order, at most 20, so the count call and the filled call agree and
// nothing is written past the count. Names come from the language library loaded for the call
// (paper names 64 cells, tray names 24, always terminated). `MxdcGetPDEVAdjustment` walks the XPS
// converter's properties in order and stops at the first known property of the wrong type or size;
// the imageable area is the paper less 4 mm a side, from the private part only when the caller's
// size holds it.
