// Where the settings code reaches services that live in other modules: texts
// of the language library and the custom paper store.  Each is a settable
// function pointer; the module that provides the service plugs itself in.
#pragma once

#include "pcl6/intrface/uirecords.h"
#include "platform/win32.h"

// Which language library a text comes from.
enum class TextLibrary {
    Chosen,  // the library chosen for this machine, loaded for the call
    Global,  // the process-wide library, only when it is already loaded
};

// Copies text `id` of the library into buf (cap characters with the NUL,
// cut to fit) and returns its length; 0 with buf emptied when there is no
// such library or text.
typedef int (*LoadStringByIdFn)(TextLibrary library, UINT id, WCHAR* buf, int cap);
// The custom paper store's lookup: 1 and the entry when a stored custom paper
// has that paper code, else 0.
typedef int (*CustomPaperFindByIdFn)(LONG paperCode, CustomPaperEntry* out);

// Until a provider is plugged in, no text is found and no custom paper is
// stored.  Setting nullptr restores that answer.
extern LoadStringByIdFn g_pfnLoadStringById;
extern CustomPaperFindByIdFn g_pfnCustomPaperFindById;

int Seam_LoadString(TextLibrary library, UINT id, WCHAR* buf, int cap);
int Seam_CustomPaperFindById(LONG paperCode, CustomPaperEntry* out);
// Text `id` with the visible fallback "id:%d missing!" when it can't be
// loaded (the fallback only when it fits cap with its NUL; else empty, 0).
int Seam_LoadStringOrFallback(TextLibrary library, UINT id, WCHAR* buf, int cap);
// Writes the text shown for a string the library lacks ("id:%d missing!");
// 0 and an empty buffer when it does not fit.
int Seam_WriteMissingText(UINT id, WCHAR* buf, int cap);
