// The resource calls the window layer uses (dialog templates, icons and
// bitmaps of controls, tooltip texts), from the resources component.
#pragma once

#include "../base/wintypes.h"

#if __has_include("../resources/resources.h")
#include "../resources/resources.h"
#define QM_HAVE_RESOURCES 1
#else
// Built without the resources component: modules have no resources.
#define QM_HAVE_RESOURCES 0
#ifndef RT_DIALOG
#define RT_DIALOG MAKEINTRESOURCEW(5)
#endif
inline HRSRC FindResourceW(HMODULE, LPCWSTR, LPCWSTR) {
    return nullptr;
}
inline HGLOBAL LoadResource(HMODULE, HRSRC) { return nullptr; }
inline LPVOID LockResource(HGLOBAL) { return nullptr; }
inline DWORD SizeofResource(HMODULE, HRSRC) { return 0; }
inline HANDLE LoadImageW(HINSTANCE, LPCWSTR, UINT, int, int, UINT) { return nullptr; }
inline int LoadStringW(HINSTANCE, UINT, LPWSTR buf, int cap) {
    if (buf && cap > 0) buf[0] = 0;
    return 0;
}
#endif
