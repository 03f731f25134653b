// Module entry of the UI plug-in.
#include "platform/win32.h"

HINSTANCE g_hModule = nullptr;

DRVEXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) g_hModule = hModule;
    return TRUE;
}
