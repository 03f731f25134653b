#include "Install/common/FolderRemoval.h"

#include <string>
#include <vector>

#include "Install/common/Trace.h"

namespace {

using Steps = std::vector<std::u16string>;

// The longest path the routines handle; a longer one is refused, never cut.
constexpr size_t kMaxPath = 1023;

void TraceRefusal(const char16_t* what, const std::u16string& path) {
    Trace(std::u16string(u"Folder removal refused (") + what + u"): " + path);
}

// Splits "X:\a\b" into {"X:", "a", "b"}, each step as the file layer uses
// it: without its trailing dots and spaces ("Windows." is "Windows", "3 " is
// "3").  False for a path without a drive colon at its start, with a colon,
// wildcard or control character elsewhere, or with a step that is empty or
// made of dots and spaces only (".", "..", "...", ". .").  One trailing
// backslash names the same folder.
bool SplitSteps(const std::u16string& path, Steps& steps) {
    steps.clear();
    if (path.size() < 2 || path[1] != u':' || !((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return false;
    std::u16string rest = path.substr(2);
    for (char16_t& c : rest)
        if (c == u'/') c = u'\\';
    steps.push_back(path.substr(0, 2));
    if (rest == u"\\") return true;                    // the drive root
    if (rest.empty() || rest[0] != u'\\') return false;  // drive-relative ("C:" is the drive's current folder)
    rest.erase(0, 1);
    if (!rest.empty() && rest.back() == u'\\') rest.pop_back();
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find(u'\\', i);
        if (j == std::u16string::npos) j = rest.size();
        std::u16string step = rest.substr(i, j - i);
        if (step.find_first_of(u":*?\"<>|") != std::u16string::npos) return false;
        for (char16_t c : step)
            if (c < 0x20) return false;
        while (!step.empty() && (step.back() == u'.' || step.back() == u' ')) step.pop_back();
        if (step.empty()) return false;
        steps.push_back(step);
        i = j + 1;
    }
    return true;
}

bool SameStep(const std::u16string& a, const std::u16string& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// Whether `inner` equals `outer` or lies below it.
bool StartsWith(const Steps& inner, const Steps& outer) {
    if (inner.size() < outer.size()) return false;
    for (size_t i = 0; i < outer.size(); ++i)
        if (!SameStep(inner[i], outer[i])) return false;
    return true;
}

std::u16string Join(const Steps& steps) {
    std::u16string s = steps.empty() ? u"" : steps[0];
    if (steps.size() == 1) return s + u"\\";
    for (size_t i = 1; i < steps.size(); ++i) s += u"\\" + steps[i];
    return s;
}

void AddFolder(std::vector<Steps>& out, const std::u16string& path) {
    Steps s;
    if (!path.empty() && SplitSteps(path, s)) out.push_back(s);
}

std::u16string Folder(int csidl) {
    WCHAR buf[MAX_PATH];
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, buf))
               ? std::u16string(buf)
               : std::u16string();
}

std::u16string Env(const char16_t* name) {
    WCHAR buf[1024];
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? std::u16string(buf) : std::u16string();
}

// Every value of a "Shell Folders" key (the known folders as Explorer keeps them).
void AddShellFolders(std::vector<Steps>& out, HKEY root, const std::u16string& windowsDrive) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256], data[1024];
        DWORD cchName = 256, cbData = sizeof data - sizeof(WCHAR), type = 0;
        LONG r = RegEnumValueW(key, i, name, &cchName, nullptr, &type, reinterpret_cast<BYTE*>(data), &cbData);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[cbData / sizeof(WCHAR)] = 0;
        std::u16string value = data;
        AddFolder(out, value);
        // The same folder on the drive that holds Windows.
        if (value.size() > 2 && value[1] == u':' && !windowsDrive.empty()) AddFolder(out, windowsDrive + value.substr(1));
    }
    RegCloseKey(key);
}

// The system's folders that no removal may take, nor any folder holding one.
std::vector<Steps> ProtectedFolders() {
    std::vector<Steps> out;
    WCHAR buf[MAX_PATH];
    std::u16string windows, system;
    if (GetWindowsDirectoryW(buf, MAX_PATH)) windows = buf;
    if (GetSystemDirectoryW(buf, MAX_PATH)) system = buf;
    for (const std::u16string& f : {windows, system}) AddFolder(out, f);
    if (!windows.empty()) {
        for (const char16_t* sub : {u"\\SysWOW64", u"\\inf", u"\\Fonts", u"\\Temp", u"\\WinSxS", u"\\Boot",
                                    u"\\servicing", u"\\Installer", u"\\assembly", u"\\Microsoft.NET"})
            AddFolder(out, windows + sub);
    }
    if (!system.empty()) {
        for (const char16_t* sub : {u"\\spool\\drivers\\x64\\3", u"\\spool\\drivers\\W32X86\\3", u"\\spool\\prtprocs",
                                    u"\\spool\\PRINTERS", u"\\DriverStore\\FileRepository", u"\\drivers", u"\\config",
                                    u"\\catroot", u"\\catroot2", u"\\wbem", u"\\WindowsPowerShell", u"\\LogFiles"})
            AddFolder(out, system + sub);
    }
    for (const char16_t* env : {u"Windows x64", u"Windows NT x86"}) {
        DWORD needed = 0;
        if (GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(env), 1, reinterpret_cast<BYTE*>(buf), sizeof buf,
                                       &needed))
            AddFolder(out, std::u16string(buf) + u"\\3");
    }
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
        // Files every product shares.
        const std::u16string programs = Folder(csidl);
        if (!programs.empty()) AddFolder(out, programs + u"\\Common Files");
    }
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA, CSIDL_APPDATA,
                      CSIDL_LOCAL_APPDATA, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS})
        AddFolder(out, Folder(csidl));
    for (const char16_t* env : {u"USERPROFILE", u"PUBLIC", u"ALLUSERSPROFILE", u"ProgramData", u"ProgramFiles",
                                u"ProgramFiles(x86)", u"TEMP"})
        AddFolder(out, Env(env));
    const std::u16string windowsDrive = windows.size() >= 2 ? windows.substr(0, 1) : u"";
    AddShellFolders(out, HKEY_LOCAL_MACHINE, windowsDrive);
    AddShellFolders(out, HKEY_CURRENT_USER, windowsDrive);
    return out;
}

// Folders of every profile, relative to the profile.
const char16_t* const kProfileFolders[] = {
    u"AppData",  u"AppData\\Roaming", u"AppData\\Local", u"AppData\\LocalLow", u"Desktop", u"Documents",
    u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs", u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
};

// Whether `target` is (or holds) a profile folder of any user: the Users
// folder is the parent of the current user's profile.
bool IsProfileFolder(const Steps& target) {
    Steps profile;
    if (!SplitSteps(Env(u"USERPROFILE"), profile) || profile.size() < 2) return false;
    Steps users(profile.begin(), profile.end() - 1);
    if (!StartsWith(target, users)) return StartsWith(users, target);  // holds the Users folder
    if (target.size() <= users.size() + 1) return true;                  // the Users folder or a profile
    Steps userProfile(target.begin(), target.begin() + static_cast<long>(users.size()) + 1);
    for (const char16_t* rel : kProfileFolders) {
        Steps folder = userProfile, relSteps;
        if (!SplitSteps(std::u16string(u"C:\\") + rel, relSteps)) continue;
        folder.insert(folder.end(), relSteps.begin() + 1, relSteps.end());
        if (StartsWith(folder, target)) return true;
    }
    return false;
}

// The guard, with the target's steps when it passes.
bool Check(const WCHAR* path, const WCHAR* base, Steps& target) {
    const std::u16string p = path ? path : u"", b = base ? base : u"";
    if (p.size() > kMaxPath) {
        TraceRefusal(u"path too long", p);
        return false;
    }
    Steps baseSteps;
    if (!SplitSteps(p, target)) {
        TraceRefusal(u"not a plain absolute path", p);
        return false;
    }
    if (!SplitSteps(b, baseSteps)) {
        TraceRefusal(u"base not a plain absolute path", b);
        return false;
    }
    if (target.size() <= baseSteps.size() || !StartsWith(target, baseSteps)) {
        TraceRefusal(u"not below its base", p);
        return false;
    }
    for (const Steps& f : ProtectedFolders()) {
        if (StartsWith(f, target)) {
            TraceRefusal(u"system folder", p);
            return false;
        }
    }
    if (IsProfileFolder(target)) {
        TraceRefusal(u"profile folder", p);
        return false;
    }
    return true;
}

bool IsReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes a link itself: a folder link through RemoveDirectoryW, a file link
// as a file.
void RemoveLink(const std::u16string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
    else DeleteFileW(path.c_str());
}

// Deletes the contents of an already checked folder, depth first, then the
// folder itself.
void DeleteTree(const std::u16string& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name = fd.cFileName;
            if (name == u"." || name == u"..") continue;
            const std::u16string child = folder + u"\\" + name;
            if (child.size() > kMaxPath) {
                TraceRefusal(u"path too long", child);
                continue;
            }
            if (IsReparsePoint(fd.dwFileAttributes)) {
                RemoveLink(child, fd.dwFileAttributes);
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteTree(child);
            } else if (!DeleteFileW(child.c_str())) {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    if (!RemoveDirectoryW(folder.c_str())) {
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!RemoveDirectoryW(folder.c_str())) DeleteFileW(folder.c_str());
    }
}

// Whether a folder holds nothing (besides "." and "..").
bool IsEmptyFolder(const std::u16string& folder) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || IsReparsePoint(attributes))
        return false;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        const std::u16string name = fd.cFileName;
        if (name != u"." && name != u"..") empty = false;
    } while (empty && FindNextFileW(find, &fd));
    FindClose(find);
    return empty;
}

}  // namespace

bool IsSafeRemovalTarget(const WCHAR* path, const WCHAR* base) {
    Steps target;
    return Check(path, base, target);
}

int DeleteFolderTree(const WCHAR* path, const WCHAR* base) {
    Steps target;
    if (!Check(path, base, target)) return path && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? 2 : 0;
    const std::u16string folder = Join(target);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A dangling link is still removed.
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW(folder.c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return 2;
        FindClose(find);
        if (IsReparsePoint(fd.dwFileAttributes)) RemoveLink(folder, fd.dwFileAttributes);
        return 0;
    }
    if (IsReparsePoint(attributes)) {
        RemoveLink(folder, attributes);
        return 0;
    }
    DeleteTree(folder);
    return 0;
}

int RemoveEmptyFolder(const WCHAR* path, const WCHAR* base) {
    if (!path || !*path) return 3;
    const std::u16string p = path;
    if (p.find(u':') != std::u16string::npos && p.rfind(u':') == p.size() - 1) return 0;  // a bare drive
    Steps target, baseSteps;
    if (!Check(path, base, target)) return 0;
    SplitSteps(base, baseSteps);
    // Walk up while the folder lies strictly below the base; each folder is
    // checked again, for the protected folders between target and base.
    for (Steps current = target; current.size() > baseSteps.size(); current.pop_back()) {
        const std::u16string folder = Join(current);
        Steps checked;
        if (!IsEmptyFolder(folder) || !Check(folder.c_str(), base, checked)) continue;
        RemoveDirectoryW(folder.c_str());
    }
    return 0;
}
