// The machine's desktop: every process using a machine lists its top-level
// windows under <root>/desktop, so FindWindowW in one process finds another
// process's window.  Such a window is known here by a stand-in handle; its
// state (class, title, visible, minimised, enabled, owner) is read from the
// list, and ShowWindow, SetForegroundWindow and posted messages travel to
// the owning process through its inbox folder, which that process empties
// whenever it looks for messages.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "internal.h"

namespace winsim::ui {
namespace {

namespace fs = std::filesystem;

constexpr ULONG_PTR kRemoteBase = 0x70000000;

// A window in another process, named by that process's id and the handle value it uses locally.
struct RemoteRef {
    DWORD pid = 0;
    ULONG_PTR hwnd = 0;
};

// Guards g_remotes, g_published and g_exitHook. g_sequence is atomic and needs no lock.
std::mutex g_deskMutex;
std::vector<RemoteRef> g_remotes;                 // stand-in handle = base + 2 * index
std::map<HWND, std::string> g_published;          // local window -> its entry file
// Keeps inbox file names distinct when this process sends two requests within the same nanosecond.
std::atomic<unsigned> g_sequence{0};
// Set once the atexit hook is registered, so WithdrawAll is registered at most once.
bool g_exitHook = false;

// Each UTF-16 unit becomes four lowercase hex digits, so u"Ab" gives "00410062". The result has no
// spaces and reads back as one whitespace-separated token.
std::string Hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// Takes four digits at a time and drops any shorter tail, so "00410062" gives u"Ab".
std::u16string Unhex(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i + 4 <= s.size(); i += 4)
        out += static_cast<char16_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
    return out;
}

// Made in the machine's folder when missing; a machine whose folder has
// gone (removed while a window or a look for one was still to come) is not
// made again by it.
std::string DeskDir() {
    std::string dir = Machine_Root() + "/desktop";
    std::error_code ec;
    fs::create_directory(dir, ec);
    return dir;
}

// Each process has its own inbox, named in-<pid>, under the desktop folder.
std::string InboxDir(DWORD pid) { return DeskDir() + "/in-" + std::to_string(pid); }

// Signal 0 only tests whether the process exists. EPERM means it exists but belongs to someone
// else. A pid of 0 is refused because kill(0, …) addresses the caller's process group.
bool Alive(DWORD pid) { return pid && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Mirrors one line of a w- file.
struct Entry {
    DWORD pid = 0;
    ULONG_PTR hwnd = 0;
    ULONG_PTR owner = 0;
    DWORD style = 0;
    std::u16string className;
    std::u16string title;
};

// The line holds a decimal pid, then the handle, owner and style in hex, then the class and title
// tokens, where "-" stands for empty. Only the numeric fields decide success; a missing text token
// leaves that field empty.
bool ReadEntry(const std::string& path, Entry& e) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string cls, title;
    if (!(in >> e.pid >> std::hex >> e.hwnd >> e.owner >> e.style)) return false;
    in >> cls >> title;
    e.className = Unhex(cls == "-" ? "" : cls);
    e.title = Unhex(title == "-" ? "" : title);
    return true;
}

// Lists live top-level windows of every process. As a side effect, it deletes entries whose
// process is gone. It yields nothing when no machine is selected.
std::vector<Entry> Entries() {
    std::vector<Entry> out;
    if (!Machine_Selected()) return out;
    std::error_code ec;
    for (auto& f : fs::directory_iterator(DeskDir(), ec)) {
        std::string name = f.path().filename().string();
        // Skips inbox folders, the foreground file, and any name containing ".tmp".
        if (name.rfind("w-", 0) != 0 || name.find(".tmp") != std::string::npos) continue;
        Entry e;
        if (!ReadEntry(f.path().string(), e)) continue;
        if (!Alive(e.pid)) {
            fs::remove(f.path(), ec);  // left by a process that is gone
            continue;
        }
        out.push_back(e);
    }
    return out;
}

HWND RemoteHandle(DWORD pid, ULONG_PTR hwnd) {
    std::lock_guard<std::mutex> lock(g_deskMutex);
    for (size_t i = 0; i < g_remotes.size(); ++i)
        if (g_remotes[i].pid == pid && g_remotes[i].hwnd == hwnd) return reinterpret_cast<HWND>(kRemoteBase + 2 * i);
    g_remotes.push_back({pid, hwnd});
    return reinterpret_cast<HWND>(kRemoteBase + 2 * (g_remotes.size() - 1));
}

// The range and parity checks need no lock; only the table lookup does.
bool Resolve(HWND h, RemoteRef& out) {
    auto v = reinterpret_cast<ULONG_PTR>(h);
    if (v < kRemoteBase || (v - kRemoteBase) % 2) return false;
    std::lock_guard<std::mutex> lock(g_deskMutex);
    size_t i = (v - kRemoteBase) / 2;
    if (i >= g_remotes.size()) return false;
    out = g_remotes[i];
    return true;
}

// Rebuilds the file name in the same format Desktop_Publish writes, then rereads it. The state
// returned is therefore whatever the owner last published.
bool RemoteEntry(HWND h, Entry& e) {
    RemoteRef r;
    if (!Resolve(h, r) || !Alive(r.pid)) return false;
    char name[64];
    std::snprintf(name, sizeof name, "/w-%u-%lx", static_cast<unsigned>(r.pid), static_cast<unsigned long>(r.hwnd));
    // The pid check rejects a file whose content does not belong to the expected process.
    return ReadEntry(DeskDir() + name, e) && e.pid == r.pid;
}

// Leaves a request in the owning process's inbox.
bool Send(HWND remote, const char* kind, UINT msg, WPARAM wp, LPARAM lp) {
    RemoteRef r;
    if (!Resolve(remote, r) || !Alive(r.pid)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The inbox is created on first use, so Desktop_Deliver treats a missing inbox as "nothing
    // sent yet".
    std::string dir = InboxDir(r.pid);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The name is a 20-digit zero-padded nanosecond count, then the sender pid and counter.
    // Sorting names as text therefore follows send time, and two senders never collide.
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    char name[96];
    std::snprintf(name, sizeof name, "/%020lld-%u-%u", static_cast<long long>(now), static_cast<unsigned>(::getpid()),
                  g_sequence.fetch_add(1));
    // std::hex stays in effect, so the handle, msg, wp and lp are all written in hex.
    // Desktop_Deliver reads them back the same way.
    std::ostringstream text;
    text << kind << ' ' << std::hex << r.hwnd << ' ' << msg << ' ' << static_cast<unsigned long long>(wp) << ' '
         << static_cast<unsigned long long>(lp) << '\n';
    // A message the machine cannot hold (its disk full) is not queued, as
    // PostMessage says of a queue that takes no more.
    if (!WriteFileAtomically(dir + name, text.str())) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    return true;
}

// Registered with atexit, this deletes every entry this process published, so other processes stop
// finding its windows after a normal exit. Entries left after an abnormal exit are removed later
// by Entries.
void WithdrawAll() {
    std::lock_guard<std::mutex> lock(g_deskMutex);
    std::error_code ec;
    for (auto& [h, path] : g_published) fs::remove(path, ec);
    g_published.clear();
}

}  // namespace

bool Desktop_IsRemote(HWND h) {
    RemoteRef r;
    return Resolve(h, r);
}

// Only windows without a parent are published. The file name depends only on pid and handle, so
// publishing again after a title or style change overwrites the same entry.
void Desktop_Publish(HWND h) {
    WindowPtr w = FindQuiet(h);
    if (!w || w->parent || !Machine_Selected()) return;
    char name[64];
    std::snprintf(name, sizeof name, "/w-%u-%lx", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(h)));
    std::string path = DeskDir() + name;
    std::ostringstream text;
    text << ::getpid() << ' ' << std::hex << reinterpret_cast<ULONG_PTR>(h) << ' '
         << reinterpret_cast<ULONG_PTR>(w->owner) << ' ' << w->style << ' '
         << (w->className.empty() ? "-" : Hex(w->className)) << ' ' << (w->text.empty() ? "-" : Hex(w->text)) << '\n';
    // If the write fails, the window is not recorded, and Desktop_Withdraw and WithdrawAll leave
    // it alone.
    if (!WriteFileAtomically(path, text.str())) return;
    std::lock_guard<std::mutex> lock(g_deskMutex);
    g_published[h] = path;
    if (!g_exitHook) {
        g_exitHook = true;
        std::atexit(WithdrawAll);
    }
}

// Does nothing for a window that was never published.
void Desktop_Withdraw(HWND h) {
    std::lock_guard<std::mutex> lock(g_deskMutex);
    auto it = g_published.find(h);
    if (it == g_published.end()) return;
    std::error_code ec;
    fs::remove(it->second, ec);
    g_published.erase(it);
}

// Sorting by pid and then handle makes the match independent of directory order. Windows of this
// process are skipped here.
HWND Desktop_Find(LPCWSTR cls, LPCWSTR title) {
    const DWORD me = static_cast<DWORD>(::getpid());
    std::vector<Entry> all = Entries();
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        return a.pid != b.pid ? a.pid < b.pid : a.hwnd < b.hwnd;
    });
    for (const Entry& e : all) {
        if (e.pid == me) continue;
        // The class is compared without regard to case, while the title must match exactly. A null
        // class or title matches anything.
        if (cls && !IS_INTRESOURCE(cls) && !EqualsNoCase(cls, e.className)) continue;
        // A class given as an atom never matches a window in another process.
        if (cls && IS_INTRESOURCE(cls)) continue;  // atoms are per process
        if (title && e.title != title) continue;
        return RemoteHandle(e.pid, e.hwnd);
    }
    return nullptr;
}

bool Desktop_Style(HWND remote, DWORD* style) {
    Entry e;
    if (!RemoteEntry(remote, e)) return false;
    *style = e.style;
    return true;
}

// Reads the pid from the table without checking that the process is still alive.
DWORD Desktop_Process(HWND remote) {
    RemoteRef r;
    return Resolve(remote, r) ? r.pid : 0;
}

// Looks for visible, enabled windows of the same process owned by this one. The last such entry in
// directory order wins, and the window itself is returned when none qualify.
HWND Desktop_LastActivePopup(HWND remote) {
    RemoteRef r;
    if (!Resolve(remote, r)) return nullptr;
    HWND best = remote;
    for (const Entry& e : Entries())
        if (e.pid == r.pid && e.owner == r.hwnd && (e.style & WS_VISIBLE) && !(e.style & WS_DISABLED))
            best = RemoteHandle(e.pid, e.hwnd);
    return best;
}

bool Desktop_Post(HWND remote, UINT msg, WPARAM wp, LPARAM lp) { return Send(remote, "post", msg, wp, lp); }
// ShowWindow's command travels in wp, with msg left at 0.
bool Desktop_Show(HWND remote, int cmd) { return Send(remote, "show", 0, static_cast<WPARAM>(cmd), 0); }

void Desktop_SetForeground(HWND h) {
    if (!Machine_Selected()) return;
    RemoteRef r{static_cast<DWORD>(::getpid()), reinterpret_cast<ULONG_PTR>(h)};
    if (Resolve(h, r)) Send(h, "front", 0, 0, 0);
    std::ostringstream text;
    // The foreground file always records the owner's pid and local handle, so any process can
    // resolve it.
    text << r.pid << ' ' << std::hex << r.hwnd << '\n';
    WriteFileAtomically(DeskDir() + "/foreground", text.str());
}

HWND Desktop_Foreground() {
    if (!Machine_Selected()) return nullptr;
    std::ifstream in(DeskDir() + "/foreground");
    DWORD pid = 0;
    ULONG_PTR hwnd = 0;
    if (!(in >> pid >> std::hex >> hwnd)) return nullptr;
    if (pid == static_cast<DWORD>(::getpid())) {
        HWND h = reinterpret_cast<HWND>(hwnd);
        return FindQuiet(h) ? h : nullptr;
    }
    if (!Alive(pid)) return nullptr;
    return RemoteHandle(pid, hwnd);
}

void Desktop_Deliver() {
    {
        std::lock_guard<std::mutex> lock(g_deskMutex);
        // Without a published entry, no other process could have found a handle of ours to send
        // to.
        if (g_published.empty()) return;  // nobody can have found a window of ours
    }
    std::string dir = InboxDir(static_cast<DWORD>(::getpid()));
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return;
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& f : fs::directory_iterator(dir, ec)) {
        std::string n = f.path().filename().string();
        if (n.find(".tmp") == std::string::npos) names.push_back(n);
    }
    // Name order is send order because of the timestamp prefix.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        std::string kind;
        ULONG_PTR hwnd = 0;
        unsigned long long msg = 0, wp = 0, lp = 0;
        {
            std::ifstream in(path);
            in >> kind >> std::hex >> hwnd >> msg >> wp >> lp;
        }
        // The request file is deleted before acting, so each request is handled at most once. A
        // request for a window that no longer exists is dropped.
        fs::remove(path, ec);
        HWND h = reinterpret_cast<HWND>(hwnd);
        if (!FindQuiet(h)) continue;
        if (kind == "post") PostMessageW(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp), static_cast<LPARAM>(lp));
        else if (kind == "show") ShowWindow(h, static_cast<int>(wp));
        else if (kind == "front") SetActiveWindow(h);
    }
}

}  // namespace winsim::ui
