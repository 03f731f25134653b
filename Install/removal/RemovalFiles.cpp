// The file and folder side of a full removal.
#include "Install/removal/RemovalFiles.h"

#include <string>
#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/common/ConfigPaths.h"
#include "Install/engine/InstallPaths.h"
#include "Install/common/FolderRemoval.h"
#include "Install/common/SpoolerService.h"
#include "Install/engine/InstallRecord.h"
#include "Install/removal/RemovalText.h"
#include "Install/engine/TwainFiles.h"

using removal::Trace;

namespace {

// Paths of TWAIN files, program files, the Start-menu folder, install and
// profile folders.
constexpr size_t kFolderPathMax = 511;
// Paths of component files.
constexpr size_t kComponentPathMax = 1023;
// The INF folder and the INF files found in it.
constexpr size_t kInfPathMax = 259;

// Returns "" when GetWindowsDirectoryW fails, and callers treat an empty result as a base to skip.
std::u16string WindowsFolder() {
    WCHAR buf[MAX_PATH] = {};
    return GetWindowsDirectoryW(buf, MAX_PATH) ? std::u16string(buf) : std::u16string();
}

// The part of a package path after its last backslash.
std::u16string SourceFileName(const std::u16string& text) {
    // Splits on either slash kind, so "sub\\x/abc.dll" gives "abc.dll". A text with no slash comes
    // back whole, and one ending in a slash gives "", which every caller here skips.
    const size_t slash = text.find_last_of(u"\\/");
    return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

// True only for an existing path that is not a directory; a missing path and a folder both give
// false.
bool IsFile(const std::u16string& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A configured file name is deleted only when the install record lists the
// file: another maker's file of the same name stays.  (The full removal
// does not start without a record.)
bool RecordedFile(const std::u16string& path) {
    // Without a record, every configured path counts as the package's. With a record, only a path
    // the record owns passes.
    if (!InstallRecord_Present() || InstallRecord_Owns(path)) return true;
    Trace(u"removal: file not placed by the install, kept: " + path);
    // Only a file that really exists is written to the record as kept, so the kept list names
    // nothing that was absent.
    if (IsFile(path)) InstallRecord_Kept(u"file " + path);
    return false;
}

// Deletes the files of every group of the list below the Windows base;
// `afterFile`/`afterGroup` pause in milliseconds, `traced` writes the traces
// of the scanner files.
void DeleteGroupFiles(const std::u16string& list, DWORD afterFile, DWORD afterGroup, bool traced) {
    // Each group names a folder below the Windows base and carries an ID attribute. Its files are
    // the COPYFILES sourcefile nodes with that same attribute, each cut to its bare name and
    // joined to the folder. A group with no attribute, or whose folder cannot be joined within
    // kComponentPathMax + 1, gets no sources, so only its group pause runs.
    const std::u16string windowsBase = GetWindowsBase();
    std::vector<ConfigEntry> groups;
    GetConfigNodeList(list.c_str(), "ID", groups);
    for (const ConfigEntry& group : groups) {
        std::u16string folder;
        std::vector<ConfigEntry> sources;
        if (group.szAttr[0] && JoinConfigPath(windowsBase, group.szText, folder, kComponentPathMax + 1))
            GetConfigNodesWithAttr(u"SERTUP_INFO/COPYFILES/sourcefile", group.szAttr, sources);
        for (const ConfigEntry& s : sources) {
            std::u16string path;
            const std::u16string name = SourceFileName(s.szText);
            if (!name.empty() && JoinConfigPath(folder, name, path, kComponentPathMax + 1) && RecordedFile(path)) {
                // The claim is marked before DeleteFileW, and the record is rewritten only when
                // the file really went.
                if (InstallRecord_Deleting(u"file", path) && DeleteFileW(path.c_str())) InstallRecord_Rewrite();
                if (traced) {
                    Trace(u"pause wia services for delete");
                    Trace(path);
                }
            }
            // The per-file pause runs for every source, including ones skipped as unrecorded or
            // unjoinable.
            if (afterFile) Sleep(afterFile);
        }
        if (afterGroup) Sleep(afterGroup);
    }
}

// The list path is the COPYFILES node, then the style node the configuration reports, then the
// leaf, so the same leaf can read a different list for each style.
std::u16string ComponentList(const char16_t* leaf) {
    return std::u16string(u"SERTUP_INFO/COPYFILES") + GetCopyFilesStyleNode() + leaf;
}

// The application-data file named by the configuration text at `path`.
int DeleteDataFile(const char16_t* step, const char16_t* path) {
    // Returns 1 only when the named file exists below the roaming application-data folder and
    // DeleteFileW succeeds. It returns 0 for an empty configuration text, no folder, a name that
    // cannot be joined, or no such file.
    Trace(std::u16string(u"removal step ") + step);
    const std::u16string name = removal::ConfigText(path, 1023);
    if (name.empty()) return 0;
    WCHAR appData[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE)) return 0;
    std::u16string file;
    if (!JoinConfigPath(appData, name, file, 1024) || !IsFile(file)) return 0;
    // The attributes are reset first so that a read-only copy can still be deleted.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(file.c_str()) ? 1 : 0;
}

// The install folder's first step; "" when any step is not one plain folder
// name (traced), so that nothing built on the steps is removed.
std::u16string FirstPlainStep() {
    // Only the top step is returned, with a leading backslash: steps "A" and "B" give "\\A".
    // Callers build on the top step so that the whole tree below it is covered.
    std::vector<std::u16string> steps;
    if (!GetInstallFolderSteps(steps)) return {};
    return u"\\" + steps.front();
}

}  // namespace

// joined is cleared first, so a refusal leaves the caller nothing to build on. Steps "A" and "B"
// give "\\A\\B"; a joined path over 511 characters is refused.
bool JoinInstallFolderSteps(std::u16string& joined) {
    joined.clear();
    std::u16string all;
    std::vector<std::u16string> steps;
    PathRefusal refusal;
    if (!GetInstallFolderSteps(steps, &refusal)) {
        Trace(u"removal: install folder step refused, its folder removals skipped: \"" + refusal.text + u"\"");
        return false;
    }
    for (const std::u16string& step : steps) all += u"\\" + step;
    if (all.size() > kFolderPathMax) {
        Trace(u"removal: install folder path too long, its folder removals skipped");
        return false;
    }
    joined = all;
    return true;
}

// Trailing backslashes are trimmed, so "C:\\X\\" and "C:\\X" give the same target. A null or empty
// base does nothing. RemoveProductFolder is bounded by the base, and whatever stays in the target
// that is not the install's is then noted in the record.
void RemoveInstallFolderBelow(const WCHAR* base) {
    std::u16string b = base ? base : u"", joined;
    while (!b.empty() && b.back() == u'\\') b.pop_back();
    if (b.empty() || !JoinInstallFolderSteps(joined) || joined.empty()) return;
    const std::u16string target = b + joined;
    if (target.size() > kFolderPathMax) {
        Trace(u"removal: install folder path too long below " + b);
        return;
    }
    RemoveProductFolder(target, b);
    InstallRecord_NoteOthersIn(target);
}

// Each STOREXP item is a path text joined below the printer-driver folder. Items that are empty,
// over 511 characters or refused by JoinConfigPath are skipped.
void RemoveStoreItems(const WCHAR* driverFolder) {
    std::u16string folder = driverFolder ? driverFolder : u"";
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    if (folder.empty()) return;
    std::vector<ConfigEntry> items;
    GetConfigPathList(u"/SERTUP_INFO/STOREXP/Store_Info", "ID", items);
    for (const ConfigEntry& item : items) {
        const std::u16string text = item.szText;
        std::u16string target;
        if (text.empty() || text.size() > kFolderPathMax || !JoinConfigPath(folder, text, target, kFolderPathMax + 1))
            continue;
        // Strictly below the driver folder, and never its version folder.
        std::u16string version;
        // The "3" subfolder is compared case-insensitively and after trimming trailing
        // backslashes, so "3\\" is refused as well.
        JoinConfigPath(folder, u"3", version, 1024);
        std::u16string t = target;
        while (!t.empty() && t.back() == u'\\') t.pop_back();
        if (lstrcmpiW(t.c_str(), version.c_str()) == 0) {
            Trace(u"removal: store item refused (the driver version folder): " + text);
            continue;
        }
        // Without a record, the item goes as a tree bounded by the driver folder, whether it is a
        // file or a folder.
        if (!InstallRecord_Present()) {
            DeleteFolderTree(t.c_str(), folder.c_str());
            continue;
        }
        // Another maker's file or folder of the same name is not the package's.
        if (!InstallRecord_Owns(t)) {
            Trace(u"removal: store item not placed by the install, kept: " + text);
            continue;
        }
        // A recorded file has its claim marked, its attributes reset, and is deleted; the record
        // is rewritten only on success.
        if (IsFile(t)) {
            if (!InstallRecord_Deleting(u"file", t)) continue;
            SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (DeleteFileW(t.c_str())) InstallRecord_Rewrite();
            continue;
        }
        // A folder goes only through what the record proves in it: a
        // person's or another program's file put there stays, named, and so
        // does every folder above it.
        RemoveProductFolder(t, folder);
        InstallRecord_NoteOthersIn(t);
    }
}

// Reads the Common component list with no pauses and with the scanner traces.
void DeleteComponentFiles() { DeleteGroupFiles(ComponentList(u"/Common"), 0, 0, true); }

// Every TWAIN file name is looked for in every destination folder, so two destinations and three
// files give six candidate paths. Only existing, recorded files are deleted.
void DeleteTwainFiles() {
    const std::u16string windowsBase = GetWindowsBase();
    std::vector<ConfigEntry> destinations, files;
    GetConfigNodeList(u"SERTUP_INFO/TwainFile/DstName", "", destinations);
    GetConfigNodeList(u"SERTUP_INFO/TwainFile/sourcefile", "", files);
    for (const ConfigEntry& d : destinations) {
        std::u16string folder;
        if (!TwainFolder(windowsBase, d.szText, folder, kFolderPathMax + 1)) continue;
        for (const ConfigEntry& f : files) {
            // The file's name after the destination folder, as the copy put
            // it there.
            const std::u16string name = SourceFileName(ReplaceSystemBit(f.szText));
            std::u16string checked;
            // A JoinConfigPath call with an empty base only vets the name. Its result is not used,
            // and a refused name is skipped.
            if (name.empty() || !JoinConfigPath(u"", name, checked, kFolderPathMax + 1)) continue;
            // The name is appended to the folder exactly as TwainFolder returned it.
            const std::u16string path = folder + name;
            if (path.size() > kFolderPathMax || !IsFile(path) || !RecordedFile(path)) continue;
            if (InstallRecord_Deleting(u"file", path) && DeleteFileW(path.c_str())) InstallRecord_Rewrite();
            Trace(path);
        }
    }
}

// The destination list node gets the build's list step appended, so each build reads its own
// destinations. A group without an ID attribute is skipped, and each existing, recorded file is
// followed by a 100 ms pause.
void DeleteProgramFiles() {
    WCHAR programFiles[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) return;
    const std::u16string dstPath = std::u16string(u"/SERTUP_INFO/Program/Dst") + CurrentBuild().listStep;
    std::vector<ConfigEntry> groups;
    GetConfigNodeList(dstPath.c_str(), "ID", groups);
    for (const ConfigEntry& group : groups) {
        std::u16string folder;
        std::vector<ConfigEntry> sources;
        if (!group.szAttr[0] || !JoinConfigPath(programFiles, group.szText, folder, kFolderPathMax + 1)) continue;
        GetConfigNodesWithAttr(u"/SERTUP_INFO/Program/sourcefile", group.szAttr, sources);
        for (const ConfigEntry& s : sources) {
            Trace(u"files to delete is checking...");
            std::u16string path;
            const std::u16string name = SourceFileName(ReplaceSystemBit(s.szText));
            if (name.empty() || !JoinConfigPath(folder, name, path, kFolderPathMax + 1)) continue;
            Trace(folder);
            if (!IsFile(path) || !RecordedFile(path)) continue;
            Trace(u"files is Deleting...");
            if (InstallRecord_Deleting(u"file", path) && DeleteFileW(path.c_str())) InstallRecord_Rewrite();
            Sleep(100);
        }
    }
}

// Both data-file steps share DeleteDataFile and differ only in the trace name and the
// configuration path.
int DeleteUiDataFile() { return DeleteDataFile(u"DeleteUiDataFile", u"/SERTUP_INFO/CreateFolder/uidat"); }

int DeleteFaxDataFile() { return DeleteDataFile(u"DeleteFaxDataFile", u"/SERTUP_INFO/CreateFolder/faxdat"); }

// Always returns 1. The all-users Programs folder is copied into programsFolder, terminator
// included and up to 512 characters, before the install steps are checked, so the caller gets it
// even when nothing is removed.
int DeleteStartMenuFolder(const WCHAR* model, WCHAR* programsFolder) {
    const std::u16string windows = WindowsFolder();
    const std::u16string first = FirstPlainStep();
    std::u16string programs;
    if (windows.empty() || !GetAllUsersProgramsFolder(windows, programs) || programs.size() > kFolderPathMax) return 1;
    if (programsFolder) std::char_traits<char16_t>::copy(programsFolder, programs.c_str(), programs.size() + 1);
    if (first.empty()) return 1;
    const std::u16string m = model ? model : u"";
    // The model must form one plain step after a backslash; otherwise the folder is refused and
    // traced.
    if (!removal::IsPlainStep(u"\\" + m)) {
        Trace(u"removal: Start-menu folder refused: " + first + u"\\" + m);
        return 1;
    }
    // The target is Programs + top step + "\\" + model, and it is bounded by Programs + top step,
    // so the vendor folder itself is not removed here.
    const std::u16string base = programs + first, target = base + u"\\" + m;
    if (target.size() > kFolderPathMax) return 1;
    // With a record, the folder goes only through what the record proves in
    // it: a person's file put there stays, and so does the folder.
    if (!InstallRecord_Present()) {
        DeleteFolderTree(target.c_str(), base.c_str());
    } else {
        RemoveProductFolder(target, base);
        InstallRecord_NoteOthersIn(target);
    }
    return 1;
}

// Checks the top install step below three bases: the given Programs folder, Windows and the system
// folder. Only an existing, empty folder that IsSafeRemovalTarget accepts within its base is
// removed, and RemoveDirectoryW removes nothing with content.
void RemoveInstallFolders(const WCHAR* programsFolder) {
    const std::u16string first = FirstPlainStep();
    if (first.empty()) return;
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // A Programs folder never found is not looked at.
    for (const std::u16string& base : {std::u16string(programsFolder ? programsFolder : u""), WindowsFolder(),
                                       std::u16string(system)}) {
        if (base.empty()) continue;
        const std::u16string folder = base + first;
        if (folder.size() > kFolderPathMax || !PathFileExistsW(folder.c_str()) ||
            !PathIsDirectoryEmptyW(folder.c_str()) || !IsSafeRemovalTarget(folder.c_str(), base.c_str()))
            continue;
        // An empty folder that was there before the install stays.
        if (InstallRecord_Present() && !InstallRecord_Owns(folder)) continue;
        if (InstallRecord_Deleting(u"folder", folder) && RemoveDirectoryW(folder.c_str())) InstallRecord_Rewrite();
    }
}

// Returns 0 also when the install steps are refused. It returns 3 only when the ProfileList key
// cannot be opened; the key is opened just as a presence check. Each roaming folder bounds its own
// target.
int RemoveProfileFolders() {
    std::u16string joined;
    if (!JoinInstallFolderSteps(joined) || joined.empty()) return 0;
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0, KEY_READ,
                      &list) != ERROR_SUCCESS)
        return 3;
    RegCloseKey(list);
    for (const std::u16string& roaming : ProfileRoamingFolders()) {
        const std::u16string target = roaming + joined;
        if (target.size() > kFolderPathMax) continue;
        RemoveProductFolder(target, roaming);
    }
    return 0;
}

// An oem*.inf copy is the package's when its value under the Print_INF section, keyed by the
// model, equals infLine exactly. An empty value or an empty model never matches.
int RemoveOemInfFiles(const WCHAR* model, const WCHAR* infLine) {
    const std::u16string section = removal::ConfigText(u"/SERTUP_INFO/manufacturer/Print_INF", 259);
    const std::u16string key = model ? model : u"", expected = infLine ? infLine : u"";
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // Only Windows 2000 (version 5.0) takes the direct file deletion path; later systems go
    // through SetupUninstallOEMInfW.
    const bool windows2000 = GetVersionExW(&version) && version.dwMajorVersion == 5 && version.dwMinorVersion == 0;
    const std::u16string infFolder = WindowsFolder() + u"\\inf";
    if (infFolder.size() > kInfPathMax) return 3;
    // The folder is listed first: removing a copy must not disturb the walk.
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((infFolder + u"\\oem*.inf").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return 3;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);

    HMODULE setupapi = nullptr;
    for (const std::u16string& name : names) {
        const std::u16string path = infFolder + u"\\" + name;
        if (path.size() > kInfPathMax) continue;
        WCHAR value[260] = {};
        GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", value, 260, path.c_str());
        const bool same = expected == value;
        Trace(u"---inf型号信息--- " + std::u16string(value) + u"=====" + expected);
        Trace(std::u16string(u"====是否目标inf：") + (same ? u"0" : u"1") + u" ");
        if (!same || !value[0] || key.empty()) continue;
        // Another product's INF that names the model alike stays.
        if (!InstallRecord_MayRemove(u"oeminf", name, u"oeminf " + name) || !InstallRecord_Deleting(u"oeminf", name))
            continue;
        if (windows2000) {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
            const size_t dot = name.rfind(u'.');
            // The compiled companion shares the stem, so oem12.inf also removes oem12.PNF.
            DeleteFileW((infFolder + u"\\" + name.substr(0, dot + 1) + u"PNF").c_str());
            InstallRecord_Rewrite();
            continue;
        }
        // setupapi.dll is loaded at most once, on the first matching INF outside Windows 2000, and
        // freed after the loop.
        if (!setupapi) setupapi = LoadLibraryW(u"setupapi.dll");
        auto uninstall = setupapi ? reinterpret_cast<BOOL(WINAPI*)(PCWSTR, DWORD, PVOID)>(
                                        GetProcAddress(setupapi, "SetupUninstallOEMInfW"))
                                  : nullptr;
        if (!uninstall) continue;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // SUOI_FORCEDELETE asks for the copy to go even while a device still refers to it. The
        // record is rewritten only on success.
        if (uninstall(name.c_str(), SUOI_FORCEDELETE, nullptr)) InstallRecord_Rewrite();
    }
    if (setupapi) FreeLibrary(setupapi);
    return 0;
}

namespace {


// The monitors every Windows has: never deleted, whatever the configuration
// names.
bool IsSystemMonitor(const std::u16string& name) {
    // The comparison is case-insensitive, so "usb monitor" is protected as well.
    for (const char16_t* own : {u"Local Port", u"Standard TCP/IP Port", u"USB Monitor", u"WSD Port"})
        if (lstrcmpiW(own, name.c_str()) == 0) return true;
    return false;
}

// A path over 259 characters counts as an absent key.
bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (path.size() > 259 || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Whether the spooler holds the driver or the monitor (a name with a
// backslash names neither).
bool DriverExists(const std::u16string& environment, const std::u16string& name) {
    // Only the Version-3 drivers key of the environment is consulted.
    return name.find(u'\\') == std::u16string::npos &&
           KeyExists(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + environment +
                     u"\\Drivers\\Version-3\\" + name);
}
bool MonitorExists(const std::u16string& name) {
    return name.find(u'\\') == std::u16string::npos &&
           KeyExists(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + name);
}

// The package's printer and fax drivers and its monitors, through the
// running spooler.
void DeleteDriversAndMonitors() {
    std::vector<ConfigEntry> models;
    GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
    std::u16string environment = CurrentBuild().environment;
    // A driver or monitor there that the install did not make stays,
    // whatever the configuration names (one not there is asked for as ever).
    auto mayRemove = [&](const char16_t* kind, const std::u16string& name) {
        // Only a driver or monitor that already exists in the spooler's keys is checked against
        // the record. A driver's record line is environment + "\\" + name, and a monitor's line is
        // its name alone.
        const bool driver = kind == std::u16string_view(u"driver");
        if (!(driver ? DriverExists(environment, name) : MonitorExists(name))) return true;
        const std::u16string line = driver ? environment + u"\\" + name : name;
        return InstallRecord_MayRemove(kind, line, kind + (u" " + line));
    };
    for (const ConfigEntry& m : models) {
        // There is a 300 ms pause before each of the two deletions per model, the fax driver first
        // and then the model's own driver.
        Sleep(300);
        const std::u16string fax = removal::ConfigTextByAttr(u"/SERTUP_INFO/FaxName/FaxModel", m.szText, 1023);
        if (!fax.empty() && mayRemove(u"driver", fax) &&
            InstallRecord_Deleting(u"driver", environment + u"\\" + fax) &&
            DeletePrinterDriverExW(nullptr, environment.data(), const_cast<LPWSTR>(fax.c_str()), DPD_DELETE_UNUSED_FILES, 0))
            InstallRecord_Rewrite();
        Sleep(300);
        if (m.szText[0] && mayRemove(u"driver", m.szText) &&
            InstallRecord_Deleting(u"driver", environment + u"\\" + m.szText) &&
            DeletePrinterDriverExW(nullptr, environment.data(), const_cast<LPWSTR>(m.szText), DPD_DELETE_UNUSED_FILES, 0))
            InstallRecord_Rewrite();
    }
    // The TCP and LM monitor texts are each checked against the system's own monitors before the
    // record is consulted.
    for (const char16_t* path : {u"/SERTUP_INFO/PONEMENT/tcpmonitor", u"/SERTUP_INFO/PONEMENT/lmmonitor"}) {
        std::u16string monitor = removal::ConfigText(path, 259);
        if (monitor.empty()) continue;
        if (IsSystemMonitor(monitor)) {
            Trace(u"removal: the system's own monitor is kept: " + monitor);
            continue;
        }
        if (mayRemove(u"monitor", monitor) && InstallRecord_Deleting(u"monitor", monitor) &&
            DeleteMonitorW(nullptr, environment.data(), monitor.data()))
            InstallRecord_Rewrite();
    }
}

}  // namespace


// The order is: drivers and monitors deleted through the running spooler, then a stop, then the
// component files while it is stopped, then a restart. A spooler found in a pending state is
// neither touched nor restarted, and no files are deleted then.
void DeleteSpoolerComponentFiles() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
    if (!manager) return;
    SC_HANDLE spooler = OpenServiceW(manager, u"spooler", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    if (!spooler || !QueryServiceStatus(spooler, &status)) {
        if (spooler) CloseServiceHandle(spooler);
        CloseServiceHandle(manager);
        return;
    }
    bool restart = status.dwCurrentState == SERVICE_STOPPED;  // a spooler found stopped is started
    if (status.dwCurrentState == SERVICE_RUNNING) {
        // The spooler takes its drivers and monitors only while it runs; their
        // files go while it is stopped.
        DeleteDriversAndMonitors();
        // When the stop control fails, no restart is attempted and no component files are deleted.
        // When the stop succeeds but the wait fails, the spooler is still restarted.
        if (ControlService(spooler, SERVICE_CONTROL_STOP, &status)) {
            restart = true;
            if (WaitForServiceState(spooler, status, SERVICE_STOPPED)) {
                Trace(u"removal: the spooler is stopped for the driver's component files");
                // The build's list is read with 100 ms per file and 70 ms per group, then the
                // Common list with 50 ms per group.
                DeleteGroupFiles(ComponentList(CurrentBuild().listStep), 100, 70, false);
                DeleteGroupFiles(ComponentList(u"/Common"), 0, 50, false);
            }
        }
    }
    // After a 500 ms pause the spooler is started; a start failure is only traced.
    if (restart) {
        Sleep(500);
        if (StartServiceW(spooler, 0, nullptr)) {
            if (QueryServiceStatus(spooler, &status)) WaitForServiceState(spooler, status, SERVICE_RUNNING);
        } else {
            Trace(u"removal: the spooler could not be started again");
        }
    }
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
}
