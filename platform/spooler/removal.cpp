/*
 * Removes printer drivers, print monitors and print processors from the spooler's registry keys,
 * and decides whether the spooler serves calls at all. Each delete entry point runs the same order
 * of checks before it deletes anything: serving, arguments, administrator rights, environment, a
 * case-insensitive lookup of the stored name, and no queue still using the item. It then deletes
 * under the stored spelling it found. Spooler_DriverFiles gives a driver's file names in upper
 * case so that DeletePrinterDriverExW can compare them across drivers. At load the file registers
 * SpoolerHoldsFile with the file layer, so that while the spooler serves, the files of its
 * monitors and print processors count as in use.
 */
#include "removal.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "../services/services.h"
#include "internal.h"
#include "ports.h"

namespace winsim {
namespace {

const std::u16string kPrinters = kPrintKey + u"\\Printers";
const std::u16string kMonitors = kPrintKey + u"\\Monitors";
const std::u16string kPorts = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

// Both the account's administrator setting and its enabled flag must be true; either one false
// makes the callers below fail with ERROR_ACCESS_DENIED.
bool IsAdmin() { return Machine_Settings().isAdmin && Machine_Settings().adminEnabled; }

}  // namespace

// Collects the file names in the Driver, Data File, Configuration File and Help File values and
// each item of Dependent Files, upper-cased so that a set lookup ignores case. Missing or empty
// values add nothing, so a missing key gives an empty set.
std::set<std::u16string> Spooler_DriverFiles(const std::u16string& key) {
    std::set<std::u16string> files;
    for (const char16_t* value : {u"Driver", u"Data File", u"Configuration File", u"Help File"}) {
        const std::u16string f = ReadString(key, value);
        if (!f.empty()) files.insert(ToUpper(f));
    }
    std::vector<BYTE> multi;
    DWORD type = 0;
    // Only a REG_MULTI_SZ is split, its bytes read as UTF-16 units, and an odd last byte is
    // dropped by the division. Example: "a.dll\0b.dll\0\0" gives A.DLL and B.DLL; the empty string
    // at the double null adds nothing.
    if (ReadBinary(key, u"Dependent Files", multi, &type) && type == REG_MULTI_SZ) {
        const auto* p = reinterpret_cast<const char16_t*>(multi.data());
        const size_t n = multi.size() / 2;
        std::u16string item;
        for (size_t i = 0; i < n; ++i) {
            if (p[i]) {
                item += p[i];
            } else if (!item.empty()) {
                files.insert(ToUpper(item));
                item.clear();
            }
        }
        // An item whose terminating null is missing from the data is still kept.
        if (!item.empty()) files.insert(ToUpper(item));
    }
    return files;
}

namespace {

// Sets the last error and returns false, which the BOOL entry points pass on as FALSE.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

}  // namespace
}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL DeletePrinterDriverExW(LPWSTR, LPWSTR env, LPWSTR name, DWORD flags, DWORD version) {
    if (!Spooler_Serving()) return FALSE;
    // Any flag bit outside the three DPD_ flags is an invalid parameter, checked before rights, so
    // a non-administrator with a bad flag gets ERROR_INVALID_PARAMETER.
    if (!name || !*name || (flags & ~static_cast<DWORD>(DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION |
                                                         DPD_DELETE_ALL_FILES)))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    // With no environment given, the machine's own is used; only the two environments below are
    // accepted, in any case.
    const std::u16string e = env && *env ? std::u16string(env) : Spooler_Environment();
    if (!EqualsNoCase(e, u"Windows x64") && !EqualsNoCase(e, u"Windows NT x86")) return Fail(ERROR_INVALID_ENVIRONMENT);
    const std::u16string drivers = DriversKey(e);
    std::u16string stored;
    // The last case-insensitive match is kept, and its stored spelling builds the key path and is
    // compared with each queue's driver.
    for (const std::u16string& d : SubKeys(drivers))
        if (EqualsNoCase(d, name)) stored = d;
    // Version 3 is the only version folder, so DPD_DELETE_SPECIFIC_VERSION with any other version
    // reports the driver as unknown.
    if (stored.empty() || ((flags & DPD_DELETE_SPECIFIC_VERSION) && version != 3))
        return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    for (const std::u16string& q : SubKeys(kPrinters))
        if (EqualsNoCase(ReadString(kPrinters + u"\\" + q, u"Printer Driver"), stored))
            return Fail(ERROR_PRINTER_DRIVER_IN_USE);
    const std::u16string key = drivers + u"\\" + stored;
    const std::set<std::u16string> own = Spooler_DriverFiles(key);
    // The files named by every other driver of the same environment; a file in this set is shared.
    std::set<std::u16string> others;
    for (const std::u16string& d : SubKeys(drivers))
        if (!EqualsNoCase(d, stored))
            for (const std::u16string& f : Spooler_DriverFiles(drivers + u"\\" + d)) others.insert(f);
    // Without a file flag nothing is doomed and only the key goes. Example: own {A.DLL, B.DLL} and
    // others {B.DLL}: DPD_DELETE_UNUSED_FILES deletes A.DLL only, while DPD_DELETE_ALL_FILES fails
    // with ERROR_PRINTER_DRIVER_IN_USE before deleting anything.
    std::set<std::u16string> doomed;
    if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
        for (const std::u16string& f : own) {
            if (!others.count(f)) doomed.insert(f);
            else if (flags & DPD_DELETE_ALL_FILES) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
        }
    }
    // The files first, the driver's key last: while the key is there it
    // names the files left, so a call ended midway (killed, or a file that
    // cannot be deleted) is finished by the same call run again.
    SystemRights rights;
    // The version-3 folder of the environment; every doomed file is looked for there only.
    const std::u16string folder =
        KnownFolder_System() + u"\\spool\\drivers\\" + Spooler_EnvironmentFolder(e) + u"\\3\\";
    for (const std::u16string& f : doomed) {
        // A file name with a folder in it is not the driver's own file.
        if (f.find_first_of(u"\\/:") != std::u16string::npos || f == u"." || f == u"..") continue;
        // A file already gone counts as deleted, so a second run after a partial one moves on. Any
        // other failure, such as a file in use, returns with the key still in place.
        if (!DeleteFileW((folder + f).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
            GetLastError() != ERROR_PATH_NOT_FOUND)
            return Fail(GetLastError());
    }
    // RegDeleteTreeW returns its error as a nonzero LONG, which becomes the last error.
    if (LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str())) return Fail(static_cast<DWORD>(r));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteMonitorW(LPWSTR, LPWSTR env, LPWSTR name) {
    if (!Spooler_Serving()) return FALSE;
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    // A given environment must be the machine's own, compared without case; an empty or null one
    // is accepted.
    if (env && *env && !EqualsNoCase(env, Spooler_Environment())) return Fail(ERROR_INVALID_ENVIRONMENT);
    std::u16string stored;
    for (const std::u16string& m : SubKeys(kMonitors))
        if (EqualsNoCase(m, name)) stored = m;
    if (stored.empty()) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
    // The monitor's own ports, from its Ports subkey. Every port is checked before any is deleted,
    // so a monitor in use loses none of its ports.
    const std::vector<std::u16string> ports = SubKeys(kMonitors + u"\\" + stored + u"\\Ports");
    for (const std::u16string& port : ports)
        if (Spooler_PortInUse(port)) return Fail(ERROR_PRINT_MONITOR_IN_USE);
    for (const std::u16string& port : ports)
        if (!Spooler_DeletePort(port) && GetLastError() != ERROR_UNKNOWN_PORT) return Fail(GetLastError());
    SystemRights rights;
    if (LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kMonitors + u"\\" + stored).c_str()))
        return Fail(static_cast<DWORD>(r));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeletePrintProcessorW(LPWSTR, LPWSTR env, LPWSTR name) {
    if (!Spooler_Serving()) return FALSE;
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    const std::u16string e = env && *env ? std::u16string(env) : Spooler_Environment();
    if (!EqualsNoCase(e, u"Windows x64") && !EqualsNoCase(e, u"Windows NT x86")) return Fail(ERROR_INVALID_ENVIRONMENT);
    // The environment is passed on in its canonical spelling, since e may differ from it in case.
    const std::u16string processors = ProcessorsKey(EqualsNoCase(e, u"Windows x64") ? u"Windows x64" : u"Windows NT x86");
    std::u16string stored;
    for (const std::u16string& p : SubKeys(processors))
        if (EqualsNoCase(p, name)) stored = p;
    if (stored.empty()) return Fail(ERROR_UNKNOWN_PRINTPROCESSOR);
    // Refused while a queue uses it.
    for (const std::u16string& queue : SubKeys(kPrinters))
        if (EqualsNoCase(ReadString(kPrinters + u"\\" + queue, u"Print Processor"), stored))
            return Fail(ERROR_CAN_NOT_COMPLETE);
    SystemRights rights;
    if (LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, (processors + u"\\" + stored).c_str()))
        return Fail(static_cast<DWORD>(r));
    KillAfterCall("DeletePrintProcessorW", name);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // extern "C"

namespace winsim {

bool Spooler_Serving() {
    // Without a services file the machine has its default services, the
    // spooler running among them.
    struct stat st;
    // No services file means the default services, so the spooler serves. Otherwise the "spooler"
    // service's state decides, with 0 counting as serving just as SERVICE_RUNNING does.
    bool serving = ::stat((Machine_Root() + "/services.ini").c_str(), &st) != 0;
    if (!serving) {
        const DWORD state = Services_State("spooler");
        serving = state == 0 || state == SERVICE_RUNNING;
    }
    if (!serving) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return false;
    }
    // The caller's last error is kept across Spooler_UndoCutDriverAdds, which takes back the files
    // of a driver add that was cut short before any call is served.
    const DWORD error = GetLastError();
    Spooler_UndoCutDriverAdds();
    SetLastError(error);
    return true;
}

namespace {

// While the spooler runs it has its monitors and print processors loaded.
bool SpoolerHoldsFile(const std::u16string& winPath) {
    const DWORD error = GetLastError();
    bool held = false;
    if (Spooler_Serving()) {
        for (const std::u16string& monitor : SubKeys(kMonitors)) {
            const std::u16string file = ReadString(kMonitors + u"\\" + monitor, u"Driver");
            held = held || (!file.empty() && EqualsNoCase(winPath, KnownFolder_System() + u"\\" + file));
        }
        for (const char16_t* env : {u"Windows x64", u"Windows NT x86"}) {
            const std::u16string processors = ProcessorsKey(env);
            const std::u16string folder =
                KnownFolder_System() + u"\\spool\\prtprocs\\" + Spooler_EnvironmentFolder(env) + u"\\";
            for (const std::u16string& p : SubKeys(processors)) {
                const std::u16string file = ReadString(processors + u"\\" + p, u"Driver");
                held = held || (!file.empty() && EqualsNoCase(winPath, folder + file));
            }
        }
    }
    SetLastError(error);
    return held;
}

// Initialising this namespace-scope constant registers the check when the program loads; the value
// itself is never read.
const bool g_inUseRegistered = [] {
    Files_SetInUseCheck(&SpoolerHoldsFile);
    return true;
}();

}  // namespace
}  // namespace winsim
