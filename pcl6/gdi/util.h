// Small helpers every module of the graphics plug-in uses: the guarded
// allocator, rectangle intersection, path and file-name helpers, the temp
// file name, string loading, the trace hooks and the host-program test.
#pragma once

#include <cstddef>

#include "platform/win32.h"

// A rectangle in the 16-bit form; RECTL is the 32-bit form.
typedef struct _RECT16 {
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
} RECT16;

// Guarded allocator: a zero-filled block of length + 8 bytes, the total size
// in a u32 right before and right after the payload.  The payload is 16-byte
// aligned, so any record can live in it.  Returns the payload or NULL.
void* Util_Alloc(size_t length);
// Frees a block whose two size words agree; a damaged block is left alone.
void Util_Free(void* payload);
// A new block of length bytes holding the old payload's first bytes; the old
// block is freed.  On failure NULL, and the old block stays as it was.
void* Util_Realloc(void* payload, size_t length);
// Payload length of a guarded block (0 for NULL or a damaged block).
size_t Util_AllocSize(const void* payload);

// Intersection of a 32-bit and a 16-bit rectangle: 1 and the overlap in out,
// or 0 and an empty rectangle when they do not overlap or either is missing
// or invalid.
int Util_IntersectRect(RECTL* out, const RECTL* rect, const RECT16* clip);
int Util_IntersectRect16(RECT16* out, const RECT16* rect, const RECT16* clip);

// Cuts a wide path after its last "\" or "/"; dropSeparator removes that
// separator too.
void Util_TrimFileName(LPWSTR path, int dropSeparator);
// The part of a narrow path after its last "\", ":" or "/".
LPCSTR Util_SourceFileName(LPCSTR path);
// The part of a wide path after its last "\", ":" or "/".
LPCWSTR Util_FileNamePart(LPCWSTR path);
// A unique file in the temp folder, created empty; name holds MAX_PATH
// characters.  TRUE on success.
BOOL Util_TempFileName(LPCWSTR prefix, LPWSTR name);
// String id from library, or "id:%d missing!" when there is none; an empty
// text and 0 when the fallback does not fit capacity.  Returns the length.
int Util_LoadString(HMODULE library, UINT id, LPWSTR text, int capacity);

// The debug trace: writes nothing in this driver.
void Util_Trace(LPCSTR format, ...);

typedef struct _UTILFLAGNAME {
    DWORD mask;
    LPCSTR name;  // NULL ends the table
} UTILFLAGNAME;
typedef struct _UTILENUMNAME {
    DWORD value;
    LPCSTR name;  // NULL ends the table
} UTILENUMNAME;
// "0x%X_" and the names of the flags in value, " | " between them, " ... "
// when unnamed bits remain; at most capacity bytes with the terminator.
void Util_FormatFlagNames(DWORD value, const UTILFLAGNAME* table, LPSTR text, size_t capacity);
// "%s_%X" with the value's name (1), else "0x%X(%ld):?????" (0).
int Util_FormatEnumName(DWORD value, const UTILENUMNAME* table, LPSTR text, size_t capacity);

// 0 when the file name of the printing program's executable equals name
// (without case), else 1.
int Util_HostAppDiffers(LPCWSTR name);
