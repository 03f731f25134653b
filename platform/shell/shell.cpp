#include "shell.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"

namespace winsim {
namespace {

struct FolderRule {
    bool fail = false;
    HRESULT hr = S_OK;
    std::u16string path;
};

std::mutex g_mutex;
std::map<int, FolderRule> g_rules;

bool MachineFolder(int csidl, std::u16string& out) {
    switch (csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: out = KnownFolder_UserProfile() + u"\\Desktop"; return true;
        case CSIDL_PERSONAL: out = KnownFolder_Documents(); return true;
        case CSIDL_APPDATA: out = KnownFolder_AppData(); return true;
        case CSIDL_LOCAL_APPDATA: out = KnownFolder_LocalAppData(); return true;
        case CSIDL_WINDOWS: out = KnownFolder_Windows(); return true;
        case CSIDL_SYSTEM: out = KnownFolder_System(); return true;
        case CSIDL_PROGRAM_FILES: out = KnownFolder_ProgramFiles(); return true;
        case CSIDL_PROGRAM_FILESX86: out = KnownFolder_ProgramFilesX86(); return true;
        case CSIDL_COMMON_APPDATA: out = KnownFolder_ProgramData(); return true;
        case CSIDL_COMMON_DOCUMENTS: out = KnownFolder_Public() + u"\\Documents"; return true;
        default: return false;
    }
}

}  // namespace

void Shell_SetFolderFailure(int csidl, HRESULT hr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    FolderRule& r = g_rules[csidl & ~CSIDL_FLAG_MASK];
    r.fail = true;
    r.hr = hr;
}

void Shell_SetFolderPath(int csidl, const std::u16string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    FolderRule& r = g_rules[csidl & ~CSIDL_FLAG_MASK];
    r.fail = false;
    r.path = path;
}

void Shell_ResetFolders() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_rules.clear();
}

}  // namespace winsim

using namespace winsim;

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
    if (!pszPath) return E_INVALIDARG;
    pszPath[0] = 0;
    const int folder = csidl & ~CSIDL_FLAG_MASK;
    std::u16string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_rules.find(folder);
        if (it != g_rules.end() && it->second.fail) return it->second.hr;
        if (it != g_rules.end() && !it->second.path.empty()) path = it->second.path;
    }
    if (path.empty() && !MachineFolder(folder, path)) return E_INVALIDARG;
    if (path.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

    if (!(csidl & CSIDL_FLAG_DONT_VERIFY)) {
        std::string host;
        DWORD err = 0;
        if (!MapPath(path, host, &err)) return HRESULT_FROM_WIN32(err);
        std::error_code ec;
        if (!std::filesystem::is_directory(host, ec)) {
            if (!(csidl & CSIDL_FLAG_CREATE)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            std::filesystem::create_directories(host, ec);
            if (ec || !std::filesystem::is_directory(host, ec)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
    }
    wcscpy_s16(pszPath, MAX_PATH, path.c_str());
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
    HRESULT hr = SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, pszPath);
    if (FAILED(hr)) {
        SetLastError(static_cast<DWORD>(hr) & 0xFFFF);
        return FALSE;
    }
    return TRUE;
}

namespace {
// shell32.dll answers run-time binding of its folder functions.
const bool g_shell32Registered = [] {
    winsim::Module_RegisterBuiltin(u"shell32.dll",
                                   {{"SHGetFolderPathW", reinterpret_cast<FARPROC>(&SHGetFolderPathW)},
                                    {"SHGetSpecialFolderPathW", reinterpret_cast<FARPROC>(&SHGetSpecialFolderPathW)}});
    return true;
}();
}  // namespace
