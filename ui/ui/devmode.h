// The UI plug-in's DEVMODE operations: the feature table, defaults,
// validation, merge and conversion, and the DEVMODE exports.  The layout of
// the block (UIDEVMODE) is the settings interface's, shared with the graphics
// plug-in.
#pragma once

#include <cstddef>

#include "pcl6/intrface/uidevmode.h"
#include "platform/printui/winddiui.h"
#include "platform/win32.h"

#pragma pack(push, 1)
// One slot of the feature table.
struct FEATUREENTRY {
    char name[20];
    DWORD size;
    DWORD offset;
};
#pragma pack(pop)

static_assert(sizeof(FEATUREENTRY) == 28);
static_assert(offsetof(FEATUREENTRY, size) == 20 && offsetof(FEATUREENTRY, offset) == 24);

// Slots of the feature table.
inline constexpr int kFeatureSlots = 77;
// Smallest DEVMODE that still holds its own header (through dmFields).
inline constexpr WORD kDevmodeMinSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

// Public codes of the private ReverseOrder and of the dmFields repair.
inline constexpr DWORD kCodeReverseOrder = 0x404000;
inline constexpr DWORD kCodeFormFields = 0x7FFF;

// HRESULTs of the feature operations.
inline constexpr HRESULT kHrWrongSize = static_cast<HRESULT>(0x8007007A);  // STRSAFE_E_INSUFFICIENT_BUFFER

struct SheetContext;

// Feature table and access by name (sizes in bytes).
void Devmode_BuildFeatureTable(SheetContext* ctx);
HRESULT Devmode_GetFeature(SheetContext* ctx, const char* name, void* out, DWORD size);
HRESULT Devmode_SetFeature(SheetContext* ctx, const char* name, const void* in, DWORD size);
// Public fields (and ReverseOrder) by DM_* code through a 16-bit cell.
HRESULT Devmode_GetPublicField(SheetContext* ctx, DWORD code, SHORT* out);
HRESULT Devmode_SetPublicField(SheetContext* ctx, DWORD code, const SHORT* in);
// dmFormName: at most 31 characters and NUL.
HRESULT Devmode_SetFormName(SheetContext* ctx, const WCHAR* name);

// Defaults, validation, merge and conversion.
HRESULT Devmode_SetPublicDefaults(DEVMODEW* dm, const WCHAR* deviceName);
HRESULT Devmode_SetPrivateDefaults(UIPRIVDEVMODE* priv);
HRESULT Devmode_ValidatePrivate(UIPRIVDEVMODE* priv);
WORD Devmode_SpecVersionForSize(const DEVMODEW* dm);
int Devmode_MergePublic(DEVMODEW* dst, const DEVMODEW* src);
BOOL Devmode_Merge(UIDEVMODE* dst, const DEVMODEW* src);
// Copies src into dst, whose buffer holds dstCapacity bytes; the target shape
// that would not fit is refused.  Returns the bytes taken over, 0 on refusal.
int Devmode_Convert(DEVMODEW* dst, size_t dstCapacity, const DEVMODEW* src);
BOOL Devmode_CopyOut(const DEVMODEW* sheet, const DEVMODEW* in, DEVMODEW* out);

// Exports.
DRVEXPORT BOOL DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded, DWORD fMode);
DRVEXPORT BOOL DevQueryPrintEx(PDEVQUERYPRINT_INFO pDQPInfo);
