// Windows base types for the Linux stand-in.
// Every record that crosses a file, a DEVMODE or a driver boundary keeps its
// Windows (LLP64, little-endian) size: WCHAR is 16 bits, LONG and DWORD are 32.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef QM_PLATFORM_BUILD
// In the platform build these declarations are exported with default visibility; elsewhere the
// macro is empty, so the same headers compile in modules that only import them.
#define WINAPI_EXPORT __attribute__((visibility("default")))
#else
#define WINAPI_EXPORT
#endif
// Exports of the plug-ins and of stand-in modules, resolved by name.
#define DRVEXPORT extern "C" __attribute__((visibility("default")))

#define WINAPI
#define APIENTRY
#define CALLBACK
#define WINGDIAPI
#define FAR
#define NEAR
#define CONST const
#define IN
#define OUT
#define OPTIONAL

// WCHAR is char16_t, so u"..." literals convert directly to LPCWSTR and each unit stays 2 bytes,
// matching the Windows layout.
typedef char16_t WCHAR;
typedef WCHAR* PWCHAR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef CHAR* PSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef unsigned char UCHAR;
typedef UCHAR* PUCHAR;
typedef uint8_t BYTE;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef uint16_t WORD;
typedef WORD* PWORD;
typedef WORD* LPWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef USHORT* PUSHORT;
// DWORD, LONG and ULONG use fixed 32-bit types because long is 64 bits on Linux x86-64; records
// that use them keep their Windows sizes.
typedef uint32_t DWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef int32_t LONG;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef int32_t INT;
typedef INT* PINT;
typedef INT* LPINT;
typedef uint32_t UINT;
typedef UINT* PUINT;
// BOOL is a 4-byte signed integer, not C++ bool, so a BOOL member occupies the same 4 bytes as on
// Windows.
typedef int32_t BOOL;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef BYTE BOOLEAN;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uint64_t DWORDLONG;
// The _PTR types follow the pointer size, 64 bits on a 64-bit build, unlike LONG and DWORD.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR, *PDWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
typedef float FLOAT;
typedef double DOUBLE;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
// HRESULT is signed, so SUCCEEDED and FAILED can test the sign bit with a plain comparison.
typedef LONG HRESULT;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef DWORD COLORREF;
typedef WORD LANGID;
typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef WORD ATOM;
typedef LONG FIX;

// Stops the build on a platform where these sizes differ, before any record layout can silently
// change.
static_assert(sizeof(WCHAR) == 2 && sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4);

// Handles are opaque pointers to distinct incomplete types.
#define QM_DECLARE_HANDLE(name) \
    struct name##__;            \
    typedef struct name##__* name
// HANDLE is void*, whereas each QM_DECLARE_HANDLE type is a pointer to its own incomplete struct,
// so passing an HDC where an HWND is expected fails to compile.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
QM_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
QM_DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
QM_DECLARE_HANDLE(HWND);
QM_DECLARE_HANDLE(HDC);
QM_DECLARE_HANDLE(HGDIOBJ__unused);
// HGDIOBJ is void*, so HBITMAP, HPEN, HFONT and the other handle pointers convert to it without a
// cast.
typedef void* HGDIOBJ;
QM_DECLARE_HANDLE(HBITMAP);
QM_DECLARE_HANDLE(HBRUSH);
QM_DECLARE_HANDLE(HPEN);
QM_DECLARE_HANDLE(HFONT);
QM_DECLARE_HANDLE(HRGN);
QM_DECLARE_HANDLE(HPALETTE);
QM_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
QM_DECLARE_HANDLE(HMENU);
QM_DECLARE_HANDLE(HRSRC);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HACTCTX;
// A generic function pointer; callers cast it to the export's real type.
typedef void (*FARPROC)(void);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
// The -1 goes through LONG_PTR, so every bit of the pointer is set and the value never equals a
// null handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFu

// Arguments go through DWORD_PTR, so pointer-sized values are accepted: LOWORD(0x12345678) is
// 0x5678 and HIWORD(0x12345678) is 0x1234.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The first argument becomes the low byte: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// MAKELONG(0x5678, 0x1234) is 0x12345678; a high word of 0x8000 or more makes the LONG negative.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// Going through DWORD zero-extends: MAKELONG(0, 0x8000) is negative as a LONG, but the resulting
// LPARAM is 0x80000000, not a sign-extended 64-bit value.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// Red is the low byte and blue bits 16 to 23: RGB(1, 2, 3) is 0x030201, and GetRValue, GetGValue
// and GetBValue reverse this.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// The primary language fills the low 10 bits and the sublanguage the upper 6: MAKELANGID(0x09,
// 0x01) is 0x0409.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
// A 16-bit id travels inside a pointer; IS_INTRESOURCE is true only when no bit above the low 16
// is set, that is for values below 0x10000.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

typedef struct tagPOINT { LONG x; LONG y; } POINT, *PPOINT, *LPPOINT;
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagSIZE { LONG cx; LONG cy; } SIZE, *PSIZE, *LPSIZE;
typedef struct _POINTL { LONG x; LONG y; } POINTL, *PPOINTL;
typedef struct _RECTL { LONG left; LONG top; LONG right; LONG bottom; } RECTL, *PRECTL;
typedef SIZE SIZEL;
typedef SIZEL* PSIZEL;
typedef struct _POINTS { SHORT x; SHORT y; } POINTS;

typedef struct _FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; } FILETIME, *PFILETIME, *LPFILETIME;
typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
// On little-endian, LowPart overlays the low 32 bits of QuadPart and HighPart the signed upper 32.
typedef union _LARGE_INTEGER {
    struct { DWORD LowPart; LONG HighPart; };
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef struct _GUID { DWORD Data1; WORD Data2; WORD Data3; BYTE Data4[8]; } GUID;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

static_assert(sizeof(POINTL) == 8 && sizeof(RECTL) == 16 && sizeof(SIZEL) == 8);
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16);

// Every non-negative HRESULT counts as success, including positive values, not only zero.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// ---- In detail ----
// `base/` — Windows types (`WCHAR` is `char16_t`, `LONG`/`DWORD` are 32-bit), error codes,
// `DEVMODEW` (220 bytes, pinned), UTF-16 text, code pages (CP_ACP is Windows-1252),
// `wsprintf`-style formatting.
