// Anonymous pipes and the standard handles.  A pipe is a host pipe: its read
// end gives end of file (ERROR_BROKEN_PIPE) once every write end, in this
// process and in the children that inherited one, is closed.  Handles made
// inheritable (CreatePipe's security attributes, SetHandleInformation) reach a
// child through CreateProcessW's STARTUPINFOW standard handles when the child
// is started with bInheritHandles; the child finds them with GetStdHandle.
#pragma once

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define HANDLE_FLAG_INHERIT 0x00000001
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002
#ifndef ERROR_BROKEN_PIPE
#define ERROR_BROKEN_PIPE 109L
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif

extern "C" {
// nSize 0 takes the system's default buffer.
WINAPI_EXPORT BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes,
                              DWORD nSize);
// The process's standard input, output and error (inheritable); NULL when the
// process has none open.  Closing one does not close the stream itself.
WINAPI_EXPORT HANDLE GetStdHandle(DWORD nStdHandle);
WINAPI_EXPORT BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);
WINAPI_EXPORT BOOL GetHandleInformation(HANDLE hObject, LPDWORD lpdwFlags);
// On a pipe's read end: copies up to nBufferSize waiting bytes without taking
// them and tells how many wait (no waiting); ERROR_BROKEN_PIPE when nothing
// waits and every write end is closed.
WINAPI_EXPORT BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                                 LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
}

// ---- In detail ----
// `pipes/anonymous` — anonymous pipes over host pipes (`CreatePipe`, `PeekNamedPipe` without taking
// the bytes, `ReadFile` ending in `ERROR_BROKEN_PIPE` once every write end, a child's copy
// included, is closed, `WriteFile` to a gone reader `ERROR_NO_DATA`), `GetStdHandle`, the inherit
// flag (`SetHandleInformation`, `GetHandleInformation`, security attributes of `CreatePipe` and
// `CreateFileW`) and the null device (`CreateFileW("NUL")`). `CreateProcessW` with
// `STARTF_USESTDHANDLES` gives the child the three standard handles when it inherits and they are
// inheritable (else the null device); inheritable named mutexes reach it too (`kernel/process`), no other handle does. A message box may be shown
// from any thread; `MessageBox_SetOpenHook` runs while it is open, on its thread, so a test can
// hold a worker's box open.
