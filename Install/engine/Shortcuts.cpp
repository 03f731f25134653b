#include "Install/engine/Shortcuts.h"

#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallPaths.h"
#include "Install/engine/InstallRecord.h"
#include "Install/engine/RecordIdentity.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"
#include "platform/mfc/afxwin.h"

namespace {

// A Start-menu folder or link claimed before it is made, a link with
// `identity`, that of the bytes it will hold: false when the record cannot
// be written (the failure noted; it is not made then).
bool ClaimForShortcuts(const char16_t* kind, const std::u16string& path, const std::u16string& identity = {}) {
    if (kind == std::u16string_view(u"folder") ? InstallRecord_Folder(path) : InstallRecord_FileAs(path, identity))
        return true;
    InstallFailure_Note(u"install record: claim " + path, GetLastError());
    return false;
}

std::u16string Text(const WCHAR* path) {
    WCHAR buf[1024] = {};
    GetConfigText(path, buf, 1024);
    return buf;
}

// Link names and descriptions: the setup's strings (the language library
// once loaded, else the program's own table) with the headline put in.
std::u16string String(int id) {
    WCHAR buf[1024] = {};
    LoadResString(static_cast<UINT>(id), buf);
    return buf;
}

std::u16string FileName(const std::u16string& path) { return path.substr(path.find_last_of(u'\\') + 1); }

// The name of a file as the file system reports it, or "" when it is missing.
std::u16string FoundName(const std::u16string& path) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(path.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return u"";
    FindClose(find);
    return fd.cFileName;
}

void EnsureFolder(const std::u16string& folder) {
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    if (InstallFailed() || !ClaimForShortcuts(u"folder", folder)) return;  // claimed before it is made
    if (!CreateDirectoryW(folder.c_str(), nullptr)) InstallFailure_Note(u"make folder " + folder, GetLastError());
    else if (!InstallRecord_Made()) InstallFailure_Note(u"install record: made " + folder, GetLastError());
}

struct Link {
    std::u16string target;
    std::u16string arguments;
    std::u16string description;
    std::u16string workingDirectory;
    int showCommand = -1;  // -1: not set
};

// The bytes the link's file will hold: the link saved to a stream on memory.
HRESULT LinkBytes(IShellLinkW* link, std::string& bytes) {
    IPersistStream* persist = nullptr;
    HRESULT hr = link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    if (FAILED(hr)) return hr;
    IStream* stream = nullptr;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (SUCCEEDED(hr)) hr = persist->Save(stream, FALSE);
    STATSTG stat{};
    HGLOBAL block = nullptr;
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream, &block);
    if (SUCCEEDED(hr) && stat.cbSize.QuadPart) {
        if (const void* p = GlobalLock(block)) {
            bytes.assign(static_cast<const char*>(p), static_cast<size_t>(stat.cbSize.QuadPart));
            GlobalUnlock(block);
        } else {
            hr = E_OUTOFMEMORY;
        }
    }
    if (stream) stream->Release();
    persist->Release();
    return hr;
}

// Makes and saves one link.  False when the link object or its persist
// interface cannot be had; a failing save is `*saved` false.
bool SaveLink(const std::u16string& path, const Link& l, bool* saved = nullptr) {
    if (saved) *saved = false;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    link->SetPath(CollapseSeparators(l.target).c_str());
    if (!l.arguments.empty()) link->SetArguments(l.arguments.c_str());
    if (!l.description.empty()) link->SetDescription(l.description.c_str());
    if (!l.workingDirectory.empty()) link->SetWorkingDirectory(l.workingDirectory.c_str());
    if (l.showCommand >= 0) link->SetShowCmd(l.showCommand);
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        link->Release();
        return false;
    }
    // The link's bytes are made first, in memory, so that its claim carries
    // what the link will show once saved; a save that fails there is a
    // failing save, and claims nothing.
    std::string bytes;
    HRESULT hr = LinkBytes(link, bytes);
    const bool claimed = FAILED(hr) || ClaimForShortcuts(u"file", path, record::BytesIdentity(bytes));
    if (!claimed) {
        file->Release();
        link->Release();
        return false;
    }
    if (SUCCEEDED(hr)) hr = file->Save(path.c_str(), TRUE);
    if (saved) *saved = SUCCEEDED(hr);
    if (SUCCEEDED(hr) && !InstallRecord_Made()) InstallFailure_Note(u"install record: made " + path, GetLastError());
    file->Release();
    link->Release();
    return true;
}

}  // namespace

// The all-users Programs folder from the registry, moved to the drive that
// holds Windows when Windows does not sit in the root of drive C.

int CreateStartMenuShortcuts(const WCHAR* modelName, const WCHAR* programFiles, const WCHAR* languageKey) {
    const std::u16string model = modelName ? modelName : u"", language = languageKey ? languageKey : u"";
    // The folder steps as the install made them; a refused list makes no
    // Start-menu folder and no link.
    std::vector<std::u16string> dirs;
    std::u16string uninstallFolder;
    if (!GetInstallFolderSteps(dirs) || !GetUninstallerFolderName(uninstallFolder)) return 3;
    std::vector<ConfigEntry> models;
    const std::u16string menuName = dirs[0];
    const std::u16string uninstaller = ReplaceSystemBit(Text(u"/SERTUP_INFO/CreateFolder/uisexe"));
    const std::u16string wifiTool = ReplaceSystemBit(Text(u"/SERTUP_INFO/CreateFolder/wifiexe"));
    const std::u16string callInfo = Text(u"/SERTUP_INFO/CALLWIFI/CallInfo");
    const std::u16string pushScan = Text(u"/SERTUP_INFO/CreateFolder/pushexe");
    const std::u16string scanApp = Text(u"/SERTUP_INFO/CreateFolder/appexe");
    GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
    WCHAR helpFile[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/PRTCHMFILE/source_chm", language.c_str(), helpFile, 1024);

    WCHAR buf[MAX_PATH] = {};
    DWORD needed = 0;
    std::u16string driverFolder;
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(buf), sizeof buf, &needed))
        driverFolder = buf;
    const std::u16string setupFolder = GetProgramFolder();
    std::u16string system, windows;
    if (GetSystemDirectoryW(buf, MAX_PATH)) system = buf;
    if (GetWindowsDirectoryW(buf, MAX_PATH)) windows = buf;
    CoInitialize(nullptr);

    std::u16string programs;
    if (!GetAllUsersProgramsFolder(windows, programs)) return 3;
    const std::u16string menuTop = programs + u"\\" + menuName, menu = menuTop + u"\\" + model;
    auto ensureMenu = [&] {
        EnsureFolder(menuTop);
        EnsureFolder(menu);
    };
    // The package's folders below Program Files, made when missing.
    std::u16string chain = std::u16string(programFiles ? programFiles : u"") + u"\\";
    auto ensureChain = [&] {
        std::u16string folder = std::u16string(programFiles ? programFiles : u"") + u"\\";
        for (const std::u16string& d : dirs) {
            folder += d;
            EnsureFolder(folder);
            SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
            folder += u"\\";
        }
    };
    for (const std::u16string& d : dirs) chain += d + u"\\";

    // Help file of the language, or the printer-driver folder without one.
    ensureMenu();
    Link help;
    const std::u16string helpName = helpFile[0] ? FoundName(setupFolder + u"\\" + helpFile) : u"";
    help.target = helpName.empty() ? driverFolder : driverFolder + u"\\3\\" + helpName;
    help.description = String(210);
    help.showCommand = SW_SHOW;
    if (!SaveLink(menu + String(209), help)) return 3;

    // The uninstaller below the system folder, started in uninstall mode.
    ensureMenu();
    Link uninstall;
    uninstall.target = system;
    for (const std::u16string& d : dirs) uninstall.target += u"\\" + d;
    uninstall.target += u"\\" + uninstallFolder + u"\\";
    const std::u16string uninstallerName = uninstaller.empty() ? u"" : FoundName(setupFolder + u"\\" + uninstaller);
    if (!uninstallerName.empty()) {
        uninstall.target += uninstallerName;
        uninstall.arguments = u"-uninstall";
    }
    uninstall.description = String(212);
    uninstall.showCommand = SW_SHOW;
    if (!SaveLink(menu + String(211), uninstall)) return 3;

    // The wireless tool, for a model of a wireless-capable type.
    for (const ConfigEntry& m : models) {
        const std::u16string type = m.szAttr;
        if (model != m.szText || (type != u"3" && type != u"4")) continue;
        ensureMenu();
        ensureChain();
        Link wifi;
        wifi.target = chain + wifiTool;
        if (!callInfo.empty()) wifi.arguments = u" \"" + callInfo + u"\" \"" + language + u"\"";
        wifi.showCommand = SW_SHOW;
        if (!SaveLink(menu + String(173), wifi)) return 3;
    }

    // Push-scan settings and the scan application.
    if (pushScan.empty()) return 3;
    ensureChain();
    Link push;
    push.target = chain + pushScan;
    push.description = String(241);
    if (!SaveLink(menu + String(240), push)) return 3;

    if (scanApp.empty()) return 3;
    Link scan;
    scan.target = chain + scanApp;
    scan.arguments = u"\"" + model + u"\"";
    scan.description = String(242);
    if (!SaveLink(menu + u"\\" + String(243) + u".lnk", scan)) return 3;
    return 0;
}

bool CreateDesktopShortcut(const WCHAR* linkName, const WCHAR* programFolder, const WCHAR* modelName) {
    if (FAILED(CoInitialize(nullptr))) return false;
    const std::u16string model = modelName ? modelName : u"", folder = programFolder ? programFolder : u"";
    const std::u16string program = FileName(Text(u"/SERTUP_INFO/CreateFolder/appexe"));
    bool saved = false;
    IMalloc* malloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&malloc))) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        WCHAR desktop[MAX_PATH] = {};
        if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl))) {
            if (SHGetPathFromIDListW(pidl, desktop)) {
                Link scan;
                scan.target = folder + program;
                scan.arguments = u"\"" + model + u"\"";
                scan.workingDirectory = folder;
                const std::u16string path =
                    std::u16string(desktop) + u"\\" + (linkName ? linkName : u"") + u" " + model + u".lnk";
                SaveLink(path, scan, &saved);
            }
            malloc->Free(pidl);
        }
        malloc->Release();
    }
    CoUninitialize();
    return saved;
}
