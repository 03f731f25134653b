#include "Install/removal/Processes.h"

#include <vector>

namespace {

// Every process identifier the system lists: the buffer grows until the list
// fits, so that no running program is missed however many run.
bool ListProcesses(std::vector<DWORD>& ids) {
    ids.assign(256, 0);
    for (;;) {
        DWORD bytes = 0;
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!EnumProcesses(ids.data(), capacity, &bytes)) return false;
        if (bytes < capacity) {
            ids.resize(bytes / sizeof(DWORD));
            return true;
        }
        ids.assign(ids.size() * 2, 0);
    }
}

// Whether the process's main module has the base name `programName`.
bool HasBaseName(DWORD id, const WCHAR* programName) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (!process) return false;
    bool match = false;
    HMODULE module = nullptr;
    DWORD needed = 0;
    WCHAR name[1024];
    if (EnumProcessModules(process, &module, sizeof module, &needed) &&
        GetModuleBaseNameW(process, module, name, 1024) > 0)
        match = lstrcmpiW(name, programName) == 0;
    CloseHandle(process);
    return match;
}

// The identifier of the first process of that name, or 0.
DWORD FindProcess(const WCHAR* programName, bool* listed) {
    std::vector<DWORD> ids;
    *listed = ListProcesses(ids);
    if (!*listed || !programName) return 0;
    for (DWORD id : ids)
        if (id != 0 && HasBaseName(id, programName)) return id;
    return 0;
}

}  // namespace

void KillProcessByName(const WCHAR* programName) {
    bool listed = false;
    DWORD id = FindProcess(programName, &listed);
    if (!id) return;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_VM_READ, FALSE, id);
    if (!process) return;
    TerminateProcess(process, 0);
    CloseHandle(process);
}

int IsProcessRunning(const WCHAR* programName) {
    bool listed = false;
    return FindProcess(programName, &listed) ? 0 : 3;
}

void RebootSystem() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    // Programs that still answer are asked to close and keep their unsaved work.
    ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, 0);
}
