/*
 * Runs three separate probes of the running Windows. The first checks whether the process token
 * lists the builtin Administrators group, and the second whether the native processor architecture
 * is 64-bit. The third reduces the Windows release and edition to one small integer id. The first
 * two answer 0 when a system call they need fails.
 */
#include "Install/common/SystemChecks.h"

#include <vector>

int IsUserAdmin() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    DWORD size = 0;
    // The first call only reports the needed size. A size of 0 means the query failed, and the
    // probe then answers 0.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<BYTE> buf(size + 2);
    BOOL ok = size != 0 && GetTokenInformation(token, TokenGroups, buf.data(), size, &size);
    CloseHandle(token);
    if (!ok) return 0;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return 0;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
    int result = 0;
    // The group's attributes are not looked at: a deny-only Administrators
    // group (an administrator under user account control) counts.
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (EqualSid(groups->Groups[i].Sid, admins)) {
            result = 1;
            break;
        }
    }
    FreeSid(admins);
    return result;
}

int IsOs64Bit() {
    typedef void (*NativeInfoFn)(LPSYSTEM_INFO);
    HMODULE k32 = LoadLibraryW(u"kernel32.dll");
    if (!k32) return 0;
    // GetNativeSystemInfo is looked up at run time, so a kernel32 without it yields 0 and the
    // module still loads. It reports the machine's architecture, so a 32-bit process on 64-bit
    // Windows still gets 1.
    auto fn = reinterpret_cast<NativeInfoFn>(GetProcAddress(k32, "GetNativeSystemInfo"));
    int result = 0;
    if (fn) {
        SYSTEM_INFO si = {};
        fn(&si);
        result = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    }
    FreeLibrary(k32);
    return result;
}

int GetOsVersionId(UINT* id) {
    UINT dummy = 0;
    // A null id is redirected to a local, so callers can rely on the return value alone.
    if (!id) id = &dummy;
    *id = 0;
    OSVERSIONINFOEXW vi = {};
    vi.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    // The extended record is tried first. The fallback with the plain record size loses the
    // product type, so version 5.2 then maps to 8 and 6.0 stays at 0.
    bool extended = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&vi));
    if (!extended) {
        vi = {};
        vi.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&vi))) return 2;
    }
    if (vi.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // Without the extended record the product type reads as 0: not a
        // workstation.
        bool workstation = extended && vi.wProductType == VER_NT_WORKSTATION;
        DWORD major = vi.dwMajorVersion, minor = vi.dwMinorVersion;
        if (major == 5 && minor == 1) {
            *id = 7;
        } else if (major == 5 && minor == 2) {
            if (!extended) *id = 8;
            else if (workstation) *id = 14;
            else *id = GetSystemMetrics(SM_SERVERR2) ? 12 : 8;
        } else if (major == 6 && minor == 0) {
            if (extended) *id = workstation ? 9 : 10;
        } else if (major == 6 && minor == 1) {
            *id = workstation ? 11 : 13;
        } else if (major == 6 && minor == 2) {
            *id = workstation ? 15 : 16;
        } else if (major == 6 && minor == 3) {
            *id = workstation ? 17 : 18;
        } else if (major == 10 && minor == 0) {
            *id = workstation ? 19 : 20;
        }
    }
    // Reached only after a successful read, so the return-2 path writes no trace.
    OutputDebugStringW(u" ======= 系统ID =======");
    WCHAR line[256];
    wsprintfW(line, u" ==== 返回：%d ,  OS PlatformID：%d, OS MaxID：%d , OS MinID：%d =====", *id, vi.dwPlatformId,
              vi.dwMajorVersion, vi.dwMinorVersion);
    OutputDebugStringW(line);
    return 0;
}
