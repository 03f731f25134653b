// A self-registering module of the setup package (the browser plug-in
// control, the push-scan library): its DllRegisterServer records the call
// with the module's own path and answers the result scripted for its file
// name (Registration_SetResult).
#include "win32.h"

namespace {
HINSTANCE g_self = nullptr;
}

extern "C" {

__attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_self = instance;
    return TRUE;
}

__attribute__((visibility("default"))) HRESULT WINAPI DllRegisterServer() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(reinterpret_cast<HMODULE>(g_self), path, MAX_PATH);
    return winsim::Registration_Call(path, "DllRegisterServer");
}

}  // extern "C"
