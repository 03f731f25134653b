/*
 * Implements a set of Win32 kernel calls on POSIX: a per-thread last error, a real or virtual tick
 * clock, debug trace lines, an environment seeded from the machine settings, message boxes, module
 * loading, and local, global and heap memory. Most state sits in the anonymous namespace and is
 * guarded by g_mutex. Moveable global blocks have their own mutex, and the exit hook another. A
 * module is a heap Module record whose address is its HMODULE, checked against g_modules. A name
 * resolves to a registered builtin export table, an ELF library opened with dlopen, or a file read
 * by the resource loader.
 */
#include "kernel.h"
#include "process.h"
#include "psapi.h"
#include "pause_point.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <deque>
#include <fstream>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "../files/files.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "../windows/uidriver.h"

namespace winsim {
namespace {
std::atomic<bool> g_ownHandleFails{false};  // GetModuleHandleW(NULL) fails (tests)

// Each thread has its own value: SetLastError on one thread is not seen by GetLastError on
// another.
thread_local DWORD t_lastError = 0;

std::mutex g_mutex;  // guards everything below

// ---- clock ----
// Real by default.  A virtual clock is a count of milliseconds that moves only
// when a thread sleeps or a wait ends by its time-out, or when a test or an
// idle message pump advances it: this process's own, or the machine's, kept
// in <root>/clock and mapped by every process of the machine.
static_assert(std::atomic<ULONGLONG>::is_always_lock_free, "the machine's clock is shared between processes");
std::atomic<bool> g_virtualClock{false};
std::atomic<ULONGLONG> g_ownNow{0};
// All clock reads and advances go through this pointer; it is switched between the two counters
// only under g_mutex.
std::atomic<ULONGLONG>* g_now = &g_ownNow;  // g_ownNow, or the machine's mapped clock
void* g_machineClock = nullptr;             // the mapping, when the machine's clock is used
// The real clock counts milliseconds from this moment, plus 1000000.
const auto g_start = std::chrono::steady_clock::now();

// The caller holds g_mutex. g_now is pointed back at g_ownNow before the unmap, so no later access
// follows it into the released page.
void DropMachineClock() {
    if (!g_machineClock) return;
    g_now = &g_ownNow;
    ::munmap(g_machineClock, sizeof(ULONGLONG));
    g_machineClock = nullptr;
}

// ---- trace ----
std::vector<std::string> g_trace;

// ---- environment ----
bool g_envReady = false;
// Name-value pairs in insertion order; lookups compare names without regard to case.
std::vector<std::pair<std::u16string, std::u16string>> g_env;

// ---- message boxes ----
std::vector<MessageBoxRecord> g_boxes;
// Answers for coming boxes, taken from the front; when it is empty a box gets its style's default
// answer.
std::deque<int> g_boxScript;
std::function<void(const MessageBoxRecord&)> g_boxOpenHook;
// Counts boxes whose open hook is running; it is read without g_mutex.
std::atomic<int> g_boxesOpen{0};
bool g_scriptAnswersLoaded = false;  // the run's UI script was read for answers

// ---- modules ----
uint64_t NextModuleOrder() {
    // Each Module takes the next value when it is constructed, so a lower order means loaded
    // earlier. GetModuleHandleW uses this to pick the first loaded of several same-named modules.
    static std::atomic<uint64_t> next{0};
    return next++;
}
// A loaded module; the HMODULE handed out is this record's address. refs counts loads not yet
// matched by FreeLibrary. Each module that LoadLibraryExW adds has exactly one of builtin, dl or
// resources set.
struct Module {
    int refs = 1;
    std::string hostPath;
    std::u16string winPath;
    std::u16string baseName;
    void* dl = nullptr;
    void* resources = nullptr;
    const std::map<std::string, FARPROC>* builtin = nullptr;
    uint64_t order = NextModuleOrder();  // load order
};
// Every live Module; a handle counts only if its pointer is in this set.
std::set<Module*> g_modules;
// Stand-in modules by upper-case name.  A function-local table, so that other
// components may register theirs from static initialisers.
std::map<std::u16string, std::map<std::string, FARPROC>>& Builtins() {
    static std::map<std::u16string, std::map<std::string, FARPROC>> table;
    return table;
}
// Upper-case base names that LoadLibraryExW refuses with ERROR_MOD_NOT_FOUND, whether a builtin or
// a file with that name exists.
std::set<std::u16string> g_missing;
std::map<std::u16string, BuiltinFilterFn>& BuiltinFilters() {
    static std::map<std::u16string, BuiltinFilterFn> table;
    return table;
}
// Set by Module_SetResourceLoader. While the loader is null, a file that is not ELF fails to load.
ResourceLoaderFn g_resLoad = nullptr;
ResourceFreeFn g_resFree = nullptr;
// The program's own handle, from GetModuleHandleW(NULL). It is never in g_modules, so FreeLibrary
// and GetProcAddress reject it.
Module g_processModule;

// The caller holds g_mutex. The list is built on first use and again after
// Internal_ResetMachineState clears g_envReady, which drops variables set before with
// SetEnvironmentVariableW.
void EnsureEnv() {
    if (g_envReady) return;
    g_envReady = true;
    g_env.clear();
    const MachineSettings& s = Machine_Settings();
    auto add = [](const char16_t* k, const std::u16string& v) { g_env.emplace_back(k, v); };
    add(u"SystemRoot", KnownFolder_Windows());
    add(u"windir", KnownFolder_Windows());
    // The first two characters of the Windows folder, e.g. "C:" from "C:\Windows".
    add(u"SystemDrive", KnownFolder_Windows().substr(0, 2));
    add(u"USERPROFILE", KnownFolder_UserProfile());
    add(u"APPDATA", KnownFolder_AppData());
    add(u"LOCALAPPDATA", KnownFolder_LocalAppData());
    add(u"TEMP", KnownFolder_Temp());
    add(u"TMP", KnownFolder_Temp());
    add(u"PUBLIC", KnownFolder_Public());
    add(u"ALLUSERSPROFILE", KnownFolder_ProgramData());
    add(u"ProgramData", KnownFolder_ProgramData());
    add(u"ProgramFiles", KnownFolder_ProgramFiles());
    add(u"ProgramFiles(x86)", KnownFolder_ProgramFilesX86());
    add(u"COMPUTERNAME", Widen(s.computerName));
    add(u"USERNAME", Widen(s.userName));
    add(u"PROCESSOR_ARCHITECTURE", s.is64Bit ? u"AMD64" : u"x86");
}

std::u16string Upper(const std::u16string& s) { return ToUpper(s); }
// Whether the builtin module (proc nullptr) or one of its entry points is there.
bool BuiltinPresent(const std::u16string& baseName, const char* proc) {
    // A builtin with no filter, or with a null one, counts as present; otherwise the filter
    // decides, and it is given nullptr when asked about the module itself.
    auto f = BuiltinFilters().find(Upper(baseName));
    return f == BuiltinFilters().end() || !f->second || f->second(proc);
}

std::u16string BaseName(const std::u16string& p) {
    // Splits at the last backslash, slash or colon, so "C:foo.dll" gives "foo.dll".
    size_t k = p.find_last_of(u"\\/:");
    return k == std::u16string::npos ? p : p.substr(k + 1);
}

// Only the base name is searched, so a dot in a folder name does not count as an extension.
bool HasExtension(const std::u16string& name) {
    std::u16string b = BaseName(name);
    return b.find(u'.') != std::u16string::npos;
}

int DefaultAnswer(UINT style) {
    // Only the second default button is told apart; any other default button answers as the first.
    bool second = (style & 0xF00) == MB_DEFBUTTON2;
    // The low four bits choose the button set; any set not listed, MB_OK among them, answers IDOK.
    switch (style & 0xF) {
        case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
        case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
        case MB_YESNOCANCEL: return second ? IDNO : IDYES;
        case MB_YESNO: return second ? IDNO : IDYES;
        case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
        default: return IDOK;
    }
}

// The pointer is looked up before any use, so an unknown handle yields nullptr and is not
// dereferenced.
Module* FindModule(HMODULE h) {
    Module* m = reinterpret_cast<Module*>(h);
    return g_modules.count(m) ? m : nullptr;
}

typedef BOOL (*DllMainFn)(HINSTANCE, DWORD, LPVOID);

// DllMain is tried first, then DllEntryPoint; a library with neither gets no attach or detach
// call.
DllMainFn EntryOf(void* dl) {
    void* p = dlsym(dl, "DllMain");
    if (!p) p = dlsym(dl, "DllEntryPoint");
    return reinterpret_cast<DllMainFn>(p);
}

}  // namespace

// Only the environment flag is cleared under g_mutex; the environment is rebuilt on its next use.
// The other parts are reset one after another.
void Internal_ResetMachineState() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_envReady = false;
    }
    Internal_ResetRegistry();
    Internal_ResetSpooler();
    Process_Reset();
    Internal_ResetSecurity();
    Internal_ResetShellLinks();
    Internal_ResetShutdowns();
    Internal_ResetServices();
}

// Always goes back to this process's own counter, unmapping any machine clock, and sets it to
// startMs. With virtualClock false the counter keeps the value but is not read.
void Clock_SetVirtual(bool virtualClock, ULONGLONG startMs) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DropMachineClock();
    g_ownNow = startMs;
    g_virtualClock = virtualClock;
}
void Clock_Advance(ULONGLONG ms) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Advances whichever clock g_now points at. When that is the machine's mapped clock, every
    // process sharing it sees the jump.
    g_now->fetch_add(ms);
}
bool Clock_IsVirtual() { return g_virtualClock; }
void Clock_AdvanceTo(ULONGLONG due) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ULONGLONG now = g_now->load();
    // Moves the clock forward to due and never back. compare_exchange_weak reloads now when it
    // fails, so the loop stops once another process has passed due: now 500 and due 800 give 800,
    // while now 900 stays 900.
    while (now < due && !g_now->compare_exchange_weak(now, due)) {
    }
}

// On a failure to open, size or map the file, g_now stays on this process's own counter.
void Internal_UseMachineClock(const std::string& root, bool machineClock) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!machineClock) {
        // Leaving a machine that kept one: back to the real clock.
        if (g_machineClock) {
            DropMachineClock();
            g_virtualClock = false;
        }
        return;
    }
    DropMachineClock();
    const std::string path = root + "/clock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    {
        // The first process to map it sets the start under the lock, so two
        // starting together do not both start it.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(ULONGLONG))) {
            // A new file starts at 1000000, the same base GetTickCount64 adds to the real clock.
            const ULONGLONG start = 1000000;
            if (::ftruncate(fd, sizeof(ULONGLONG)) != 0 ||
                ::pwrite(fd, &start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) {
                ::close(fd);
                return;
            }
        }
        ::flock(fd, LOCK_UN);
    }
    // The mapping is shared, so every process mapping the file updates the same atomic in place.
    // Closing the descriptor afterwards does not undo the mapping.
    void* map = ::mmap(nullptr, sizeof(ULONGLONG), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    g_machineClock = map;
    g_now = static_cast<std::atomic<ULONGLONG>*>(map);
    g_virtualClock = true;
}

// A copy of every debug line this process has written since the last Trace_Clear.
std::vector<std::string> Trace_Lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_trace;
}
void Trace_Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_trace.clear();
}

std::vector<MessageBoxRecord> MessageBox_Records() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_boxes;
}
void MessageBox_Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boxes.clear();
    g_boxScript.clear();
    g_scriptAnswersLoaded = false;  // a new run reads its script again
}
void MessageBox_Script(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boxScript.assign(answers.begin(), answers.end());
}
void MessageBox_SetOpenHook(std::function<void(const MessageBoxRecord&)> hook) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boxOpenHook = std::move(hook);
}
// Read without g_mutex, so a hook can call it while MessageBoxW is inside that hook.
int MessageBox_OpenCount() { return g_boxesOpen.load(); }

void Module_RegisterBuiltin(const std::u16string& name, const std::map<std::string, FARPROC>& exports) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces any earlier table of the same upper-case name.
    Builtins()[Upper(name)] = exports;
}
// Upper-case names that GetModuleHandleW loads on demand when no module of that name is loaded.
std::set<std::u16string>& Residents() {
    static std::set<std::u16string> residents;
    return residents;
}
void Module_SetResident(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Residents().insert(Upper(name));
}
void Module_UnregisterBuiltin(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Builtins().erase(Upper(name));
}
void Module_SetBuiltinFilter(const std::u16string& name, BuiltinFilterFn filter) {
    std::lock_guard<std::mutex> lock(g_mutex);
    BuiltinFilters()[Upper(name)] = filter;
}
void Module_SetOwnHandleFailure(bool fail) { g_ownHandleFails = fail; }

void Module_SetMissing(const std::u16string& name, bool missing) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (missing) g_missing.insert(Upper(name));
    else g_missing.erase(Upper(name));
}
std::u16string Module_WinPath(HMODULE h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Module* m = FindModule(h);
    return m ? m->winPath : std::u16string();
}
// The running program's own resources, appended to its file; read again when
// the program's path changes.
void* ProgramResources() {
    // The data is cached for one program path; it is freed and loaded again when
    // Machine_Settings().exeName changes, and tried again while it is still null.
    static std::string loadedFor;
    static void* data = nullptr;
    std::string exe = Machine_Settings().exeName;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (exe != loadedFor || !data) {
        if (data && g_resFree) g_resFree(data);
        data = nullptr;
        loadedFor = exe;
        std::string host;
        DWORD err = 0;
        // Both a loader and a host path for the program are needed; without them data stays null
        // and the next call tries again.
        if (g_resLoad && MapPath(Widen(exe), host, &err)) data = g_resLoad(host);
    }
    return data;
}

void Module_SetResourceLoader(ResourceLoaderFn load, ResourceFreeFn free) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_resLoad = load;
    g_resFree = free;
}
void* Module_ResourceData(HMODULE h) {
    // A null handle or the program's own handle both mean the program's resources.
    if (!h || reinterpret_cast<Module*>(h) == &g_processModule) return ProgramResources();
    std::lock_guard<std::mutex> lock(g_mutex);
    Module* m = FindModule(h);
    return m ? m->resources : nullptr;
}
bool Module_FileInUse(const std::string& hostPath) {
    // Paths are compared after lexical normalisation only, so "a/./b.so" matches "a/b.so", but a
    // relative path does not match an absolute one. Only modules opened with dlopen are
    // considered.
    const std::string wanted = std::filesystem::path(hostPath).lexically_normal().string();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Module* m : g_modules)
        if (m->dl && std::filesystem::path(m->hostPath).lexically_normal().string() == wanted) return true;
    return false;
}
size_t Module_LoadedCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_modules.size();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

DWORD GetLastError(void) { return t_lastError; }
void SetLastError(DWORD e) { t_lastError = e; }
// The kernel thread id, so each thread of the process gets its own value.
DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(::syscall(SYS_gettid)); }
DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }
// The pseudo-handle -1, the same on every call.
HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

// A program's first look at the clock takes the clock of the machine it runs
// on ($QM_MACHINE_ROOT, when nothing selected one before): a program that
// only waits keeps the machine's clock too.
static void TakeTheMachinesClock() {
    // Exactly one caller runs Internal_TakeEnvironmentMachineClock. The relaxed load skips the
    // exchange once the flag is set, and the exchange settles a race.
    static std::atomic<bool> looked{false};
    if (looked.load(std::memory_order_relaxed) || looked.exchange(true)) return;
    Internal_TakeEnvironmentMachineClock();
}

// Under a virtual clock, sleeping only advances the clock by ms and returns at once.
void Sleep(DWORD ms) {
    TakeTheMachinesClock();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_virtualClock) {
            g_now->fetch_add(ms);
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ULONGLONG GetTickCount64(void) {
    TakeTheMachinesClock();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_virtualClock) return g_now->load();
    // Milliseconds since g_start plus 1000000, so the count never starts near zero.
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count()) +
           1000000;
}
// Keeps the low 32 bits of the 64-bit count, so the value wraps.
DWORD GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

// Whole-second resolution: wMilliseconds is always 0.
static void FillTime(LPSYSTEMTIME t, bool local) {
    if (!t) return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (local) localtime_r(&now, &tm);
    else gmtime_r(&now, &tm);
    t->wYear = static_cast<WORD>(tm.tm_year + 1900);
    t->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    t->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    t->wDay = static_cast<WORD>(tm.tm_mday);
    t->wHour = static_cast<WORD>(tm.tm_hour);
    t->wMinute = static_cast<WORD>(tm.tm_min);
    t->wSecond = static_cast<WORD>(tm.tm_sec);
    t->wMilliseconds = 0;
}
void GetLocalTime(LPSYSTEMTIME t) { FillTime(t, true); }
void GetSystemTime(LPSYSTEMTIME t) { FillTime(t, false); }

void OutputDebugStringA(LPCSTR s) {
    if (!s) return;
    std::u16string w;
    // Each byte becomes one UTF-16 unit, so multi-byte UTF-8 sequences are not decoded.
    for (const char* p = s; *p; ++p) w += static_cast<unsigned char>(*p);
    OutputDebugStringW(w.c_str());
}

namespace {
// QM_KILL_AFTER_TRACE="TEXT" or "TEXT#N": the program ends at once, as a
// killed process does (no clean-up, exit code 137), right after the N-th
// (default: first) debug line holding TEXT is written; "#N" alone: after
// its N-th debug line of any text.  Read by the program
// it was set for, and taken out of the environment its own children get.
struct KillPoint {
    std::string text;
    int count = 0;
    static KillPoint FromEnv(const char* name);
};
// QM_STOP_AT_TRACE=1: the whole program stops (SIGSTOP) right after each of
// its debug lines is written, until it is continued (SIGCONT): a test looks
// at the machine as a kill at that line would leave it.  Taken out of the
// environment its children get, like the kill point.
// QM_STOP_AFTER_TRACE="TEXT#N": the same once, right after the N-th
// (default: first) debug line holding TEXT: a test holds the program there
// (a second program started meanwhile meets it mid-work) and continues it.
KillPoint KillPoint::FromEnv(const char* name) {
    // Seam_Place splits the value into text and count, and the variable is removed so child
    // processes do not inherit it. If the variable is unset or empty, count stays 0 and the point
    // never fires.
    KillPoint k;
    if (const char* v = std::getenv(name); v && *v) {
        SeamPlace place = Seam_Place(name, v);
        k.text = std::move(place.text);
        k.count = place.count;
        unsetenv(name);
    }
    return k;
}
bool StopAtTrace() {
    // Read once per process; the variable is removed even when it is not "1".
    static const bool stop = [] {
        const char* v = std::getenv("QM_STOP_AT_TRACE");
        const bool on = v && *v == '1';
        unsetenv("QM_STOP_AT_TRACE");
        return on;
    }();
    return stop;
}
}  // namespace

void OutputDebugStringW(LPCWSTR s) {
    if (!s) return;
    std::string line = Narrow(s);
    std::string root = Machine_Root();
    // Function-local statics: the variables are read at the first debug line, and the counts carry
    // over from call to call.
    static KillPoint kill = KillPoint::FromEnv("QM_KILL_AFTER_TRACE");
    static KillPoint hold = KillPoint::FromEnv("QM_STOP_AFTER_TRACE");
    bool stop = StopAtTrace();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_trace.push_back(line);
        {
            // Opened, appended to and closed for each line, so the file already holds the line if
            // the process is killed right after; a line without a trailing newline gets one.
            std::ofstream out(root + "/trace.log", std::ios::app | std::ios::binary);
            out << line;
            if (line.empty() || line.back() != '\n') out << '\n';
        }
        // The count goes down only on matching lines. At zero the process ends with 137 after the
        // line is both recorded and written; _exit runs no destructors or atexit handlers.
        if (kill.count > 0 && line.find(kill.text) != std::string::npos && --kill.count == 0) _exit(137);
        if (hold.count > 0 && line.find(hold.text) != std::string::npos && --hold.count == 0) stop = true;
    }
    // Raised after g_mutex is released; the whole process stays stopped until SIGCONT.
    if (stop) raise(SIGSTOP);
}

// The value is copied out under the lock and written to buf after the lock is released.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string value;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EnsureEnv();
        bool found = false;
        for (auto& kv : g_env) {
            if (EqualsNoCase(kv.first, name)) {
                value = kv.second;
                found = true;
                break;
            }
        }
        if (!found) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
    }
    // A null or small buffer gets the size needed with the NUL; success returns the length without
    // it. "C:\Windows" (10 characters) returns 11 for size 10 and 10 for size 11.
    if (!buf || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buf, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureEnv();
    for (auto it = g_env.begin(); it != g_env.end(); ++it) {
        if (EqualsNoCase(it->first, name)) {
            // A null value deletes the variable; the loop returns right after the erase, so the
            // invalid iterator is not used again.
            if (value) it->second = value;
            else g_env.erase(it);
            return TRUE;
        }
    }
    // Deleting a variable that does not exist still returns TRUE.
    if (value) g_env.emplace_back(name, value);
    return TRUE;
}

// Replaces each %NAME% with its value; an empty or unknown name keeps its percent signs. "%NOPE%x"
// stays "%NOPE%x", and the closing percent of an unknown name can open the next one, so in
// "%NOPE%TEMP%" the TEMP part is expanded.
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string in = src, out;
    size_t i = 0;
    while (i < in.size()) {
        size_t a = in.find(u'%', i);
        if (a == std::u16string::npos) {
            out += in.substr(i);
            break;
        }
        size_t b = in.find(u'%', a + 1);
        if (b == std::u16string::npos) {
            out += in.substr(i);
            break;
        }
        out += in.substr(i, a - i);
        std::u16string name = in.substr(a + 1, b - a - 1);
        WCHAR v[32768];
        // A value of 32768 characters or more returns a count of at least 32768 and is treated as
        // not found. A failed lookup also leaves ERROR_ENVVAR_NOT_FOUND as the last error.
        DWORD n = name.empty() ? 0 : GetEnvironmentVariableW(name.c_str(), v, 32768);
        if (n > 0 && n < 32768) {
            out += v;
            i = b + 1;
        } else {
            out += in.substr(a, b - a);
            i = b;
        }
    }
    // Returns the length with the NUL; a dst that is too small is left untouched and gets the same
    // count.
    DWORD need = static_cast<DWORD>(out.size() + 1);
    if (dst && size >= need) std::memcpy(dst, out.c_str(), need * sizeof(WCHAR));
    return need;
}

BOOL GetComputerNameW(LPWSTR buf, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string n = Widen(Machine_Settings().computerName);
    if (!buf || *size < n.size() + 1) {
        *size = static_cast<DWORD>(n.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buf, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
    *size = static_cast<DWORD>(n.size());
    return TRUE;
}

BOOL GetUserNameW(LPWSTR buf, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string n = Widen(Machine_Settings().userName);
    if (!buf || *size < n.size() + 1) {
        *size = static_cast<DWORD>(n.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buf, n.c_str(), (n.size() + 1) * sizeof(WCHAR));
    *size = static_cast<DWORD>(n.size() + 1);
    return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // Only the two known structure sizes are accepted.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const MachineSettings& s = Machine_Settings();
    DWORD sz = info->dwOSVersionInfoSize;
    // versionQueryFailure 1 fails only the extended structure; 2 or more fails both.
    if (s.versionQueryFailure >= 2 || (s.versionQueryFailure == 1 && sz == sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Everything after dwOSVersionInfoSize is zeroed, so fields not set below read as zero.
    std::memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, sz - sizeof(DWORD));
    info->dwMajorVersion = s.osMajor;
    info->dwMinorVersion = s.osMinor;
    info->dwBuildNumber = s.osBuild;
    info->dwPlatformId = s.platformId;
    if (sz == sizeof(OSVERSIONINFOEXW)) reinterpret_cast<LPOSVERSIONINFOEXW>(info)->wProductType = static_cast<BYTE>(s.productType);
    return TRUE;
}

LANGID GetSystemDefaultLangID(void) { return Machine_Settings().systemLangId; }
LANGID GetUserDefaultLangID(void) { return Machine_Settings().userLangId; }
LANGID GetSystemDefaultUILanguage(void) { return Machine_Settings().systemUiLangId; }
LANGID GetUserDefaultUILanguage(void) { return Machine_Settings().userUiLangId; }
LCID GetSystemDefaultLCID(void) { return Machine_Settings().systemLangId; }
LCID GetUserDefaultLCID(void) { return Machine_Settings().userLangId; }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cch) {
    if (cch < 0 || (cch > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const MachineSettings& s = Machine_Settings();
    // Locale 0 and the system default both mean the system language; any other value is taken as a
    // language id from its low 16 bits.
    LANGID lang = (locale == LOCALE_SYSTEM_DEFAULT || locale == 0) ? s.systemLangId
                  : locale == LOCALE_USER_DEFAULT                   ? s.userLangId
                                                                    : static_cast<LANGID>(locale);
    bool asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    LCTYPE what = type & ~static_cast<LCTYPE>(LOCALE_RETURN_NUMBER);
    std::u16string text;
    DWORD number = 0;
    switch (what) {
        case LOCALE_ICOUNTRY:
        case LOCALE_IDEFAULTCOUNTRY:
            if (s.countryCode < 0) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            number = static_cast<DWORD>(s.countryCode);
            text = Widen(std::to_string(number));
            break;
        case LOCALE_IMEASURE:
            // Only country code 1 gives 1; every other country gives 0.
            number = (s.countryCode == 1) ? 1 : 0;
            text = number ? u"1" : u"0";
            break;
        case LOCALE_SDECIMAL: {
            WORD p = PRIMARYLANGID(lang);
            // The listed primary languages use a comma; every other language uses a dot.
            bool comma = p == 0x07 || p == 0x0C || p == 0x10 || p == 0x0A || p == 0x16 || p == 0x19 || p == 0x13 ||
                         p == 0x15 || p == 0x05 || p == 0x0E || p == 0x1F || p == 0x08 || p == 0x1D || p == 0x06 ||
                         p == 0x14 || p == 0x0B || p == 0x22 || p == 0x18;
            text = comma ? u"," : u".";
            break;
        }
        case LOCALE_SENGLANGUAGE:
        case LOCALE_SISO639LANGNAME: {
            static const struct { WORD p; const char16_t* eng; const char16_t* iso; } kNames[] = {
                {0x09, u"English", u"en"}, {0x07, u"German", u"de"},   {0x0C, u"French", u"fr"},
                {0x10, u"Italian", u"it"}, {0x0A, u"Spanish", u"es"},  {0x16, u"Portuguese", u"pt"},
                {0x19, u"Russian", u"ru"}, {0x04, u"Chinese", u"zh"},  {0x11, u"Japanese", u"ja"},
                {0x12, u"Korean", u"ko"},  {0x01, u"Arabic", u"ar"},   {0x0D, u"Hebrew", u"he"},
                {0x1F, u"Turkish", u"tr"}, {0x15, u"Polish", u"pl"},   {0x13, u"Dutch", u"nl"}};
            // A language not in the table falls back to English.
            text = what == LOCALE_SENGLANGUAGE ? u"English" : u"en";
            for (auto& n : kNames)
                if (n.p == PRIMARYLANGID(lang)) text = what == LOCALE_SENGLANGUAGE ? n.eng : n.iso;
            break;
        }
        default:
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
    }
    // With LOCALE_RETURN_NUMBER the DWORD fills two WCHARs, and a cch of 0 asks for that size, 2.
    // The decimal and name types write 0 here.
    if (asNumber) {
        if (cch == 0) return 2;
        if (cch < 2) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(data, &number, sizeof number);
        return 2;
    }
    int need = static_cast<int>(text.size() + 1);
    // A cch of 0 asks for the length including the NUL.
    if (cch == 0) return need;
    if (cch < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, text.c_str(), need * sizeof(WCHAR));
    return need;
}

// Same convention as GetEnvironmentVariableW: on failure the size needed with the NUL, on success
// the length without it.
static UINT CopyFolder(const std::u16string& f, LPWSTR buf, UINT size) {
    if (!buf || size <= f.size()) return static_cast<UINT>(f.size() + 1);
    std::memcpy(buf, f.c_str(), (f.size() + 1) * sizeof(WCHAR));
    return static_cast<UINT>(f.size());
}
UINT GetSystemDirectoryW(LPWSTR buf, UINT size) { return CopyFolder(KnownFolder_System(), buf, size); }
UINT GetWindowsDirectoryW(LPWSTR buf, UINT size) { return CopyFolder(KnownFolder_Windows(), buf, size); }

// Reports FALSE for whatever process handle it is given.
BOOL IsWow64Process(HANDLE, PBOOL wow) {
    if (!wow) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow = FALSE;
    return TRUE;
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string req = name;
    // A base name without a dot gets ".dll", so "user32" and "user32.dll" are the same request.
    if (!HasExtension(req)) req += u".dll";
    std::u16string base = BaseName(req);
    bool hasFolder = req.find_first_of(u"\\/:") != std::u16string::npos;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Checked first, so a name marked missing fails even when a builtin or a file of that name
        // exists.
        if (g_missing.count(Upper(base))) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // Only a bare name can match a builtin; a name with a folder always goes to the file
        // search.
        if (!hasFolder) {
            auto it = Builtins().find(Upper(base));
            if (it != Builtins().end()) {
                if (!BuiltinPresent(base, nullptr)) {
                    SetLastError(ERROR_MOD_NOT_FOUND);
                    return nullptr;
                }
                // A builtin loaded before is shared: the same handle comes back with one more
                // reference.
                for (Module* m : g_modules) {
                    if (m->builtin == &it->second) {
                        ++m->refs;
                        return reinterpret_cast<HMODULE>(m);
                    }
                }
                Module* m = new Module;
                m->builtin = &it->second;
                // The builtin reports a path in the system folder, though no file is read for it.
                m->winPath = KnownFolder_System() + u"\\" + base;
                m->baseName = base;
                g_modules.insert(m);
                return reinterpret_cast<HMODULE>(m);
            }
        }
    }
    // Find the file.
    std::vector<std::u16string> candidates;
    if (hasFolder) {
        candidates.push_back(req);
    } else {
        std::u16string exe = Widen(Machine_Settings().exeName);
        size_t k = exe.find_last_of(u'\\');
        if (k != std::u16string::npos) candidates.push_back(exe.substr(0, k) + u"\\" + req);
        candidates.push_back(Widen(Machine_Settings().currentDir) + u"\\" + req);
        candidates.push_back(KnownFolder_System() + u"\\" + req);
        candidates.push_back(KnownFolder_Windows() + u"\\" + req);
    }
    std::string host;
    std::u16string winPath;
    DWORD lastErr = ERROR_MOD_NOT_FOUND;
    bool found = false;
    for (auto& c : candidates) {
        std::string h;
        DWORD err = 0;
        if (!MapPath(c, h, &err)) {
            // The last candidate that fails to map decides the error: a name error stays
            // ERROR_INVALID_NAME, anything else becomes ERROR_MOD_NOT_FOUND.
            lastErr = err == ERROR_INVALID_NAME ? ERROR_INVALID_NAME : ERROR_MOD_NOT_FOUND;
            continue;
        }
        if (::access(h.c_str(), R_OK) == 0) {
            host = h;
            NormalizeWinPath(c, winPath);
            found = true;
            break;
        }
    }
    if (!found) {
        SetLastError(lastErr);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (Module* m : g_modules) {
            // A host file already loaded returns that module with one more reference; host paths
            // are compared as they are, without normalisation.
            if (m->hostPath == host) {
                ++m->refs;
                return reinterpret_cast<HMODULE>(m);
            }
        }
    }
    // The first four bytes decide. An ELF header means a shared library; anything else, including
    // a file shorter than four bytes, goes to the resource loader.
    char magic[4] = {0, 0, 0, 0};
    if (int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (::pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic)) std::memset(magic, 0, sizeof magic);
        ::close(fd);
    }
    Module* m = new Module;
    m->hostPath = host;
    m->winPath = winPath;
    m->baseName = BaseName(winPath);
    // The datafile and image-resource flags send even an ELF file down the resource path, so none
    // of its code runs.
    if (std::memcmp(magic, "\x7f" "ELF", 4) == 0 && !(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))) {
        m->dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m->dl) {
            delete m;
            SetLastError(193);  // ERROR_BAD_EXE_FORMAT
            return nullptr;
        }
    } else {
        ResourceLoaderFn load;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            load = g_resLoad;
        }
        m->resources = load ? load(host) : nullptr;
        if (!m->resources) {
            delete m;
            SetLastError(193);
            return nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Added before DllMain runs, so the entry point can already pass its handle to calls such
        // as GetProcAddress.
        g_modules.insert(m);
    }
    if (m->dl) {
        if (DllMainFn entry = EntryOf(m->dl)) {
            // A FALSE from the attach call unloads the library and fails with 1114, with no detach
            // call.
            if (!entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_ATTACH, nullptr)) {
                {
                    std::lock_guard<std::mutex> lock(g_mutex);
                    g_modules.erase(m);
                }
                dlclose(m->dl);
                delete m;
                SetLastError(1114);  // ERROR_DLL_INIT_FAILED
                return nullptr;
            }
        }
    }
    return reinterpret_cast<HMODULE>(m);
}

HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

BOOL FreeLibrary(HMODULE h) {
    Module* m;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        m = FindModule(h);
        if (!m) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Only the last release unloads; earlier calls just drop a reference.
        if (--m->refs > 0) return TRUE;
        // Removed from g_modules under the lock, before the detach call and dlclose run outside
        // it, so no other thread finds the module in between.
        g_modules.erase(m);
    }
    if (m->dl) {
        if (DllMainFn entry = EntryOf(m->dl)) entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_DETACH, nullptr);
        dlclose(m->dl);
    }
    if (m->resources) {
        ResourceFreeFn f;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            f = g_resFree;
        }
        if (f) f(m->resources);
    }
    delete m;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE h, LPCSTR proc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Module* m = FindModule(h);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Lookups by ordinal are not supported: an integer id fails like an unknown name.
    if (!proc || IS_INTRESOURCE(proc)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (m->builtin) {
        // GetNativeSystemInfo in kernel32.dll is hidden when the machine settings turn it off, so
        // a program probing for it takes its fallback.
        if (!Machine_Settings().nativeSystemInfo && std::strcmp(proc, "GetNativeSystemInfo") == 0 &&
            EqualsNoCase(m->baseName, u"kernel32.dll")) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        auto it = m->builtin->find(proc);
        // The module's filter is also asked, so it can hide single entry points.
        if (it != m->builtin->end() && BuiltinPresent(m->baseName, proc)) return it->second;
    } else if (m->dl) {
        // A resource-only module has neither a table nor a library, so every name fails.
        if (void* p = dlsym(m->dl, proc)) return reinterpret_cast<FARPROC>(p);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}


HMODULE GetModuleHandleW(LPCWSTR name) {
    // Only the NULL query fails; named lookups go on as usual.
    if (!name && g_ownHandleFails) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!name) return reinterpret_cast<HMODULE>(&g_processModule);
    std::u16string req = name;
    if (!HasExtension(req)) req += u".dll";
    // A name with a folder names one file: only the module loaded from that
    // file is it (a module of the same name elsewhere, or one loaded while
    // another machine was in use, is not).  A bare name matches by base name,
    // the first loaded first.
    const bool hasFolder = req.find_first_of(u"\\/:") != std::u16string::npos;
    std::string host;
    if (hasFolder) {
        std::u16string full;
        DWORD err = 0;
        // A path that cannot be normalised or mapped names no module.
        if (!NormalizeWinPath(req, full) || !MapPath(full, host, &err)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    Module* found = nullptr;
    for (Module* m : g_modules) {
        // Builtins have no host path and match by their reported Windows path instead.
        const bool match = hasFolder ? (m->hostPath.empty() ? EqualsNoCase(m->winPath, req) : m->hostPath == host)
                                     : EqualsNoCase(m->baseName, req);
        // Among several matches the lowest load order wins, whatever their order in the
        // pointer-keyed set.
        if (match && (!found || m->order < found->order)) found = m;
    }
    if (found) return reinterpret_cast<HMODULE>(found);
    if (!hasFolder && Residents().count(Upper(req))) {
        // LoadLibraryW takes g_mutex itself, so it is released here. The lock_guard still unlocks
        // at return, so the mutex is locked again first.
        g_mutex.unlock();
        HMODULE h = LoadLibraryW(req.c_str());  // loaded once, kept until the process ends
        g_mutex.lock();
        // Destroyed at process exit, releasing once each module loaded this way; until then that
        // reference keeps the module loaded.
        struct Kept {
            std::vector<HMODULE> modules;
            ~Kept() {
                for (HMODULE m : modules) FreeLibrary(m);
            }
        };
        static Kept kept;
        if (h) kept.modules.push_back(h);
        return h;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE h, LPWSTR buf, DWORD size) {
    std::u16string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A null handle or the program's own handle reports the program path from the machine
        // settings.
        if (!h || reinterpret_cast<Module*>(h) == &g_processModule) {
            path.clear();
        } else {
            Module* m = FindModule(h);
            if (!m) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            path = m->winPath;
        }
    }
    if (path.empty()) path = Widen(Machine_Settings().exeName);
    if (!buf || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A path that does not fit is cut to size-1 characters plus a NUL and returns size with
    // ERROR_INSUFFICIENT_BUFFER. "C:\a.exe" with size 5 gives "C:\a" and returns 5.
    if (path.size() >= size) {
        std::memcpy(buf, path.data(), (size - 1) * sizeof(WCHAR));
        buf[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buf, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(path.size());
}

HLOCAL LocalAlloc(UINT flags, SIZE_T n) {
    // A zero size allocates one byte, so a non-null pointer comes back.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, n ? n : 1) : std::malloc(n ? n : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}
// Always returns nullptr; a null block is ignored, as free ignores it.
HLOCAL LocalFree(HLOCAL p) {
    std::free(p);
    return nullptr;
}
// Global memory: a fixed block's handle is its address (LocalAlloc's); a
// moveable one has a handle of its own (an odd number, never an address)
// that stays while its bytes move.
namespace {
// A moveable block: its current address, the size asked for, and its lock count.
struct GlobalBlock {
    void* bytes = nullptr;
    SIZE_T size = 0;
    unsigned locks = 0;
};
std::mutex g_globalMutex;
std::map<HGLOBAL, GlobalBlock> g_moveable;
// Starts odd and steps by 2, so every moveable handle is odd, while malloc's aligned addresses are
// even; IsMoveable relies on this. Handles are never reused.
uintptr_t g_nextMoveable = 0x10001;

bool IsMoveable(HGLOBAL h) { return (reinterpret_cast<uintptr_t>(h) & 1) != 0; }

// The moveable block of `h` (the caller holds g_globalMutex), or nullptr
// with ERROR_INVALID_HANDLE.
GlobalBlock* FindMoveable(HGLOBAL h) {
    auto it = g_moveable.find(h);
    if (it != g_moveable.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// A fixed block is as long as its allocation (GlobalSize), at least the
// size asked for: the bytes past that size are zero, so that a growth
// GMEM_ZEROINIT asks for reads as zeros from the size asked for on.
void ZeroSlack(void* fixed, SIZE_T n) {
    // malloc_usable_size can exceed n: with n 10 and 24 usable bytes, bytes 10 to 23 are zeroed.
    const SIZE_T whole = malloc_usable_size(fixed);
    if (whole > n) std::memset(static_cast<char*>(fixed) + n, 0, whole - n);
}
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T n) {
    void* p = LocalAlloc(flags & GMEM_ZEROINIT, n);
    // A fixed block gets its slack zeroed and is returned as its own address.
    if (p && !(flags & GMEM_MOVEABLE)) ZeroSlack(p, n);
    if (!p || !(flags & GMEM_MOVEABLE)) return p;
    std::lock_guard<std::mutex> lock(g_globalMutex);
    HGLOBAL h = reinterpret_cast<HGLOBAL>(g_nextMoveable);
    g_nextMoveable += 2;
    g_moveable[h] = {p, n, 0};
    return h;
}
HGLOBAL GlobalFree(HGLOBAL h) {
    if (!IsMoveable(h)) return LocalFree(h);
    std::lock_guard<std::mutex> lock(g_globalMutex);
    GlobalBlock* b = FindMoveable(h);
    // An unknown moveable handle comes back unchanged as the failure result; success returns
    // nullptr.
    if (!b) return h;
    std::free(b->bytes);
    g_moveable.erase(h);
    return nullptr;
}
HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T n, UINT flags) {
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool moveable = IsMoveable(h);
    std::lock_guard<std::mutex> lock(g_globalMutex);
    // A fixed block is wrapped in a temporary record sized by its usable size, so both kinds take
    // the same path below.
    GlobalBlock fixed{h, moveable ? 0 : malloc_usable_size(h), 0};
    GlobalBlock* b = moveable ? FindMoveable(h) : &fixed;
    if (!b) return nullptr;
    // A fixed block moves only when the caller allows it.
    void* p = moveable || (flags & GMEM_MOVEABLE) || n <= b->size ? std::realloc(b->bytes, n ? n : 1) : nullptr;
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // For a fixed block b->size is the old usable size, so zeroing starts there; the slack below
    // it was already zeroed.
    if ((flags & GMEM_ZEROINIT) && n > b->size) std::memset(static_cast<char*>(p) + b->size, 0, n - b->size);
    if (!moveable) ZeroSlack(p, n);
    b->bytes = p;
    b->size = n;
    // A moveable block keeps its handle while its bytes move; a fixed one is returned at its new
    // address.
    return moveable ? h : p;
}
LPVOID GlobalLock(HGLOBAL h) {
    // A fixed block's handle is its address, so locking it returns the handle and keeps no count.
    if (!IsMoveable(h)) {
        if (!h) SetLastError(ERROR_INVALID_HANDLE);
        return h;
    }
    std::lock_guard<std::mutex> lock(g_globalMutex);
    GlobalBlock* b = FindMoveable(h);
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes;
}
BOOL GlobalUnlock(HGLOBAL h) {
    if (IsMoveable(h)) {
        std::lock_guard<std::mutex> lock(g_globalMutex);
        GlobalBlock* b = FindMoveable(h);
        if (!b) return FALSE;
        // Returns TRUE while locks remain. At zero, or for a fixed block, it returns FALSE with
        // NO_ERROR to say the block is unlocked: with two locks the first unlock gives TRUE and
        // the second FALSE.
        if (b->locks > 0 && --b->locks > 0) return TRUE;
    }
    SetLastError(NO_ERROR);
    return FALSE;
}
SIZE_T GlobalSize(HGLOBAL h) {
    if (!IsMoveable(h)) {
        if (!h) SetLastError(ERROR_INVALID_HANDLE);
        return h ? malloc_usable_size(h) : 0;  // at least the size asked for, as Windows allows
    }
    std::lock_guard<std::mutex> lock(g_globalMutex);
    GlobalBlock* b = FindMoveable(h);
    return b ? b->size : 0;
}
// A constant handle; HeapAlloc and HeapFree do not look at which heap they are given.
HANDLE GetProcessHeap(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x4000)); }
LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T n) { return LocalAlloc((flags & HEAP_ZERO_MEMORY) ? LMEM_ZEROINIT : 0, n); }
BOOL HeapFree(HANDLE, DWORD, LPVOID p) {
    std::free(p);
    return TRUE;
}

// A program run headless by a tool: the "msgbox" lines of its UI script
// (QM_UI_SCRIPT) answer its message boxes in order.
static void LoadScriptedAnswers() {
    // The caller holds g_mutex. The file is read once per run; MessageBox_Clear resets the flag,
    // so the next box reads it again.
    if (g_scriptAnswersLoaded) return;
    g_scriptAnswersLoaded = true;
    const char* path = std::getenv("QM_UI_SCRIPT");
    if (!path || !*path) return;
    std::ifstream in(path);
    static const std::map<std::string, int> names = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                     {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                     {"no", IDNO}};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string verb, answer;
        words >> verb >> answer;
        if (verb != "msgbox") continue;
        auto it = names.find(answer);
        // A word not in the table is read as a number: "msgbox 4" answers 4 and "msgbox maybe"
        // answers 0.
        g_boxScript.push_back(it != names.end() ? it->second : std::atoi(answer.c_str()));
    }
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    int answer;
    MessageBoxRecord record;
    std::function<void(const MessageBoxRecord&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        LoadScriptedAnswers();
        // A scripted answer, when there is one, replaces the style's default.
        answer = DefaultAnswer(style);
        if (!g_boxScript.empty()) {
            answer = g_boxScript.front();
            g_boxScript.pop_front();
        }
        // The record keeps "" for a null text and "Error" for a null caption.
        g_boxes.push_back({text ? text : u"", caption ? caption : u"Error", style, owner, answer});
        record = g_boxes.back();
        hook = g_boxOpenHook;
    }
    // The box is drawn as a window for as long as it is open.
    record.window = Ui_OpenMessageBox(owner, record.text, record.caption, style);
    if (const char* dir = std::getenv("QM_UI_SNAPSHOT_DIR"); dir && *dir && record.window) {
        static std::atomic<int> pictures{0};
        const std::string path = std::string(dir) + "/box-" + std::to_string(++pictures) + ".png";
        std::string why;
        if (Ui_Snapshot(record.window, path, &why))
            OutputDebugStringW(Widen("snapshot " + path + " message box").c_str());
        else
            OutputDebugStringW(Widen("snapshot " + path + " not written: " + why).c_str());
    }
    if (hook) {
        // The count is raised only while the hook runs, so MessageBox_OpenCount includes the box
        // from inside its own hook.
        ++g_boxesOpen;
        hook(record);
        --g_boxesOpen;
    }
    if (record.window) DestroyWindow(record.window);
    // Under a UI script each box also goes to the trace as a line with its caption, text and
    // answer.
    if (const char* script = std::getenv("QM_UI_SCRIPT"); script && *script)
        OutputDebugStringW((u"ui: message box \"" + std::u16string(caption ? caption : u"Error") + u"\": " +
                            std::u16string(text ? text : u"") + u" -> " + Widen(std::to_string(answer)))
                               .c_str());
    return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    auto widen = [](LPCSTR s) {
        std::u16string w;
        if (s) {
            // Converting with -1 makes n include the NUL, which pop_back then removes.
            int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
            w.resize(n > 0 ? n : 0);
            if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
            if (!w.empty()) w.pop_back();
        }
        return w;
    };
    std::u16string t = widen(text), c = widen(caption);
    // A null pointer stays null, so MessageBoxW applies its own defaults.
    return MessageBoxW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, style);
}

}  // extern "C"

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    WORD arch = Machine_Settings().processorArchitecture;
    // The listed 64-bit architectures get the larger maximum address and a different processor
    // type.
    bool wide = arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64 || arch == PROCESSOR_ARCHITECTURE_ARM64;
    info->wProcessorArchitecture = arch;
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(wide ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull);
    // The processor mask, count and level are fixed values, not read from the host.
    info->dwActiveProcessorMask = 0xFF;
    info->dwNumberOfProcessors = 8;
    info->dwProcessorType = wide ? 8664 : 586;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}

namespace {
std::mutex g_exitMutex;
std::function<void(UINT)> g_exitHook;

// Registers kernel32.dll during static initialisation with this one export, so loading kernel32 by
// bare name yields a table module.
struct Kernel32Registrar {
    Kernel32Registrar() {
        winsim::Module_RegisterBuiltin(u"kernel32.dll",
                                       {{"GetNativeSystemInfo", reinterpret_cast<FARPROC>(&GetNativeSystemInfo)}});
    }
} g_kernel32Registrar;
}  // namespace

void ExitProcess(UINT code) {
    std::function<void(UINT)> hook;
    {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        hook = g_exitHook;
    }
    // The hook runs outside the lock, before stdio is flushed; std::exit then runs atexit handlers
    // and static destructors.
    if (hook) hook(code);
    std::fflush(nullptr);
    std::exit(static_cast<int>(code));
}

namespace winsim {
// Replaces any earlier hook; an empty function turns it off.
void Process_SetExitHook(std::function<void(UINT)> hook) {
    std::lock_guard<std::mutex> lock(g_exitMutex);
    g_exitHook = std::move(hook);
}
}  // namespace winsim
