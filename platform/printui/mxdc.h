// The XPS document converter's questions to a UI plug-in
// (MxdcGetPDEVAdjustment): a collection of named, typed properties.
#pragma once

#include "../base/devmode.h"
#include "../base/wintypes.h"

// Numbered from 1, so String is 1, Int32 is 2, and so on up to Buffer at 10.
typedef enum {
    kPropertyTypeString = 1,
    kPropertyTypeInt32,
    kPropertyTypeInt64,
    kPropertyTypeByte,
    kPropertyTypeTime,
    kPropertyTypeDevMode,
    kPropertyTypeSD,
    kPropertyTypeNotificationReply,
    kPropertyTypeNotificationOptions,
    kPropertyTypeBuffer,
} EPrintPropertyType;

// ePropertyType tells which member of `value` holds the property.
typedef struct {
    EPrintPropertyType ePropertyType;
    union {
        BYTE propertyByte;
        WCHAR* propertyString;
        LONG propertyInt32;
        LONGLONG propertyInt64;
        struct {
            DWORD cbBuf;
            LPVOID pBuf;
        } propertyBlob;
    } value;
} PrintPropertyValue;
// These sizes fix a 64-bit layout. The 4-byte type is padded to 8, and the union takes 16 bytes
// for the blob's count, padding and pointer.
static_assert(sizeof(PrintPropertyValue) == 24);

typedef struct {
    WCHAR* propertyName;
    PrintPropertyValue propertyValue;
} PrintNamedProperty;
// An 8-byte name pointer followed by the 24-byte value.
static_assert(sizeof(PrintNamedProperty) == 32);

typedef struct {
    ULONG numberOfProperties;
    PrintNamedProperty* propertiesCollection;
} PrintPropertiesCollection;
// The 4-byte count is padded to 8 before the array pointer.
static_assert(sizeof(PrintPropertiesCollection) == 16);

// The plug-in's entry point, which fills the caller's collection of size
// cbPrintPropertiesCollection.
typedef HRESULT (*PFN_MxdcGetPDEVAdjustment)(HANDLE hPrinter, ULONG cbDevMode, const DEVMODEW* pDevMode, ULONG cbIn,
                                             const void* pvIn, ULONG cbPrintPropertiesCollection,
                                             PrintPropertiesCollection* pPrintPropertiesCollection);
