#include "driverstore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "../base/text.h"
#include "../devices/usbprint.h"
#include "../files/files.h"
#include "../files/hostfile.h"
#include "../machine/internal.h"
#include "../files/readall.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../machine/machine.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "../spooler/internal.h"
#include "../spooler/spooler.h"
#include "devinterface.h"
#include "inf.h"

namespace winsim {
namespace {

namespace fs = std::filesystem;
const std::u16string kPackagesKey = u"SYSTEM\\DriverDatabase\\DriverPackages";
const std::u16string kClassKey = u"SYSTEM\\CurrentControlSet\\Control\\Class";
const std::u16string kEnumKey = u"SYSTEM\\CurrentControlSet\\Enum";
std::recursive_mutex g_storeMutex;

std::u16string Repository() { return KnownFolder_System() + u"\\DriverStore\\FileRepository"; }
std::u16string InfStore() { return KnownFolder_Windows() + u"\\INF"; }

std::u16string FolderOf(const std::u16string& path) {
    const size_t k = path.rfind(u'\\');
    return k == std::u16string::npos ? u"" : path.substr(0, k);
}
std::u16string NameOf(const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); }

std::string HostOf(const std::u16string& winPath) {
    std::string host;
    return MapPath(winPath, host, nullptr) ? host : std::string();
}

std::u16string ContentHash(const std::string& bytes) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return Widen(buf);
}

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) c = towlower16(c);
    return s;
}

// The package folder name of an INF's bytes.
std::u16string PackageFolder(const std::u16string& infPath, const std::string& bytes) {
    const std::u16string arch = Spooler_EnvironmentFolder(Spooler_Environment()) == u"x64" ? u"amd64" : u"x86";
    return Lower(NameOf(infPath)) + u"_" + arch + u"_" + ContentHash(bytes);
}

// The oemN.inf in the INF store with these bytes, or a free name for them.
std::u16string PublishedName(const std::string& bytes, bool* exists) {
    *exists = false;
    for (int n = 0;; ++n) {
        const std::u16string name = u"oem" + Widen(std::to_string(n)) + u".inf";
        std::string have;
        if (!Files_ReadAll(InfStore() + u"\\" + name, have)) {
            // Keep looking past a gap for an identical copy.
            for (int m = n + 1; m < n + 64; ++m) {
                const std::u16string later = u"oem" + Widen(std::to_string(m)) + u".inf";
                std::string other;
                if (Files_ReadAll(InfStore() + u"\\" + later, other) && other == bytes) {
                    *exists = true;
                    return later;
                }
            }
            return name;
        }
        if (have == bytes) {
            *exists = true;
            return name;
        }
    }
}

// Publishes the INF's bytes under `name`, a free name PublishedName chose:
// the copy appears whole at its name or not at all, and leaves no temporary
// behind a process ended midway.  A file another program put at the name
// meanwhile is never replaced: the name is chosen again (an identical copy
// found then serves, *exists then true).  False, errno set, when it cannot
// be written.
bool PublishNew(const std::string& bytes, std::u16string& name, bool* exists) {
    for (int tries = 0; tries < 100; ++tries) {
        if (HostFile_WriteNew(HostOf(InfStore() + u"\\" + name), bytes, "SetupCopyOEMInfW publish")) return true;
        if (errno != EEXIST) return false;
        name = PublishedName(bytes, exists);
        if (*exists) return true;
    }
    errno = EEXIST;
    return false;
}

// A file a package names is a plain name in the package's folder: no folder
// step, drive, stream or "." / ".." of its own.
bool PlainFileName(const std::u16string& name) {
    // Trailing dots and spaces are dropped by the file layer: a name of
    // nothing else names the folder itself.
    if (name.find_first_not_of(u". ") == std::u16string::npos) return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 32) return false;
    return true;
}

std::vector<std::u16string> Models(const InfFile& inf, std::vector<InfModel>* models) {
    *models = Inf_Models(inf, Spooler_Environment());
    std::vector<std::u16string> files;
    for (const InfModel& m : *models)
        for (const std::u16string& f : Inf_DriverFiles(inf, m).all) {
            bool have = false;
            for (const std::u16string& g : files) have = have || EqualsNoCase(g, f);
            if (!have) files.push_back(f);
        }
    return files;
}

// Present devices (instance id, hardware ids).
std::vector<std::pair<std::u16string, std::vector<std::u16string>>> PresentDevices() {
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> out;
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return out;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof d;
        if (!SetupDiEnumDeviceInfo(set, i, &d)) break;
        WCHAR id[512];
        if (!SetupDiGetDeviceInstanceIdW(set, &d, id, 512, nullptr)) continue;
        BYTE buf[2048] = {};
        std::vector<std::u16string> ids;
        if (SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_HARDWAREID, nullptr, buf, sizeof buf - 4, nullptr))
            for (const WCHAR* p = reinterpret_cast<const WCHAR*>(buf); *p; p += wcslen16(p) + 1) ids.emplace_back(p);
        out.emplace_back(id, ids);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

std::u16string ReadReg(const std::u16string& key, const char16_t* name) {
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return u"";
    WCHAR buf[512] = {};
    DWORD cb = sizeof buf - 2, type = 0;
    std::u16string out;
    if (RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb) == ERROR_SUCCESS && type == REG_SZ)
        out = buf;
    RegCloseKey(h);
    return out;
}

// A printer device's driver and, on a USB printer's port no queue prints
// to, its queue.
DWORD AddUsbQueue(const std::u16string& instanceId, const InfModel& model, const StagedPackage& package) {
    if (const DWORD error = DriverStore_InstallPrinterDriver(package.storedInf, model.name, Spooler_Environment()))
        return error;
    const std::u16string port = ReadReg(kEnumKey + u"\\" + instanceId + u"\\Device Parameters", u"PortName");
    if (port.empty() || Spooler_PortInUse(port)) return ERROR_SUCCESS;
    std::u16string name = model.name, portName = port, processor = u"winprint", datatype = u"RAW";
    PRINTER_INFO_2W pi{};
    pi.pPortName = portName.data();
    pi.pDriverName = name.data();
    pi.pPrintProcessor = processor.data();
    pi.pDatatype = datatype.data();
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    // A test holds the binding here: the driver is in place, its queue
    // not yet made.
    PausePoint("PlugAndPlayQueue");
    // A name already taken gets "<name> (Copy 1)", then 2, ..., as Windows
    // names the queue of a newly bound device.
    for (int n = 0; n < 1000; ++n) {
        std::u16string queueName = n == 0 ? name : name + u" (Copy " + Widen(std::to_string(n)) + u")";
        pi.pPrinterName = queueName.data();
        if (HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi))) {
            ClosePrinter(h);
            return ERROR_SUCCESS;
        }
        if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) return GetLastError();
    }
    return ERROR_PRINTER_ALREADY_EXISTS;
}

// Plug and Play installs the model on the device: its driver key and the
// device's link to it as one change, then, for a printer, the driver and
// the USB printer's queue; the device's reinstall mark is cleared last.  A
// step that fails fails the binding with its error: the device still waits
// for its reinstall, and installing again finishes the rest.
DWORD Bind(const std::u16string& instanceId, const InfFile& inf, const InfModel& model, const std::u16string& hardwareId,
           const StagedPackage& package) {
    const std::u16string classGuid = inf.Value(u"Version", u"ClassGuid");
    const std::u16string enumKey = kEnumKey + u"\\" + instanceId;
    std::u16string driverKey = ReadReg(enumKey, u"Driver");
    if (driverKey.empty()) {
        for (int n = 0;; ++n) {
            WCHAR number[8];
            swprintf16(number, 8, u"%04d", n);
            const std::u16string candidate = classGuid + u"\\" + number;
            if (ReadReg(kClassKey + u"\\" + candidate, u"DriverDesc").empty()) {
                driverKey = candidate;
                break;
            }
        }
    }
    SystemRights rights;
    if (const LONG r = Registry_WriteKeys(
            {{kClassKey + u"\\" + driverKey,
              {Registry_String(u"DriverDesc", model.name), Registry_String(u"InfPath", package.published),
               Registry_String(u"InfSection", model.installSection),
               Registry_String(u"MatchingDeviceId", Lower(hardwareId))},
              {}},
             {enumKey, {Registry_String(u"Driver", driverKey)}, {}}}))
        return static_cast<DWORD>(r);
    // The device's Driver value is set (with its driver key, in the one
    // change): a test can end the caller right here.
    KillAfterCall("RegSetValueExW", u"Driver");
    if (EqualsNoCase(inf.Value(u"Version", u"Class"), u"Printer"))
        if (const DWORD error = AddUsbQueue(instanceId, model, package)) return error;
    // The device is installed: it no longer waits for a reinstall.
    const DWORD flags = Device_ConfigFlags(instanceId) & ~static_cast<DWORD>(CONFIGFLAG_REINSTALL);
    return static_cast<DWORD>(Registry_WriteKey(enumKey, {Registry_Dword(u"ConfigFlags", flags)}));
}

}  // namespace

DWORD DriverStore_Find(const std::u16string& infPath, StagedPackage* out) {
    std::lock_guard<std::recursive_mutex> lock(g_storeMutex);
    std::string bytes;
    if (!Files_ReadAll(infPath, bytes)) return ERROR_FILE_NOT_FOUND;
    const std::u16string folder = PackageFolder(infPath, bytes);
    const std::u16string published = ReadReg(kPackagesKey + u"\\" + folder, u"Published");
    if (published.empty()) return ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    if (out) *out = {Repository() + u"\\" + folder + u"\\" + Lower(NameOf(infPath)), published};
    return ERROR_SUCCESS;
}

DWORD DriverStore_Stage(const std::u16string& infPath, StagedPackage* out) {
    std::lock_guard<std::recursive_mutex> lock(g_storeMutex);
    std::string bytes;
    if (!Files_ReadAll(infPath, bytes)) return ERROR_FILE_NOT_FOUND;
    InfFile inf;
    if (!Inf_Parse(bytes, inf) || !inf.Section(u"Version")) return ERROR_INVALID_DATA;
    std::vector<InfModel> models;
    const std::vector<std::u16string> files = Models(inf, &models);
    for (const std::u16string& f : files)
        if (!PlainFileName(f)) return ERROR_INVALID_DATA;
    // Each file from where the INF's source disks put it, into the package's
    // folder of the store under its own name.  The source disk and subfolder
    // paths are resolved as the file layer resolves them ("..", ".", "/",
    // trailing dots and spaces, drives): a file that does not then lie below
    // the INF's folder is not the package's own and the package is refused
    // before anything is copied.
    std::u16string fullInf;
    if (!NormalizeWinPath(infPath, fullInf)) return ERROR_FILE_NOT_FOUND;
    const std::u16string packageRoot = FolderOf(fullInf) + u'\\';
    std::vector<std::u16string> sources;
    for (const std::u16string& f : files) {
        std::u16string resolved;
        if (!NormalizeWinPath(packageRoot + Inf_SourcePath(inf, f, Spooler_Environment()), resolved) ||
            resolved.size() <= packageRoot.size() || !EqualsNoCase(resolved.substr(0, packageRoot.size()), packageRoot))
            return ERROR_INVALID_DATA;
        sources.push_back(resolved);
    }
    for (const std::u16string& s : sources)
        if (GetFileAttributesW(s.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    const std::u16string folder = PackageFolder(infPath, bytes);
    const std::u16string target = Repository() + u"\\" + folder;
    std::error_code ec;
    const bool newFolder = !fs::exists(HostOf(target), ec);
    fs::create_directories(HostOf(target), ec);
    if (ec) return ec == std::errc::no_space_on_device ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
    // Staged whole or not at all: a copy that fails (a full disk) takes the
    // package's new folder back.
    std::string why;
    bool copied = HostFile_CopyReplacing(HostOf(infPath), HostOf(target + u"\\" + Lower(NameOf(infPath))), false, &why);
    for (size_t i = 0; i < files.size() && copied; ++i)
        copied = HostFile_CopyReplacing(HostOf(sources[i]), HostOf(target + u"\\" + files[i]), false, &why);
    bool exists = false;
    std::u16string published = copied ? PublishedName(bytes, &exists) : std::u16string();
    if (copied && !exists) copied = PublishNew(bytes, published, &exists);
    const int copyErrno = errno;
    if (!copied) {
        if (newFolder) fs::remove_all(HostOf(target), ec);
        return copyErrno == ENOSPC || copyErrno == EDQUOT || why.find("No space") != std::string::npos
                   ? ERROR_DISK_FULL
                   : ERROR_ACCESS_DENIED;
    }
    // The registration last, as one change: a package is in the store once
    // it is registered, and one that cannot be registered is taken back.
    {
        SystemRights rights;
        if (const LONG r = Registry_WriteKey(kPackagesKey + u"\\" + folder, {Registry_String(u"Published", published),
                                                                              Registry_String(u"OriginalInf", NameOf(infPath))})) {
            if (!exists) DeleteFileW((InfStore() + u"\\" + published).c_str());
            if (newFolder) fs::remove_all(HostOf(target), ec);
            return static_cast<DWORD>(r);
        }
    }
    if (out) *out = {target + u"\\" + Lower(NameOf(infPath)), published};
    return ERROR_SUCCESS;
}

DWORD DriverStore_InstallOnDevices(const std::u16string& infPath, const std::u16string& hardwareId) {
    std::lock_guard<std::recursive_mutex> lock(g_storeMutex);
    StagedPackage package;
    if (DWORD error = DriverStore_Stage(infPath, &package)) return error;
    InfFile inf;
    if (!Inf_Load(package.storedInf, inf)) return ERROR_INVALID_DATA;
    bool bound = false;
    const auto devices = PresentDevices();
    for (const InfModel& model : Inf_Models(inf, Spooler_Environment())) {
        for (const std::u16string& id : model.hardwareIds) {
            if (!hardwareId.empty() && !EqualsNoCase(id, hardwareId)) continue;
            for (const auto& [instance, ids] : devices) {
                bool matches = false;
                for (const std::u16string& have : ids) matches = matches || EqualsNoCase(have, id);
                if (!matches) continue;
                if (const DWORD error = Bind(instance, inf, model, id, package)) return error;
                bound = true;
            }
        }
    }
    return bound ? ERROR_SUCCESS : ERROR_NO_SUCH_DEVINST;
}

DWORD DriverStore_InstallPrinterDriver(const std::u16string& storedInf, const std::u16string& driverName,
                                       const std::u16string& environment) {
    const std::u16string repository = Repository() + u"\\";
    if (storedInf.size() <= repository.size() || !EqualsNoCase(storedInf.substr(0, repository.size()), repository) ||
        GetFileAttributesW(storedInf.c_str()) == INVALID_FILE_ATTRIBUTES)
        return ERROR_DRIVER_PACKAGE_NOT_IN_STORE;
    InfFile inf;
    if (!Inf_Load(storedInf, inf)) return ERROR_INVALID_DATA;
    for (const InfModel& model : Inf_Models(inf, environment)) {
        if (!EqualsNoCase(model.name, driverName)) continue;
        const InfDriverFiles files = Inf_DriverFiles(inf, model);
        const std::u16string folder = FolderOf(storedInf) + u"\\";
        std::u16string name = model.name, env = environment, drv = folder + files.driver, data = folder + files.data,
                       config = folder + files.config, help = folder + files.help, monitor = files.monitor,
                       type = u"RAW", dependent;
        for (const std::u16string& f : files.dependent) dependent += f + u'\0';
        dependent += u'\0';
        DRIVER_INFO_3W di{};
        di.cVersion = 3;
        di.pName = name.data();
        di.pEnvironment = env.data();
        di.pDriverPath = drv.data();
        di.pDataFile = data.data();
        di.pConfigFile = config.data();
        di.pHelpFile = files.help.empty() ? nullptr : help.data();
        di.pDependentFiles = dependent.data();
        di.pMonitorName = monitor.empty() ? nullptr : monitor.data();
        di.pDefaultDataType = type.data();
        return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)) ? ERROR_SUCCESS : GetLastError();
    }
    return ERROR_UNKNOWN_PRINTER_DRIVER;
}

namespace {
// Deletes the folder's files and folders, deepest first, then the folder.
DWORD DeleteTree(const std::u16string& folder, int depth) {
    std::error_code ec;
    std::vector<std::pair<std::u16string, bool>> entries;  // name, is a folder
    for (const auto& e : fs::directory_iterator(HostOf(folder), ec))
        entries.emplace_back(Widen(e.path().filename().string()), e.is_directory(ec) && !e.is_symlink(ec));
    if (ec && ec != std::errc::no_such_file_or_directory) return ERROR_ACCESS_DENIED;
    for (const auto& [name, isFolder] : entries) {
        const std::u16string path = folder + u"\\" + name;
        if (isFolder && depth < 32) {
            if (const DWORD error = DeleteTree(path, depth + 1)) return error;
            continue;
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return GetLastError();
    }
    if (!RemoveDirectoryW(folder.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND)
        return GetLastError();
    return ERROR_SUCCESS;
}
}  // namespace

DWORD DriverStore_DeleteFolder(const std::u16string& package) {
    if (package.empty() || !PlainFileName(package) || package.find(u"..") != std::u16string::npos)
        return ERROR_INVALID_PARAMETER;
    SystemRights rights;
    return DeleteTree(Repository() + u"\\" + package, 0);
}

DWORD DriverStore_Remove(const std::u16string& infPath) {
    std::lock_guard<std::recursive_mutex> lock(g_storeMutex);
    StagedPackage package;
    if (DWORD error = DriverStore_Find(infPath, &package)) return error;
    // The package's files, then its registration, then its published INF:
    // while the registration is there it names what is left, and an INF
    // left alone is still the INF store's to uninstall.
    const std::u16string folder = NameOf(FolderOf(package.storedInf));
    if (const DWORD error = DriverStore_DeleteFolder(folder)) return error;
    SystemRights rights;
    const LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kPackagesKey + u"\\" + folder).c_str());
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return static_cast<DWORD>(r);
    const std::u16string published = InfStore() + u"\\" + package.published;
    SetFileAttributesW(published.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(published.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return GetLastError();
    return ERROR_SUCCESS;
}

std::vector<std::u16string> DriverStore_Packages() {
    std::vector<std::u16string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(HostOf(Repository()), ec)) out.push_back(Widen(e.path().filename().string()));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::u16string> DriverStore_PublishedInfs() {
    std::vector<std::u16string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(HostOf(InfStore()), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("oem", 0) == 0) out.push_back(Widen(name));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL SetupCopyOEMInfW(PCWSTR source, PCWSTR, DWORD mediaType, DWORD copyStyle, PWSTR dest, DWORD destSize,
                      PDWORD required, PWSTR* component) {
    if (!source || !*source || (mediaType != SPOST_NONE && mediaType != SPOST_PATH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> lock(g_storeMutex);
    std::string bytes;
    InfFile inf;
    if (!Files_ReadAll(source, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!Inf_Parse(bytes, inf) || !inf.Section(u"Version")) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    bool exists = false;
    std::u16string name = PublishedName(bytes, &exists);
    if (exists && (copyStyle & SP_COPY_NOOVERWRITE)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (!exists && !PublishNew(bytes, name, &exists)) {
        SetLastError(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL
                     : errno == EEXIST                  ? ERROR_FILE_EXISTS
                                                        : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (copyStyle & SP_COPY_DELETESOURCE) {
        SystemRights rights;
        DeleteFileW(source);
    }
    // The copy is published (and its source deleted when asked): a test can
    // end the caller right here.
    KillAfterCall("SetupCopyOEMInfW", name.c_str());
    const std::u16string full = InfStore() + u"\\" + name;
    if (required) *required = static_cast<DWORD>(full.size() + 1);
    if (dest) {
        if (destSize < full.size() + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::copy(full.begin(), full.end(), dest);
        dest[full.size()] = 0;
        if (component) *component = dest + full.size() - name.size();
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // extern "C"
