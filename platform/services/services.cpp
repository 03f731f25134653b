/*
 * Simulates the Windows service control manager over a per-machine services.ini file, falling back
 * to three built-in services when the file is absent. Every query or change goes through
 * WithServices, which holds the process mutex and a machine lock named "services", loads the file,
 * finishes pending states whose time has passed, runs the requested change and writes the whole
 * file back when anything moved. Handles from OpenSCManagerW and OpenServiceW live in the shared
 * handle table; a service handle keeps only the service name and its mapped rights, so each call
 * finds the service again by case-insensitive name. Starts and controls are logged to g_calls for
 * Services_Calls, and pending states are timed against GetTickCount64 through pendingSince.
 */
#include "services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../machine/machine.h"

using namespace winsim;

namespace {

std::mutex g_mutex;  // this process's calls; the machine lock orders processes
// Holds "start <name>" and "control <name> <code>" strings, appended only inside WithServices
// callbacks while g_mutex is held.
std::vector<std::string> g_calls;
// When non-zero, OpenSCManagerW fails with this error; set by Services_SetManagerFailure and
// zeroed by Internal_ResetServices.
DWORD g_managerFailure = 0;

// OpenServiceW only checks that its manager handle is of this type.
struct ManagerObject : HandleObject {
    DWORD access;
    explicit ManagerObject(DWORD a) : access(a) {}
    const char* Kind() const override { return "scmanager"; }
};

// The name is the spelling stored in the file, not the caller's; if the service is later removed,
// calls through the handle fail with ERROR_SERVICE_DOES_NOT_EXIST.
struct ServiceObject : HandleObject {
    std::string name;
    DWORD access;
    ServiceObject(std::string n, DWORD a) : name(std::move(n)), access(a) {}
    const char* Kind() const override { return "service"; }
};

std::string ServicesFile() { return Machine_Root() + "/services.ini"; }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Used whenever services.ini cannot be opened; these services are running and not pending, so
// nothing is written until a change is made. Spooler and stisvc depend on RpcSs.
std::vector<ServiceDefinition> Defaults() {
    ServiceDefinition rpc;
    rpc.name = "RpcSs";
    rpc.displayName = "Remote Procedure Call (RPC)";
    rpc.binaryPath = "C:\\Windows\\system32\\svchost.exe -k rpcss";
    rpc.startType = SERVICE_AUTO_START;
    rpc.state = SERVICE_RUNNING;
    rpc.acceptStop = false;
    rpc.acceptPause = false;
    ServiceDefinition spooler;
    spooler.name = "Spooler";
    spooler.displayName = "Print Spooler";
    spooler.binaryPath = "C:\\Windows\\System32\\spoolsv.exe";
    spooler.serviceType = SERVICE_WIN32_OWN_PROCESS;
    spooler.startType = SERVICE_AUTO_START;
    spooler.state = SERVICE_RUNNING;
    spooler.dependOn = {"RpcSs"};
    spooler.acceptPause = false;
    ServiceDefinition sti;
    sti.name = "stisvc";
    sti.displayName = "Windows Image Acquisition (WIA)";
    sti.binaryPath = "C:\\Windows\\system32\\svchost.exe -k imgsvc";
    sti.startType = SERVICE_AUTO_START;
    sti.state = SERVICE_RUNNING;
    sti.dependOn = {"RpcSs"};
    sti.acceptPause = false;
    return {rpc, spooler, sti};
}

// Base 0 accepts decimal, 0x-prefixed hex and 0-prefixed octal, so "0x10" gives 16 and "010" gives
// 8; text that does not start with a number, or overflows, gives 0.
long long ToNumber(const std::string& v) {
    try {
        return std::stoll(v, nullptr, 0);
    } catch (...) {
        return 0;
    }
}

// Empty items are dropped, so "RpcSs,,X" yields two names; spaces are not trimmed.
std::vector<std::string> SplitList(const std::string& v) {
    std::vector<std::string> out;
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Reads the machine's services (the defaults when it has no file).
std::vector<ServiceDefinition> Load() {
    std::ifstream in(ServicesFile());
    if (!in) return Defaults();
    std::vector<ServiceDefinition> out;
    std::string line;
    while (std::getline(in, line)) {
        // Stripping the trailing CR lets files with CRLF line endings parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            out.emplace_back();
            out.back().name = line.substr(1, line.size() - 2);
            continue;
        }
        size_t eq = line.find('=');
        // Keys before the first [section] and lines without '=' are ignored; the key is not
        // trimmed, so "State = 4" matches no field.
        if (out.empty() || eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        // A value ends at " ;" followed by trailing spaces removed, so "4 ; running" reads as "4".
        const size_t comment = v.find(" ;");
        if (comment != std::string::npos) v.erase(comment);
        while (!v.empty() && v.back() == ' ') v.pop_back();
        ServiceDefinition& s = out.back();
        if (k == "DisplayName") s.displayName = v;
        else if (k == "BinaryPath") s.binaryPath = v;
        else if (k == "ServiceType") s.serviceType = static_cast<DWORD>(ToNumber(v));
        else if (k == "StartType") s.startType = static_cast<DWORD>(ToNumber(v));
        else if (k == "State") s.state = static_cast<DWORD>(ToNumber(v));
        else if (k == "DependOnService") s.dependOn = SplitList(v);
        else if (k == "StartTime") s.startTimeMs = ToNumber(v);
        else if (k == "StopTime") s.stopTimeMs = ToNumber(v);
        else if (k == "WaitHint") s.waitHint = static_cast<DWORD>(ToNumber(v));
        else if (k == "CheckPointStep") s.checkPointStepMs = static_cast<DWORD>(ToNumber(v));
        else if (k == "AcceptStop") s.acceptStop = ToNumber(v) != 0;
        else if (k == "AcceptPause") s.acceptPause = ToNumber(v) != 0;
        else if (k == "StartError") s.startError = static_cast<DWORD>(ToNumber(v));
        else if (k == "PendingSince") s.pendingSince = static_cast<ULONGLONG>(ToNumber(v));
    }
    // Any state outside SERVICE_STOPPED..SERVICE_PAUSED (1..7) reads back as stopped.
    for (ServiceDefinition& s : out)
        if (s.state < SERVICE_STOPPED || s.state > SERVICE_PAUSED) s.state = SERVICE_STOPPED;
    return out;
}

// Every field is written in the key=value form Load reads, dependencies joined with commas to
// match SplitList, so a saved file loads back the same.
bool Save(const std::vector<ServiceDefinition>& all) {
    std::ostringstream o;
    o << "# The machine's services (see platform/services/services.h).\n";
    for (const ServiceDefinition& s : all) {
        std::string deps;
        for (const std::string& d : s.dependOn) deps += (deps.empty() ? "" : ",") + d;
        o << "\n[" << s.name << "]\nDisplayName=" << s.displayName << "\nBinaryPath=" << s.binaryPath
          << "\nServiceType=" << s.serviceType << "\nStartType=" << s.startType << "\nState=" << s.state
          << "\nDependOnService=" << deps << "\nStartTime=" << s.startTimeMs << "\nStopTime=" << s.stopTimeMs
          << "\nWaitHint=" << s.waitHint << "\nCheckPointStep=" << s.checkPointStepMs
          << "\nAcceptStop=" << (s.acceptStop ? 1 : 0) << "\nAcceptPause=" << (s.acceptPause ? 1 : 0)
          << "\nStartError=" << s.startError << "\nPendingSince=" << s.pendingSince << "\n";
    }
    return WriteFileAtomically(ServicesFile(), o.str());
}

bool IsPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

ULONGLONG Elapsed(const ServiceDefinition& s) {
    const ULONGLONG now = GetTickCount64();
    // Returns 0 rather than wrapping when the tick count has not passed pendingSince.
    return now > s.pendingSince ? now - s.pendingSince : 0;
}

// Ends a pending state whose time has come.  Returns whether it changed.
bool Resolve(ServiceDefinition& s) {
    // A limit of -1 marks a state that is not pending, which never resolves; pause-pending
    // resolves at once and continue-pending uses the start time.
    long long limit = -1;
    DWORD next = s.state;
    if (s.state == SERVICE_START_PENDING || s.state == SERVICE_CONTINUE_PENDING) {
        limit = s.startTimeMs;
        next = SERVICE_RUNNING;
    } else if (s.state == SERVICE_STOP_PENDING) {
        limit = s.stopTimeMs;
        next = SERVICE_STOPPED;
    } else if (s.state == SERVICE_PAUSE_PENDING) {
        limit = 0;
        next = SERVICE_PAUSED;
    }
    // For example, START_PENDING with startTimeMs 500 stamped at tick 1000 becomes RUNNING on the
    // first load at tick 1500 or later.
    if (limit < 0 || Elapsed(s) < static_cast<ULONGLONG>(limit)) return false;
    s.state = next;
    s.pendingSince = 0;
    return true;
}

void BeginState(ServiceDefinition& s, DWORD state) {
    s.state = state;
    // Pending states are stamped with the current tick and any other state clears the stamp; the
    // immediate Resolve finishes a pending state whose limit is already met.
    s.pendingSince = IsPending(state) ? GetTickCount64() : 0;
    Resolve(s);
}

// The machine's services under its lock, pending states resolved; `change`
// may alter them, and they are saved when it returns true or a state moved.
template <typename Fn>
auto WithServices(Fn change) {
    // g_mutex is taken before the machine lock in every path, and the file is read and rewritten
    // whole on each call.
    std::lock_guard<std::mutex> local(g_mutex);
    MachineLock lock("services");
    std::vector<ServiceDefinition> all = Load();
    bool moved = false;
    for (ServiceDefinition& s : all) moved = Resolve(s) || moved;
    bool changed = false;
    // The callback's result is returned by value because pointers into `all` are dead once this
    // returns; a failed Save is not reported.
    auto result = change(all, changed);
    if (moved || changed) Save(all);
    return result;
}

// Compares with ASCII lower-casing and returns the first match; the pointer is valid only inside
// the current WithServices callback while `all` is not resized.
ServiceDefinition* Find(std::vector<ServiceDefinition>& all, const std::string& name) {
    for (ServiceDefinition& s : all)
        if (Lower(s.name) == Lower(name)) return &s;
    return nullptr;
}

void FillStatus(const ServiceDefinition& s, SERVICE_STATUS& st) {
    std::memset(&st, 0, sizeof st);
    st.dwServiceType = s.serviceType;
    st.dwCurrentState = s.state;
    // Accepted controls are reported only while running or paused; exit codes stay zero.
    if (s.state == SERVICE_RUNNING || s.state == SERVICE_PAUSED)
        st.dwControlsAccepted =
            (s.acceptStop ? SERVICE_ACCEPT_STOP : 0) | (s.acceptPause ? SERVICE_ACCEPT_PAUSE_CONTINUE : 0);
    if (IsPending(s.state)) {
        st.dwWaitHint = s.waitHint;
        st.dwCheckPoint = 1;
        // The checkpoint starts at 1 and rises by one per checkPointStepMs elapsed; a step of 200
        // with 650 ms elapsed gives 1 + 3 = 4.
        if (s.checkPointStepMs) st.dwCheckPoint += static_cast<DWORD>(Elapsed(s) / s.checkPointStepMs);
    }
}

DWORD ProcessIdOf(const std::vector<ServiceDefinition>& all, const ServiceDefinition& s) {
    if (s.state == SERVICE_STOPPED) return 0;
    // A stopped service reports 0; otherwise the id comes from the service's position, so index 2
    // gives 608, and removing an earlier service shifts it.
    return 600 + 4 * static_cast<DWORD>(&s - all.data());
}

bool IsActive(const ServiceDefinition& s) { return s.state != SERVICE_STOPPED; }

// Dependents of `name`, direct or not, each before the services it depends on.
std::vector<const ServiceDefinition*> DependentsOf(const std::vector<ServiceDefinition>& all, const std::string& name) {
    std::vector<const ServiceDefinition*> out;
    // The root is marked seen so a dependency leading back to it is skipped, and each dependent is
    // listed once.
    std::set<std::string> seen{Lower(name)};
    std::function<void(const std::string&)> visit = [&](const std::string& of) {
        for (const ServiceDefinition& s : all) {
            bool depends = false;
            for (const std::string& d : s.dependOn) depends = depends || Lower(d) == Lower(of);
            if (!depends || seen.count(Lower(s.name))) continue;
            seen.insert(Lower(s.name));
            visit(s.name);  // its own dependents go first
            // If B depends on A and C depends on B, DependentsOf(A) returns C then B, the order in
            // which they can be stopped.
            out.push_back(&s);
        }
    };
    visit(name);
    return out;
}

// Yields null for unknown handles and for handles of other kinds.
ServiceObject* ServiceOf(SC_HANDLE h) { return dynamic_cast<ServiceObject*>(Handle_Lookup(reinterpret_cast<HANDLE>(h))); }

DWORD MapServiceAccess(DWORD access) {
    if (access & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
    if (access & GENERIC_READ)
        access |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                  READ_CONTROL;
    if (access & GENERIC_WRITE) access |= SERVICE_CHANGE_CONFIG | READ_CONTROL;
    if (access & GENERIC_EXECUTE)
        access |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;
    // Generic bits are expanded into service rights and then removed; GENERIC_READ, for example,
    // becomes exactly the set OpenServiceW allows a non-elevated caller.
    return access & ~static_cast<DWORD>(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

// Elevated means an administrator whose token is not filtered, the same test Holds applies to
// privileges.
bool IsElevated() { return Machine_Settings().isAdmin && Machine_Settings().adminEnabled; }

// A service that is not running is started, with its dependencies first.
DWORD StartOne(std::vector<ServiceDefinition>& all, ServiceDefinition& s, std::set<std::string>& path) {
    if (s.startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
    if (s.state != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    // Every service visited during this start stays in path; a dependency that is missing or
    // already in path fails the start.
    path.insert(Lower(s.name));
    for (const std::string& d : s.dependOn) {
        ServiceDefinition* dep = Find(all, d);
        if (!dep || path.count(Lower(d))) return ERROR_SERVICE_DEPENDENCY_FAIL;
        // A dependency in any state other than stopped, pending included, counts as started.
        if (dep->state != SERVICE_STOPPED) continue;
        if (StartOne(all, *dep, path) != ERROR_SUCCESS) return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // The start error is returned after dependencies have been started; StartServiceW rolls those
    // back.
    if (s.startError) return s.startError;
    g_calls.push_back("start " + s.name);
    // A start time of 0 makes the service running at once; otherwise it stays start-pending until
    // Resolve sees the time elapse.
    BeginState(s, s.startTimeMs == 0 ? SERVICE_RUNNING : SERVICE_START_PENDING);
    return ERROR_SUCCESS;
}

size_t PutString(BYTE* base, DWORD& end, const std::u16string& text) {
    // Strings are packed backward from the end of the buffer; with end 100, "ab" moves end to 94
    // and copies 6 bytes there, and the returned offset is that new end.
    end -= static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    std::memcpy(base + end, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return end;
}

}  // namespace

extern "C" {

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access) {
    if (machine && *machine) {
        std::u16string name = machine;
        while (!name.empty() && name[0] == u'\\') name.erase(0, 1);
        if (!EqualsNoCase(name, Widen(Machine_Settings().computerName))) {
            SetLastError(RPC_S_SERVER_UNAVAILABLE);
            return nullptr;
        }
    }
    if (database && !EqualsNoCase(database, SERVICES_ACTIVE_DATABASEW)) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_managerFailure) {
            SetLastError(g_managerFailure);
            return nullptr;
        }
    }
    const DWORD userRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS |
                             GENERIC_READ | GENERIC_EXECUTE | READ_CONTROL;
    // A non-elevated caller may request only connect, enumerate, lock-status, read, execute and
    // READ_CONTROL; the rights are stored unmapped.
    if (!IsElevated() && (access & ~userRights)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(Handle_Register(new ManagerObject(access)));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access) {
    if (!dynamic_cast<ManagerObject*>(Handle_Lookup(reinterpret_cast<HANDLE>(manager)))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!serviceName) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // Names over 256 characters are refused before the service list is read.
    if (!*serviceName || wcslen16(serviceName) > 256) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const DWORD rights = MapServiceAccess(access);
    const DWORD userRights =
        SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE | READ_CONTROL;
    // Existence is checked before access, so a non-elevated caller learns a name is unknown before
    // being refused; the lookup may also save resolved pending states.
    std::string found = WithServices([&](std::vector<ServiceDefinition>& all, bool&) {
        ServiceDefinition* s = Find(all, Narrow(serviceName));
        return s ? s->name : std::string();
    });
    if (found.empty()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    if (!IsElevated() && (rights & ~userRights)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(Handle_Register(new ServiceObject(found, rights)));
}

BOOL CloseServiceHandle(SC_HANDLE h) {
    HandleObject* o = Handle_Lookup(reinterpret_cast<HANDLE>(h));
    // Other handle kinds are refused here even when they are valid handles.
    if (!dynamic_cast<ManagerObject*>(o) && !dynamic_cast<ServiceObject*>(o)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Handle_Close(reinterpret_cast<HANDLE>(h));
    return TRUE;
}

// Looks the handle's service up with the right it needs; 0 or the error.
static DWORD CheckService(SC_HANDLE h, DWORD right, ServiceObject** out) {
    ServiceObject* o = ServiceOf(h);
    if (!o) return ERROR_INVALID_HANDLE;
    // Every bit of the requested right must be present in the handle's access.
    if ((o->access & right) != right) return ERROR_ACCESS_DENIED;
    *out = o;
    return ERROR_SUCCESS;
}

BOOL QueryServiceStatus(SC_HANDLE h, LPSERVICE_STATUS status) {
    ServiceObject* o = nullptr;
    DWORD e = CheckService(h, SERVICE_QUERY_STATUS, &o);
    if (!e && !status) e = ERROR_INVALID_ADDRESS;
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool&) -> DWORD {
            ServiceDefinition* s = Find(all, o->name);
            if (!s) return ERROR_SERVICE_DOES_NOT_EXIST;
            FillStatus(*s, *status);
            return ERROR_SUCCESS;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

BOOL QueryServiceStatusEx(SC_HANDLE h, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    ServiceObject* o = nullptr;
    DWORD e = CheckService(h, SERVICE_QUERY_STATUS, &o);
    if (!e && level != SC_STATUS_PROCESS_INFO) e = ERROR_INVALID_LEVEL;
    // needed must be given even when the buffer is large enough.
    if (!e && !needed) e = ERROR_INVALID_ADDRESS;
    if (!e && (size < sizeof(SERVICE_STATUS_PROCESS) || !buffer)) {
        *needed = sizeof(SERVICE_STATUS_PROCESS);
        e = ERROR_INSUFFICIENT_BUFFER;
    }
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool&) -> DWORD {
            ServiceDefinition* s = Find(all, o->name);
            if (!s) return ERROR_SERVICE_DOES_NOT_EXIST;
            SERVICE_STATUS st;
            FillStatus(*s, st);
            SERVICE_STATUS_PROCESS p{};
            // SERVICE_STATUS_PROCESS begins with the same seven DWORD fields as SERVICE_STATUS, so
            // the prefix copy fills them.
            std::memcpy(&p, &st, sizeof st);
            p.dwProcessId = ProcessIdOf(all, *s);
            std::memcpy(buffer, &p, sizeof p);
            *needed = sizeof p;
            return ERROR_SUCCESS;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

BOOL StartServiceW(SC_HANDLE h, DWORD, LPCWSTR*) {
    ServiceObject* o = nullptr;
    DWORD e = CheckService(h, SERVICE_START, &o);
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool& changed) -> DWORD {
            ServiceDefinition* s = Find(all, o->name);
            if (!s) return ERROR_SERVICE_DOES_NOT_EXIST;
            std::set<std::string> path;
            // The snapshot and log length let a failed start undo dependencies it already started
            // and their log lines; "already running" and "disabled" return before anything
            // changes.
            const std::vector<ServiceDefinition> before = all;
            const size_t calls = g_calls.size();
            const DWORD r = StartOne(all, *s, path);
            if (r != ERROR_SUCCESS && r != ERROR_SERVICE_ALREADY_RUNNING && r != ERROR_SERVICE_DISABLED) {
                // a failed start leaves nothing started (dependencies included)
                all = before;
                g_calls.resize(calls);
                return r;
            }
            // Only a real start marks the list changed, though resolved pending states can still
            // cause a save.
            changed = r == ERROR_SUCCESS;
            return r;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

BOOL ControlService(SC_HANDLE h, DWORD control, LPSERVICE_STATUS status) {
    DWORD right = 0;
    switch (control) {
        case SERVICE_CONTROL_STOP: right = SERVICE_STOP; break;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE: right = SERVICE_PAUSE_CONTINUE; break;
        case SERVICE_CONTROL_INTERROGATE: right = SERVICE_INTERROGATE; break;
        default: break;
    }
    ServiceObject* o = ServiceOf(h);
    DWORD e = o ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    // Unknown control codes fail only after the handle check.
    if (!e && !right) e = ERROR_INVALID_PARAMETER;
    if (!e && (o->access & right) != right) e = ERROR_ACCESS_DENIED;
    if (!e && !status) e = ERROR_INVALID_ADDRESS;
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool& changed) -> DWORD {
            ServiceDefinition* s = Find(all, o->name);
            if (!s) return ERROR_SERVICE_DOES_NOT_EXIST;
            // Logged before the state checks, so refused controls appear in the log too.
            g_calls.push_back("control " + s->name + " " + std::to_string(control));  // under g_mutex
            DWORD r = ERROR_SUCCESS;
            if (s->state == SERVICE_STOPPED) r = ERROR_SERVICE_NOT_ACTIVE;
            else if (IsPending(s->state)) r = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
            else if (control == SERVICE_CONTROL_STOP) {
                if (!s->acceptStop) r = ERROR_INVALID_SERVICE_CONTROL;
                else
                    for (const ServiceDefinition* d : DependentsOf(all, s->name))
                        if (IsActive(*d)) r = ERROR_DEPENDENT_SERVICES_RUNNING;
                if (!r) BeginState(*s, s->stopTimeMs == 0 ? SERVICE_STOPPED : SERVICE_STOP_PENDING);
            } else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) {
                if (!s->acceptPause) r = ERROR_INVALID_SERVICE_CONTROL;
                else BeginState(*s, control == SERVICE_CONTROL_PAUSE ? SERVICE_PAUSED : SERVICE_RUNNING);
            }
            // Interrogate succeeds on a running or paused service but never marks the list
            // changed.
            changed = r == ERROR_SUCCESS && control != SERVICE_CONTROL_INTERROGATE;
            // the refusals that still report the service's status
            if (r == ERROR_SUCCESS || r == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || r == ERROR_INVALID_SERVICE_CONTROL ||
                r == ERROR_SERVICE_NOT_ACTIVE)
                FillStatus(*s, *status);
            return r;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

BOOL EnumDependentServicesW(SC_HANDLE h, DWORD stateFilter, LPENUM_SERVICE_STATUSW services, DWORD size,
                            LPDWORD needed, LPDWORD returned) {
    ServiceObject* o = nullptr;
    DWORD e = CheckService(h, SERVICE_ENUMERATE_DEPENDENTS, &o);
    if (!e && (!needed || !returned)) e = ERROR_INVALID_ADDRESS;
    // The filter must be a non-zero subset of SERVICE_STATE_ALL.
    if (!e && (stateFilter == 0 || (stateFilter & ~static_cast<DWORD>(SERVICE_STATE_ALL)))) e = ERROR_INVALID_PARAMETER;
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool&) -> DWORD {
            std::vector<const ServiceDefinition*> list;
            for (const ServiceDefinition* d : DependentsOf(all, o->name))
                if (IsActive(*d) ? (stateFilter & SERVICE_ACTIVE) : (stateFilter & SERVICE_INACTIVE))
                    list.push_back(d);
            DWORD bytes = 0;
            // Each dependent needs one ENUM_SERVICE_STATUSW plus both names with terminators; name
            // "A" and display "Bee" add (1 + 3 + 2) * 2 = 12 bytes of text.
            for (const ServiceDefinition* d : list)
                bytes += static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSW) +
                                            (Widen(d->name).size() + Widen(d->displayName).size() + 2) * sizeof(WCHAR));
            *returned = 0;
            *needed = bytes;
            // returned and needed are set before this check so ERROR_MORE_DATA still reports the
            // size; with no matching dependents the call succeeds with 0 even when services is
            // null.
            if (size < bytes || (bytes && !services)) return ERROR_MORE_DATA;
            BYTE* base = reinterpret_cast<BYTE*>(services);
            DWORD end = bytes;
            // Rows fill the front of the buffer in DependentsOf order while PutString fills names
            // from the back, which the size computed above keeps from overlapping.
            for (size_t i = 0; i < list.size(); ++i) {
                ENUM_SERVICE_STATUSW& row = services[i];
                row.lpServiceName = reinterpret_cast<LPWSTR>(base + PutString(base, end, Widen(list[i]->name)));
                row.lpDisplayName =
                    reinterpret_cast<LPWSTR>(base + PutString(base, end, Widen(list[i]->displayName)));
                FillStatus(*list[i], row.ServiceStatus);
            }
            *returned = static_cast<DWORD>(list.size());
            return ERROR_SUCCESS;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

BOOL QueryServiceConfigW(SC_HANDLE h, LPQUERY_SERVICE_CONFIGW config, DWORD size, LPDWORD needed) {
    ServiceObject* o = nullptr;
    DWORD e = CheckService(h, SERVICE_QUERY_CONFIG, &o);
    if (!e && !needed) e = ERROR_INVALID_ADDRESS;
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool&) -> DWORD {
            ServiceDefinition* s = Find(all, o->name);
            if (!s) return ERROR_SERVICE_DOES_NOT_EXIST;
            std::u16string deps;
            // Each name is followed by a null and PutString adds one more, giving the
            // double-null-terminated list; {"RpcSs"} becomes seven characters.
            for (const std::string& d : s->dependOn) deps += Widen(d) + u'\0';
            const std::u16string path = Widen(s->binaryPath), display = Widen(s->displayName),
                                 account = u"LocalSystem";
            // The 1 + 1 after the path covers its terminator and the empty load-order group; the
            // other counts cover each string's terminator.
            const DWORD bytes = static_cast<DWORD>(
                sizeof(QUERY_SERVICE_CONFIGW) +
                (path.size() + 1 + 1 + deps.size() + 1 + account.size() + 1 + display.size() + 1) * sizeof(WCHAR));
            *needed = bytes;
            if (size < bytes || !config) return ERROR_INSUFFICIENT_BUFFER;
            BYTE* base = reinterpret_cast<BYTE*>(config);
            DWORD end = bytes;
            config->dwServiceType = s->serviceType;
            config->dwStartType = s->startType;
            // Error control, tag, account and load-order group are fixed values, not read from the
            // file.
            config->dwErrorControl = SERVICE_ERROR_NORMAL;
            config->dwTagId = 0;
            config->lpBinaryPathName = reinterpret_cast<LPWSTR>(base + PutString(base, end, path));
            config->lpLoadOrderGroup = reinterpret_cast<LPWSTR>(base + PutString(base, end, u""));
            config->lpDependencies = reinterpret_cast<LPWSTR>(base + PutString(base, end, deps));
            config->lpServiceStartName = reinterpret_cast<LPWSTR>(base + PutString(base, end, account));
            config->lpDisplayName = reinterpret_cast<LPWSTR>(base + PutString(base, end, display));
            return ERROR_SUCCESS;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

BOOL ChangeServiceConfigW(SC_HANDLE h, DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPath,
                          LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR startName,
                          LPCWSTR password, LPCWSTR displayName) {
    ServiceObject* o = nullptr;
    DWORD e = CheckService(h, SERVICE_CHANGE_CONFIG, &o);
    if (!e && (serviceType != SERVICE_NO_CHANGE || errorControl != SERVICE_NO_CHANGE || binaryPath ||
               loadOrderGroup || tagId || dependencies || startName || password || displayName))
        e = ERROR_INVALID_PARAMETER;  // the stand-in changes the start type only
    // Start types above SERVICE_DISABLED (4) are refused.
    if (!e && startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED) e = ERROR_INVALID_PARAMETER;
    if (!e)
        e = WithServices([&](std::vector<ServiceDefinition>& all, bool& changed) -> DWORD {
            ServiceDefinition* s = Find(all, o->name);
            if (!s) return ERROR_SERVICE_DOES_NOT_EXIST;
            if (startType != SERVICE_NO_CHANGE) s->startType = startType;
            // Marked changed even when startType is SERVICE_NO_CHANGE, so the file is rewritten.
            changed = true;
            return ERROR_SUCCESS;
        });
    SetLastError(e);
    return e == ERROR_SUCCESS;
}

}  // extern "C"

namespace winsim {

bool Services_Define(const ServiceDefinition& service) {
    // Names that are empty or contain brackets, line breaks or slashes are refused, since they
    // could not be saved as a [section] line.
    if (service.name.empty() || service.name.find_first_of("[]\r\n/\\") != std::string::npos) return false;
    return WithServices([&](std::vector<ServiceDefinition>& all, bool& changed) {
        ServiceDefinition s = service;
        // Stamps pending states with the current tick, overriding any pendingSince given; an
        // out-of-range state is saved as given and reads back as stopped on the next Load.
        BeginState(s, s.state);
        // Replacing a case-insensitive match also replaces its spelling of the name.
        if (ServiceDefinition* old = Find(all, s.name)) *old = s;
        else all.push_back(s);
        changed = true;
        return true;
    });
}

bool Services_Remove(const std::string& name) {
    return WithServices([&](std::vector<ServiceDefinition>& all, bool& changed) {
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const ServiceDefinition& s) { return Lower(s.name) == Lower(name); });
        // Nothing is saved when no name matches; services that still depend on a removed one fail
        // to start with ERROR_SERVICE_DEPENDENCY_FAIL.
        if (it == all.end()) return false;
        all.erase(it);
        changed = true;
        return true;
    });
}

std::vector<ServiceDefinition> Services_List() {
    // Returns a copy after pending states are resolved, which may rewrite the file.
    return WithServices([](std::vector<ServiceDefinition>& all, bool&) { return all; });
}

DWORD Services_State(const std::string& name) {
    return WithServices([&](std::vector<ServiceDefinition>& all, bool&) -> DWORD {
        ServiceDefinition* s = Find(all, name);
        // 0 for an unknown name, a value no state uses.
        return s ? s->state : 0;
    });
}

bool Services_SetState(const std::string& name, DWORD state) {
    // Only states 1..7 are accepted; BeginState stamps pending ones so they resolve on their
    // configured timers.
    if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) return false;
    return WithServices([&](std::vector<ServiceDefinition>& all, bool& changed) {
        ServiceDefinition* s = Find(all, name);
        if (!s) return false;
        BeginState(*s, state);
        changed = true;
        return true;
    });
}

size_t Services_OpenHandleCount() { return Handle_CountKind("scmanager") + Handle_CountKind("service"); }

std::vector<std::string> Services_Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void Services_ClearCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

void Services_SetManagerFailure(DWORD error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Affects only later OpenSCManagerW calls; handles already open keep working.
    g_managerFailure = error;
}

// services.ini is left as it is, so defined services and their states carry over.
void Internal_ResetServices() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_managerFailure = 0;
}

}  // namespace winsim
