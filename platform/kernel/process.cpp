#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "../base/text.h"
#include "../files/files.h"
#include "../files/hostfile.h"
#include "../machine/machine.h"
#include "kernel.h"

using namespace winsim;

namespace {

std::mutex g_lineMutex;
std::u16string g_commandLine;
bool g_commandLineSet = false;
std::atomic<bool> g_mutexCreateFails{false};

// Quotes an argument so that CommandLineToArgvW gives it back.
std::u16string QuoteArg(const std::u16string& a) {
    if (!a.empty() && a.find_first_of(u" \t\"") == std::u16string::npos) return a;
    std::u16string out = u"\"";
    size_t slashes = 0;
    for (char16_t c : a) {
        if (c == u'\\') {
            ++slashes;
        } else if (c == u'"') {
            out.append(slashes * 2 + 1, u'\\');
            out += u'"';
            slashes = 0;
            continue;
        } else {
            slashes = 0;
        }
        out += c;
    }
    out.append(slashes, u'\\');
    out += u'"';
    return out;
}

std::u16string DefaultCommandLine() {
    if (const char* given = std::getenv("QM_COMMAND_LINE"); given && *given) return Widen(given);
    WCHAR exe[1024] = {};
    GetModuleFileNameW(nullptr, exe, 1024);
    std::u16string line = u"\"" + std::u16string(exe) + u"\"";
    std::string all;
    HostFile_Read("/proc/self/cmdline", all);
    std::vector<std::string> args;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    for (size_t i = 1; i < args.size(); ++i) line += u" " + QuoteArg(Widen(args[i]));
    return line;
}

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

struct MutexObject;
// Every named mutex handle of this process: an inheritable one reaches a
// child started with handle inheritance.
// Never destroyed: a handle still open when the program ends is closed by
// the handle table's own destruction, which may come after this file's.
std::mutex& MutexesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<MutexObject*>& Mutexes() {
    static auto* mutexes = new std::vector<MutexObject*>;
    return *mutexes;
}

struct MutexObject : HandleObject {
    int fd = -1;
    std::thread::id owner;
    int recursion = 0;
    MutexObject() {
        std::lock_guard<std::mutex> lock(MutexesLock());
        Mutexes().push_back(this);
    }
    ~MutexObject() override {
        {
            std::lock_guard<std::mutex> lock(MutexesLock());
            std::erase(Mutexes(), this);
        }
        if (fd >= 0) ::close(fd);  // also drops the lock that keeps the name alive
    }
    const char* Kind() const override { return "mutex"; }
    int HostFd() const override { return fd; }
};

// The host descriptors of this process's inheritable named mutexes.
std::vector<int> InheritableMutexFds() {
    std::vector<int> fds;
    std::lock_guard<std::mutex> lock(MutexesLock());
    for (const MutexObject* m : Mutexes())
        if (m->inheritable && m->fd >= 0) fds.push_back(m->fd);
    return fds;
}

std::string MutexFile(const std::u16string& name) {
    std::string dir = Machine_Root() + "/mutexes";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Names are case-sensitive; hex keeps every character distinct and safe.
    std::string hex;
    char buf[8];
    for (char16_t c : name) {
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
        hex += buf;
    }
    return dir + "/" + hex;
}

bool ValidName(const std::u16string& name) {
    std::u16string rest = name;
    for (const char16_t* prefix : {u"Local\\", u"Global\\"}) {
        std::u16string p = prefix;
        if (rest.compare(0, p.size(), p) == 0) {
            rest = rest.substr(p.size());
            break;
        }
    }
    return !rest.empty() && rest.find(u'\\') == std::u16string::npos && rest.size() <= 260;
}

// Holds the name for this handle; reports whether it existed before.
bool HoldName(int fd, bool* existed) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        *existed = false;
        return ::flock(fd, LOCK_SH) == 0;
    }
    if (errno != EWOULDBLOCK) return false;
    *existed = true;
    return ::flock(fd, LOCK_SH) == 0;  // waits only while a creator converts its lock
}

// Thread and process handles can be waited on.
struct WaitableObject : HandleObject {
    // True when signalled within ms (INFINITE: waits for it).
    virtual bool Wait(DWORD ms) = 0;
    virtual DWORD ExitCode() = 0;  // STILL_ACTIVE while running
};

// A started process, shared by its process and thread handles.
struct ProcState {
    std::mutex m;
    pid_t pid = 0;
    bool reaped = false;
    int code = -1;
    ~ProcState() {
        if (!reaped) ::waitpid(pid, nullptr, WNOHANG);
    }
    bool Poll() {
        std::lock_guard<std::mutex> lock(m);
        if (reaped) return true;
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == 0) return false;
        code = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        reaped = true;
        return true;
    }
    bool Wait(DWORD ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (Poll()) return true;
            if (ms != INFINITE && std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

struct ProcessObject : WaitableObject {
    std::shared_ptr<ProcState> state;
    const char* Kind() const override { return "process"; }
    bool Wait(DWORD ms) override {
        auto keep = state;  // a CloseHandle during the wait leaves the state alive
        return keep->Wait(ms);
    }
    DWORD ExitCode() override { return state->Poll() ? static_cast<DWORD>(state->code) : STILL_ACTIVE; }
};

// A thread of this process, shared by its handles and the running thread.
struct ThreadState {
    std::mutex m;
    std::condition_variable cv;
    DWORD id = 0;
    bool resumed = false;
    bool done = false;
    DWORD code = STILL_ACTIVE;
};

struct ThreadObject : WaitableObject {
    std::shared_ptr<ThreadState> local;    // a thread CreateThread started
    std::shared_ptr<ProcState> process;     // the main thread of a started process
    const char* Kind() const override { return "thread"; }
    bool Wait(DWORD ms) override {
        // Copies: a CloseHandle during the wait leaves the states alive.
        if (auto p = process) return p->Wait(ms);
        auto t = local;
        std::unique_lock<std::mutex> lock(t->m);
        auto done = [&] { return t->done; };
        if (ms == INFINITE) {
            t->cv.wait(lock, done);
            return true;
        }
        return t->cv.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    DWORD ExitCode() override {
        if (process) return process->Poll() ? static_cast<DWORD>(process->code) : STILL_ACTIVE;
        std::lock_guard<std::mutex> lock(local->m);
        return local->done ? local->code : STILL_ACTIVE;
    }
};
std::mutex g_startedMutex;
std::vector<std::u16string> g_started;

// ---- the machine's table of programs (<root>/images) ----
//
// Every program that runs on the machine has an entry there, a file held
// with a shared lock for the program's life (the system drops it when the
// process ends, killed or not): its first line is the program's host path,
// then "parents P..." (the processes that started it, nearest first) and
// "pid N".  CreateProcessW makes the child's entry, locked, before the child
// starts and hands the locked file to it; a program started from outside
// the machine makes its own (Process_AdoptHostProgram).  An entry is made
// under a hidden name and renamed into the table once locked, so whoever
// reads the table never takes a starting program's entry for an ended one.
constexpr char kEntryFdVariable[] = "QM_PROGRAM_ENTRY_FD";
constexpr char kParentsVariable[] = "QM_PARENT_PROCESSES";

std::string ProgramsDir() { return Machine_Root() + "/images"; }

// This process's own parents, as the program that started it gave them, or
// else its host parents up to the first process.
const std::string& OwnParents() {
    static const std::string parents = [] {
        const char* given = std::getenv(kParentsVariable);
        if (given && *given) return std::string(given);
        std::string chain;
        pid_t parent = ::getppid();
        for (int depth = 0; parent > 1 && depth < 64; ++depth) {
            chain += (chain.empty() ? "" : " ") + std::to_string(parent);
            // The fourth field of its stat line, after the name in parentheses.
            std::string stat;
            if (!HostFile_Read("/proc/" + std::to_string(parent) + "/stat", stat)) break;
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) break;
            std::istringstream fields(stat.substr(close + 1));
            std::string state;
            long next = 0;
            if (!(fields >> state >> next)) break;
            parent = static_cast<pid_t>(next);
        }
        return chain;
    }();
    return parents;
}

// This process's entry, handed over by the program that started it: kept
// from the programs it starts itself (they get entries of their own).
const int g_ownEntry = [] {
    const char* given = std::getenv(kEntryFdVariable);
    if (!given || !*given) return -1;
    const int fd = std::atoi(given);
    unsetenv(kEntryFdVariable);
    return fd > 2 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? fd : -1;
}();

std::string ParentsOfChild() { return std::to_string(::getpid()) + " " + OwnParents(); }

// A new entry of the table for a program at `hostImage` that this process
// starts, locked; its descriptor (close-on-exec) and its path, or -1.
int NewProgramEntry(const std::string& hostImage, std::string* path, const std::string& ownPid = "") {
    static std::atomic<int> n{0};
    const std::string dir = ProgramsDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string name =
        ownPid.empty() ? std::to_string(::getpid()) + "-" + std::to_string(++n) : ownPid;
    const std::string hidden = dir + "/.new-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    const int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    std::string text = hostImage + "\nparents " + (ownPid.empty() ? ParentsOfChild() : OwnParents()) + "\n";
    if (!ownPid.empty()) text += "pid " + ownPid + "\n";
    *path = dir + "/" + name;
    if (::flock(fd, LOCK_SH) != 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::rename(hidden.c_str(), path->c_str()) != 0) {
        ::close(fd);
        std::filesystem::remove(hidden, ec);
        return -1;
    }
    return fd;
}

}  // namespace

extern char** environ;

BOOL CreateProcessW(LPCWSTR app, LPWSTR line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL inherit, DWORD,
                    LPVOID, LPCWSTR, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
    if ((!app || !*app) && (!line || !*line)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string program;
    if (app && *app) {
        program = app;
    } else {
        int n = 0;
        LPWSTR* argv = CommandLineToArgvW(line, &n);
        if (!argv) return FALSE;
        program = argv[0];
        LocalFree(argv);
    }
    std::u16string cmd = line ? std::u16string(line) : u"\"" + program + u"\"";
    std::string host;
    DWORD err = 0;
    if (!MapPath(program, host, &err) || ::access(host.c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("QM_MACHINE_ROOT=", 0) != 0 && v.rfind("QM_COMMAND_LINE=", 0) != 0 &&
            v.rfind(std::string(kEntryFdVariable) + "=", 0) != 0 && v.rfind(std::string(kParentsVariable) + "=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("QM_MACHINE_ROOT=" + Machine_Root());
    env.push_back("QM_COMMAND_LINE=" + Narrow(cmd));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {host.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Inherited named mutexes: the child holds their names while it lives,
    // as a Windows child holds the handles it inherited, unknown to it.
    const std::vector<int> mutexFds = inherit ? InheritableMutexFds() : std::vector<int>();
    // The child's entry in the machine's table of programs, locked before it
    // starts and held by it from its first instruction to its end.
    std::string entryName;
    const int entry = NewProgramEntry(host, &entryName);
    int spare = 3;
    for (int fd : mutexFds)
        if (fd >= spare) spare = fd + 1;
    if (entry >= spare) spare = entry + 1;
    if (si && (si->dwFlags & STARTF_USESTDHANDLES)) {
        // Each stream first to a number above every source, then into
        // place, so that one source never overwrites another.
        const HANDLE given[3] = {si->hStdInput, si->hStdOutput, si->hStdError};
        int source[3];
        for (int i = 0; i < 3; ++i) {
            HandleObject* o = given[i] ? Handle_Lookup(given[i]) : nullptr;
            source[i] = o && inherit && o->inheritable ? o->HostFd() : -1;
            if (source[i] >= spare) spare = source[i] + 1;
        }
        for (int i = 0; i < 3; ++i) {
            if (source[i] >= 0)
                posix_spawn_file_actions_adddup2(&actions, source[i], spare + i);
            else
                posix_spawn_file_actions_addopen(&actions, spare + i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        for (int i = 0; i < 3; ++i) {
            posix_spawn_file_actions_adddup2(&actions, spare + i, i);
            posix_spawn_file_actions_addclose(&actions, spare + i);
        }
    }
    // Copies above the streams' numbers, open across the program's start.
    for (size_t i = 0; i < mutexFds.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, mutexFds[i], spare + 3 + static_cast<int>(i));
    if (entry >= 0) {
        const int at = spare + 3 + static_cast<int>(mutexFds.size());
        posix_spawn_file_actions_adddup2(&actions, entry, at);
        env.push_back(std::string(kEntryFdVariable) + "=" + std::to_string(at));
    }
    env.push_back(std::string(kParentsVariable) + "=" + ParentsOfChild());
    envp.clear();
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (entry >= 0) {
        if (spawned == 0) {
            const std::string line = "pid " + std::to_string(pid) + "\n";
            if (::write(entry, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                // The pid only names the program in messages.
            }
        } else {
            std::error_code ec;
            std::filesystem::remove(entryName, ec);
        }
        ::close(entry);
    }
    if (spawned != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_startedMutex);
        g_started.push_back(cmd);
    }
    auto state = std::make_shared<ProcState>();
    state->pid = pid;
    auto* proc = new ProcessObject;
    proc->state = state;
    auto* main = new ThreadObject;
    main->process = state;
    HANDLE hp = Handle_Register(proc);
    HANDLE ht = Handle_Register(main);
    if (pi) {
        pi->hProcess = hp;
        pi->hThread = ht;
        pi->dwProcessId = static_cast<DWORD>(pid);
        pi->dwThreadId = static_cast<DWORD>(pid);
    } else {
        Handle_Close(hp);
        Handle_Close(ht);
    }
    return TRUE;
}

LPWSTR GetCommandLineW(void) {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    if (!g_commandLineSet) {
        g_commandLine = DefaultCommandLine();
        g_commandLineSet = true;
    }
    return g_commandLine.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR line, int* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> args;
    if (!line || !*line) {
        WCHAR exe[1024] = {};
        GetModuleFileNameW(nullptr, exe, 1024);
        args.push_back(exe);
    } else {
        const WCHAR* p = line;
        // The program name: up to the closing quote, or up to the first blank;
        // backslashes are plain characters here.
        std::u16string first;
        if (*p == u'"') {
            ++p;
            while (*p && *p != u'"') first += *p++;
            if (*p == u'"') ++p;
        } else {
            while (*p && !IsBlank(*p)) first += *p++;
        }
        args.push_back(first);
        for (;;) {
            while (IsBlank(*p)) ++p;
            if (!*p) break;
            std::u16string arg;
            bool quoted = false;
            while (*p && (quoted || !IsBlank(*p))) {
                if (*p == u'\\') {
                    size_t n = 0;
                    while (*p == u'\\') {
                        ++n;
                        ++p;
                    }
                    if (*p == u'"') {
                        arg.append(n / 2, u'\\');
                        if (n % 2) {
                            arg += u'"';
                            ++p;
                        }
                    } else {
                        arg.append(n, u'\\');
                    }
                } else if (*p == u'"') {
                    ++p;
                    if (quoted && *p == u'"') {
                        arg += u'"';  // a doubled quote inside quotes is one quote
                        ++p;
                    } else {
                        quoted = !quoted;
                    }
                } else {
                    arg += *p++;
                }
            }
            args.push_back(arg);
        }
    }
    size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, bytes));
    if (!block) return nullptr;
    auto** argv = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < args.size(); ++i) {
        argv[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
        text += args[i].size() + 1;
    }
    *count = static_cast<int>(args.size());
    return argv;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
    // "1": refused for lack of access; any other number: that error.
    const char* env = std::getenv("QM_MUTEX_CREATE_FAILS");
    if (g_mutexCreateFails || (env && *env)) {
        const unsigned long error = env && *env ? std::strtoul(env, nullptr, 10) : 1;
        SetLastError(error == 1 || error == 0 ? ERROR_ACCESS_DENIED : static_cast<DWORD>(error));
        return nullptr;
    }
    auto* m = new MutexObject;
    bool existed = false;
    if (name && *name) {
        if (!ValidName(name)) {
            delete m;
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        m->fd = ::open(MutexFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m->fd < 0 || !HoldName(m->fd, &existed)) {
            // The machine could not keep the name: the system's resources
            // failed, which is no other user's mutex.
            const int e = errno;
            delete m;
            SetLastError(e == EMFILE || e == ENFILE ? ERROR_TOO_MANY_OPEN_FILES
                         : e == ENOMEM             ? ERROR_NOT_ENOUGH_MEMORY
                                                   : ERROR_NO_SYSTEM_RESOURCES);
            return nullptr;
        }
    }
    m->inheritable = attributes && attributes->bInheritHandle;
    if (initialOwner && !existed) {
        m->owner = std::this_thread::get_id();
        m->recursion = 1;
    }
    HANDLE h = Handle_Register(m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!ValidName(name)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    int fd = ::open(MutexFile(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    bool existed = false;
    if (!HoldName(fd, &existed) || !existed) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto* m = new MutexObject;
    m->fd = fd;
    return Handle_Register(m);
}

BOOL ReleaseMutex(HANDLE h) {
    auto* m = dynamic_cast<MutexObject*>(Handle_Lookup(h));
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m->recursion == 0 || m->owner != std::this_thread::get_id()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->recursion == 0) m->owner = std::thread::id();
    return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
    if (!start || (flags & ~static_cast<DWORD>(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    state->resumed = !(flags & CREATE_SUSPENDED);
    try {
        std::thread([state, start, param] {
            {
                std::unique_lock<std::mutex> lock(state->m);
                state->id = GetCurrentThreadId();
                state->cv.notify_all();
                state->cv.wait(lock, [&] { return state->resumed; });
            }
            DWORD code = start(param);
            std::lock_guard<std::mutex> lock(state->m);
            state->code = code;
            state->done = true;
            state->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(state->m);
        state->cv.wait(lock, [&] { return state->id != 0; });
        if (threadId) *threadId = state->id;
    }
    auto* t = new ThreadObject;
    t->local = state;
    return Handle_Register(t);
}

DWORD ResumeThread(HANDLE h) {
    auto* t = dynamic_cast<ThreadObject*>(Handle_Lookup(h));
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    if (!t->local) return 0;  // a started process's thread runs from its start
    std::lock_guard<std::mutex> lock(t->local->m);
    DWORD previous = t->local->resumed ? 0 : 1;
    t->local->resumed = true;
    t->local->cv.notify_all();
    return previous;
}

namespace {
WaitableObject* WaitableOf(HANDLE h) {
    auto* w = dynamic_cast<WaitableObject*>(Handle_Lookup(h));
    if (!w) SetLastError(ERROR_INVALID_HANDLE);
    return w;
}
}  // namespace

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    WaitableObject* w = WaitableOf(h);
    if (!w) return WAIT_FAILED;
    if (ms == 0 || ms == INFINITE || !Clock_IsVirtual())
        return w->Wait(ms) ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT);
    // On a virtual clock the time-out is counted on that clock: the wait ends
    // when the object is signalled, or once the clock (moved by another
    // thread or process) reaches its end.  So that a lone waiter is never
    // stuck, its own time passing for real ends it too, the clock then moved
    // to its end.
    const ULONGLONG due = GetTickCount64() + ms;
    const auto realEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (w->Wait(1)) return WAIT_OBJECT_0;
        if (GetTickCount64() >= due) return WAIT_TIMEOUT;
        if (std::chrono::steady_clock::now() >= realEnd) {
            Clock_AdvanceTo(due);
            return WAIT_TIMEOUT;
        }
    }
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD code) {
    auto* t = dynamic_cast<ThreadObject*>(Handle_Lookup(h));
    if (!t || !code) {
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *code = t->ExitCode();
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE h, LPDWORD code) {
    auto* p = dynamic_cast<ProcessObject*>(Handle_Lookup(h));
    if (!p || !code) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *code = p->ExitCode();
    return TRUE;
}

namespace winsim {
void Process_SetCommandLine(const std::u16string& line) {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    g_commandLine = line;
    g_commandLineSet = true;
}


bool Process_AdoptHostProgram() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    std::u16string win = HostToWinPath(exe.string());
    if (win.empty()) return false;
    Machine_Settings().exeName = Narrow(win);
    // The program's file is in use while this process lives: its entry in
    // the machine's table of programs, which the program that started it
    // made, or else this process makes now; either is kept open, and
    // locked, for the life of the process.
    if (g_ownEntry < 0) {
        std::string path;
        NewProgramEntry(exe.string(), &path, std::to_string(::getpid()));
    }
    return true;
}

namespace {

// Calls `each` with an open descriptor of every entry naming the image at
// `hostPath` (each process that runs it, or a test's hold, keeps its entry
// under a shared lock for its life), until `each` returns true.
template <class Each>
bool ForEachImageEntry(const std::string& hostPath, Each each) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(hostPath, ec);
    if (ec) return false;
    for (const auto& e : std::filesystem::directory_iterator(ProgramsDir(), ec)) {
        // An entry its process's end took away (another program cleared it)
        // is no image in use; one not yet in the table is no entry.
        std::string image;
        std::error_code ec2;
        if (e.path().filename().string().rfind(".new-", 0) == 0 || !HostFile_Read(e.path(), image)) continue;
        image = image.substr(0, image.find('\n'));
        if (image.empty() ||
            std::filesystem::weakly_canonical(image, ec2) != target)
            continue;
        int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const bool done = each(fd, e.path());
        ::close(fd);
        if (done) return true;
    }
    return false;
}

}  // namespace

bool Process_ImageInUse(const std::string& hostPath) {
    return ForEachImageEntry(hostPath, [](int fd, const std::filesystem::path& entry) {
        const bool live = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        std::error_code ec;
        if (!live) std::filesystem::remove(entry, ec);  // its process has ended
        return live;
    });
}

namespace {
// DeleteFileW refuses a live program's own file.
const bool g_imageCheckRegistered = [] {
    Files_SetImageCheck(&Process_ImageInUse);
    return true;
}();
}  // namespace

int Process_HoldImage(const std::string& hostPath) {
    static std::atomic<int> n{0};
    std::error_code ec;
    std::filesystem::create_directories(ProgramsDir(), ec);
    const std::string entry = ProgramsDir() + "/held-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
    int fd = ::open(entry.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_SH) != 0 || ::write(fd, hostPath.data(), hostPath.size()) != static_cast<ssize_t>(hostPath.size())) {
        ::close(fd);
        std::filesystem::remove(entry, ec);
        return -1;
    }
    return fd;
}

void Process_ReleaseImage(int hold) {
    if (hold >= 0) ::close(hold);  // the entry goes with the next look at it
}

void Process_WaitImageFree(const std::string& hostPath) {
    ForEachImageEntry(hostPath, [](int fd, const std::filesystem::path&) {
        // The process holds its entry with a shared lock for its life: the
        // exclusive one comes once it has ended.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        return false;
    });
}

std::vector<MachineProgram> Process_MachinePrograms(const std::string& root) {
    std::vector<MachineProgram> programs;
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(root) / "images";
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A hidden entry is not in the table yet; a test's hold of a file is
        // no program.
        if (name.rfind(".new-", 0) == 0 || name.rfind("held-", 0) == 0) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // gone: its program has ended
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec2;
            std::filesystem::remove(it->path(), ec2);  // its program has ended
            ::close(fd);
            continue;
        }
        std::string text;
        HostFile_ReadFrom(fd, text);
        ::close(fd);
        MachineProgram p;
        p.entry = it->path().string();
        std::istringstream in(text);
        std::getline(in, p.image);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            for (unsigned long n; words >> n;) {
                if (word == "pid") p.pid = n;
                else if (word == "parents") p.parents.push_back(n);
            }
        }
        if (p.pid == 0 && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10)
            p.pid = std::stoul(name);
        programs.push_back(std::move(p));
    }
    return programs;
}

std::string Process_MachineProgramsText(const std::string& root, const std::vector<MachineProgram>& programs) {
    std::string text;
    const std::string drives = (std::filesystem::path(root) / "drives").string() + "/";
    for (const MachineProgram& p : programs) {
        // Its Windows path: the drive's letter, then the folders below it.
        std::string name = p.image;
        if (name.rfind(drives, 0) == 0 && name.size() > drives.size() + 1 && name[drives.size() + 1] == '/') {
            name = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[drives.size()])))) +
                   ":" + name.substr(drives.size() + 1);
            std::replace(name.begin(), name.end(), '/', '\\');
        }
        text += (text.empty() ? "" : ", ") + name;
        if (p.pid) text += " (process " + std::to_string(p.pid) + ")";
    }
    return text;
}

bool Process_WaitMachinePrograms(const std::string& root, unsigned long startedBy,
                                 const std::function<void(const std::vector<MachineProgram>&)>& waiting) {
    bool waited = false;
    for (;;) {
        std::vector<MachineProgram> left;
        for (MachineProgram& p : Process_MachinePrograms(root))
            if (startedBy == 0 || std::find(p.parents.begin(), p.parents.end(), startedBy) != p.parents.end())
                left.push_back(std::move(p));
        // A program that ends no more starts any: once none is left, none
        // comes (each entry is in the table before its program starts).
        if (left.empty()) return waited;
        if (!waited && waiting) waiting(left);
        waited = true;
        for (const MachineProgram& p : left) {
            const int fd = ::open(p.entry.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // The program holds its entry with a shared lock for its life.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            std::error_code ec;
            std::filesystem::remove(p.entry, ec);
            ::close(fd);
        }
    }
}

void Mutex_SetCreateFailure(bool fail) { g_mutexCreateFails = fail; }

void Process_ClearStarted() {
    std::lock_guard<std::mutex> lock(g_startedMutex);
    g_started.clear();
}

std::vector<std::u16string> Process_Started() {
    std::lock_guard<std::mutex> lock(g_startedMutex);
    return g_started;
}

int Process_Wait(HANDLE h) {
    auto* p = dynamic_cast<ProcessObject*>(Handle_Lookup(h));
    if (!p) return -1;
    p->state->Wait(INFINITE);
    return p->state->code;
}
}  // namespace winsim
