// winsim-system: the stand-in's programs of the machine's System32 folder,
// one host program copied there under each name (see
// Machine_PlaceSystemPrograms).  It acts as the program it was started as:
//
//   rundll32.exe printui.dll,PrintUIEntry /dl /n "QUEUE"
//       deletes the queue through the spooler and exits with 0, as printui
//       does; any other command line is refused (exit code 1).
//   cmd.exe /c "FILE.bat"
//       runs the batch file on the machine (a test may hold it at its
//       start: the pause point "cmd-batch").  It understands the commands the
//       setup program writes: @echo off, labels and goto, set and set /a
//       (= and +=), del "FILE", rmdir "FOLDER" (rd; an empty folder only),
//       if [not] exist "FILE" COMMAND, if A
//       geq|gtr|leq|lss|equ|neq B COMMAND (whole numbers), and
//       ping -n N 127.0.0.1 >nul as a pause of N-1 seconds
//       (QM_BATCH_SECOND_MS shortens a second for tests; with
//       QM_BATCH_WAITS_FOR_PROGRAM=1 the pause after a del refused for a
//       running program's file waits for that program to end).  Anything else ends
//       the batch with exit code 1.
//   timeout.exe /t N [/nobreak]
//       waits N seconds (0 to 99999) on the machine's clock, as Sleep does
//       (on a virtual clock the time passes at once), and exits with 0; a
//       bad command line exits with 1.
//
// Each program writes what it did to the machine's debug trace.
//
// System32 programs (`platform/system32/system_programs.cpp`, one host program `winsim-system`
// placed as `rundll32.exe`, `cmd.exe` and `timeout.exe` by `winsim-machine create` or
// `Machine_PlaceSystemPrograms`): `rundll32.exe printui.dll,PrintUIEntry /dl /n "QUEUE"` deletes
// the queue through the spooler (anything else is refused with exit code 1); `cmd.exe /c "FILE"`
// runs a batch file with the commands the setup program writes (labels, `goto`, `set`, `set /a`,
// `del`, `rmdir` of an empty folder, `if [not] exist`, number comparisons, `ping -n N 127.0.0.1` as a pause;
// `QM_BATCH_SECOND_MS` shortens a second for tests, `QM_BATCH_WAITS_FOR_PROGRAM=1` makes the pause
// after a del refused for a running program's file wait for that program to end); an unknown
// command ends the batch;
// `timeout.exe /t N` waits N seconds on the machine's clock.
// `ShellExecuteW` "open" on a local `.bat` file starts that `cmd.exe` without waiting for it. A
// program that adopted its file (`Process_AdoptHostProgram`) holds a lock under `<root>/images`
// while it lives, and `DeleteFileW` refuses its file with `ERROR_ACCESS_DENIED` until the process
// has ended.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kernel/pause_point.h"
#include "win32.h"

namespace {

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

void Trace(const std::u16string& line) { OutputDebugStringW(line.c_str()); }

std::vector<std::u16string> Arguments() {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::u16string> args;
    for (int i = 0; argv && i < n; ++i) args.emplace_back(argv[i]);
    if (argv) LocalFree(argv);
    return args;
}

int RunDll32() {
    const std::vector<std::u16string> a = Arguments();
    Trace(u"rundll32: " + std::u16string(GetCommandLineW()));
    if (a.size() != 5 || Lower(a[1]) != u"printui.dll,printuientry" || Lower(a[2]) != u"/dl" || Lower(a[3]) != u"/n" ||
        a[4].empty()) {
        Trace(u"rundll32: refused");
        return 1;
    }
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string queue = a[4];
    if (OpenPrinterW(queue.data(), &printer, &defaults)) {
        Trace(DeletePrinter(printer) ? u"rundll32: deleted " + queue : u"rundll32: not deleted " + queue);
        ClosePrinter(printer);
    } else {
        Trace(u"rundll32: no queue " + queue);
    }
    return 0;
}

// timeout.exe /t N [/nobreak]: N seconds on the machine's clock.
int Timeout() {
    const std::vector<std::u16string> args = Arguments();
    long seconds = -1;
    bool bad = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::u16string a = Lower(args[i]);
        if (a == u"/nobreak") continue;
        if (a == u"/t" && i + 1 < args.size() && seconds < 0) {
            const std::u16string& n = args[++i];
            seconds = 0;
            if (n.empty() || n.size() > 5) bad = true;
            for (char16_t c : n) {
                if (c < u'0' || c > u'9') bad = true;
                else seconds = seconds * 10 + (c - u'0');
            }
            continue;
        }
        bad = true;
    }
    if (bad || seconds < 0) {
        Trace(u"timeout: refused " + std::u16string(GetCommandLineW()));
        return 1;
    }
    Sleep(static_cast<DWORD>(seconds) * 1000);
    Trace(u"timeout: waited " + winsim::Widen(std::to_string(seconds)) + u" s");
    return 0;
}

// ---- the batch interpreter ----

struct Batch {
    std::vector<std::u16string> lines;
    std::map<std::u16string, std::u16string> vars;  // lower-case names
    size_t next = 0;
    std::u16string undeleted;  // the file the last del could not delete
    bool failed = false;
    long maxSteps = 100000;  // a batch that loops ends here

    std::u16string Expand(const std::u16string& s) const {
        std::u16string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != u'%') {
                out += s[i];
                continue;
            }
            if (i + 1 < s.size() && s[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            size_t end = s.find(u'%', i + 1);
            if (end == std::u16string::npos) continue;  // a lone % vanishes
            auto it = vars.find(Lower(s.substr(i + 1, end - i - 1)));
            if (it != vars.end()) out += it->second;
            i = end;
        }
        return out;
    }

    static std::u16string Trim(std::u16string s) {
        while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.erase(0, 1);
        while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.pop_back();
        return s;
    }
    // The first word and the rest.
    static std::pair<std::u16string, std::u16string> Split(const std::u16string& s) {
        size_t sp = s.find_first_of(u" \t");
        if (sp == std::u16string::npos) return {s, u""};
        return {s.substr(0, sp), Trim(s.substr(sp + 1))};
    }
    // A quoted or plain path at the start of s; rest gets what follows.
    static std::u16string TakePath(const std::u16string& s, std::u16string& rest) {
        if (!s.empty() && s[0] == u'"') {
            size_t end = s.find(u'"', 1);
            if (end == std::u16string::npos) {
                rest.clear();
                return s.substr(1);
            }
            rest = Trim(s.substr(end + 1));
            return s.substr(1, end - 1);
        }
        auto [first, after] = Split(s);
        rest = after;
        return first;
    }
    static bool Number(const std::u16string& s, long& v) {
        if (s.empty()) return false;
        std::string n;
        for (char16_t c : s) {
            if (!((c >= u'0' && c <= u'9') || (c == u'-' && n.empty()))) return false;
            n += static_cast<char>(c);
        }
        // cmd.exe's numbers are 32-bit: a longer one is not a number there.
        errno = 0;
        const long long parsed = std::strtoll(n.c_str(), nullptr, 10);
        if (n == "-" || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
        v = static_cast<long>(parsed);
        return true;
    }

    bool Goto(const std::u16string& label) {
        const std::u16string want = Lower(Trim(label));
        for (size_t i = 0; i < lines.size(); ++i) {
            std::u16string l = Trim(lines[i]);
            if (!l.empty() && l[0] == u':' && Lower(Trim(l.substr(1))) == want) {
                next = i + 1;
                return true;
            }
        }
        Trace(u"cmd: no label " + label);
        return false;
    }

    bool Set(const std::u16string& rest) {
        if (Lower(rest.substr(0, 3)) == u"/a ") {
            std::u16string e = Trim(rest.substr(3));
            size_t eq = e.find(u'=');
            if (eq == std::u16string::npos || eq == 0) return false;
            bool add = e[eq - 1] == u'+';
            std::u16string name = Lower(Trim(e.substr(0, add ? eq - 1 : eq)));
            long value = 0, old = 0;
            if (!Number(Trim(e.substr(eq + 1)), value)) return false;
            if (add) Number(vars[name], old);
            // 32-bit arithmetic, wrapping as cmd.exe's does.
            const long result = add ? static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(value)) : value;
            std::u16string text;
            for (char c : std::to_string(result)) text += static_cast<char16_t>(c);
            vars[name] = text;
            return true;
        }
        size_t eq = rest.find(u'=');
        if (eq == std::u16string::npos || eq == 0) return false;
        vars[Lower(rest.substr(0, eq))] = rest.substr(eq + 1);
        return true;
    }

    bool If(std::u16string rest) {
        bool negate = false;
        auto [word, after] = Split(rest);
        if (Lower(word) == u"not") {
            negate = true;
            rest = after;
            std::tie(word, after) = Split(rest);
        }
        bool holds = false;
        std::u16string command;
        if (Lower(word) == u"exist") {
            std::u16string path = TakePath(after, command);
            holds = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        } else {
            auto [op, more] = Split(after);
            auto [right, cmd] = Split(more);
            command = cmd;
            long a = 0, b = 0;
            if (!Number(word, a) || !Number(right, b)) return false;
            const std::u16string o = Lower(op);
            if (o == u"geq") holds = a >= b;
            else if (o == u"gtr") holds = a > b;
            else if (o == u"leq") holds = a <= b;
            else if (o == u"lss") holds = a < b;
            else if (o == u"equ") holds = a == b;
            else if (o == u"neq") holds = a != b;
            else return false;
        }
        if (negate) holds = !holds;
        return !holds || Execute(command);
    }

    bool Execute(const std::u16string& raw) {
        std::u16string line = Trim(raw);
        if (!line.empty() && line[0] == u'@') line = Trim(line.substr(1));
        if (line.empty() || line[0] == u':') return true;
        auto [word, rest] = Split(line);
        const std::u16string cmd = Lower(word);
        if (cmd == u"rem") return true;
        if (cmd == u"echo") return Lower(rest) == u"off" || Lower(rest) == u"on";
        if (cmd == u"goto") return Goto(rest);
        if (cmd == u"set") return Set(rest);
        if (cmd == u"if") return If(rest);
        if (cmd == u"del") {
            // del /f also deletes a read-only file.
            std::u16string args = rest;
            bool force = false;
            if (auto [flag, more] = Split(args); Lower(flag) == u"/f") {
                force = true;
                args = more;
            }
            std::u16string after;
            std::u16string path = TakePath(args, after);
            if (path.empty() || !after.empty()) return false;
            if (force) {
                const DWORD attributes = GetFileAttributesW(path.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
                    !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            }
            const bool deleted = DeleteFileW(path.c_str());
            Trace((deleted ? u"cmd: deleted " : u"cmd: could not delete ") + path);
            undeleted = deleted ? u"" : path;
            return true;
        }
        if (cmd == u"rmdir" || cmd == u"rd") {
            // Without /s: only an empty folder goes.
            std::u16string after;
            std::u16string path = TakePath(rest, after);
            if (path.empty() || !after.empty()) return false;
            Trace((RemoveDirectoryW(path.c_str()) ? u"cmd: removed folder " : u"cmd: could not remove folder ") + path);
            return true;
        }
        if (cmd == u"ping") {
            // ping -n N 127.0.0.1 >nul: N echoes a second apart.
            auto [n, more] = Split(rest);
            auto [count, tail] = Split(more);
            long echoes = 0;
            if (n != u"-n" || !Number(count, echoes) || echoes < 1 || echoes > 100 ||
                tail.rfind(u"127.0.0.1", 0) != 0)
                return false;
            // A test's batch waits for the program whose file its last del
            // could not delete (a running one) to end, instead of the pause.
            if (const char* w = std::getenv("QM_BATCH_WAITS_FOR_PROGRAM"); w && *w == '1' && !undeleted.empty()) {
                std::string host;
                DWORD err = 0;
                if (winsim::MapPath(undeleted, host, &err)) {
                    Trace(u"cmd: waits for the program of " + undeleted + u" to end");
                    winsim::Process_WaitImageFree(host);
                    return true;
                }
            }
            long second = 1000;
            if (const char* s = std::getenv("QM_BATCH_SECOND_MS")) second = std::strtol(s, nullptr, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds((echoes - 1) * std::max(0L, second)));
            return true;
        }
        return false;
    }

    int Run() {
        for (long steps = 0; next < lines.size(); ++steps) {
            if (steps > maxSteps) {
                Trace(u"cmd: too many steps");
                return 1;
            }
            const std::u16string line = Expand(lines[next++]);
            if (!Execute(line)) {
                Trace(u"cmd: not understood: " + Trim(line));
                return 1;
            }
        }
        return 0;
    }
};

int Cmd() {
    const std::vector<std::u16string> a = Arguments();
    Trace(u"cmd: " + std::u16string(GetCommandLineW()));
    if (a.size() != 3 || Lower(a[1]) != u"/c") {
        Trace(u"cmd: refused");
        return 1;
    }
    const std::u16string file = a[2];
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Trace(u"cmd: no batch file " + file);
        return 1;
    }
    std::string bytes;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(h);
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string text(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    Batch batch;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        batch.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    winsim::PausePoint("cmd-batch");  // a test holds the batch here
    int code = batch.Run();
    Trace(u"cmd: ended");
    return code;
}

}  // namespace

int main() {
    winsim::Process_AdoptHostProgram();
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::u16string name = Lower(self);
    name = name.substr(name.find_last_of(u'\\') + 1);
    if (name == u"rundll32.exe") return RunDll32();
    if (name == u"cmd.exe") return Cmd();
    if (name == u"timeout.exe") return Timeout();
    Trace(u"winsim-system: not a known program: " + name);
    return 1;
}
