// The UI script of a program run headless by a tool (QM_UI_SCRIPT names the
// file): a person's actions, played on the modal windows as they open.  One
// action a line; '#' starts a comment.  The lines are shared by every modal
// window of the run: each plays from where the last one stopped until it is
// closed or the script ends.
//
//   click ID            click the shown control with this id (any depth)
//   type ID TEXT        type the text into the control, replacing its text
//   select ID INDEX     pick an item of a combo or list box
//   key VK [alt]        a key (decimal or 0x hex) through the queue to the focus
//   wait MS             pump messages for MS milliseconds of the machine's
//                       clock (on a virtual clock the time between timers
//                       passes at once), or until the window is closed (its
//                       timers run too)
//   waitfor ID MS       pump messages until a control with this id is shown
//                       (or the window closes)
//                       (any depth), at most MS milliseconds of real time
//                       (an idle round moves a virtual clock to the next timer)
//   minimize | restore  the window, as its system menu does
//   snapshot            a PNG of the window now
//   close               the window's Close (WM_CLOSE)
//   msgbox ANSWER       taken by the kernel: the answer of a later message
//                       box (ok, cancel, abort, retry, ignore, yes, no or a number)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "internal.h"
#include "uidriver.h"
#include "uiscript.h"

namespace winsim::ui {
namespace {

std::mutex g_runMutex;
bool g_loaded = false;
std::vector<std::string> g_lines;
size_t g_next = 0;
int g_shots = 0;

void Load() {
    std::lock_guard<std::mutex> lock(g_runMutex);
    if (g_loaded) return;
    g_loaded = true;
    const char* path = std::getenv("QM_UI_SCRIPT");
    if (!path || !*path) return;
    std::ifstream in(path);
    g_lines = Script_Lines(in);
}

bool TakeLine(std::string& out) {
    std::lock_guard<std::mutex> lock(g_runMutex);
    if (g_next >= g_lines.size()) return false;
    out = g_lines[g_next++];
    return true;
}

// The first shown control with the id: pages a wizard has hidden keep
// their controls, and a click is meant for the page on view.
HWND Descendant(HWND root, int id) {
    WindowPtr w = FindQuiet(root);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        WindowPtr k = FindQuiet(c);
        if (k && static_cast<int>(k->id) == id && IsWindowVisible(c)) return c;
    }
    for (HWND c : w->children)
        if (IsWindowVisible(c))
            if (HWND found = Descendant(c, id)) return found;
    return nullptr;
}

void Log(const std::string& text) { OutputDebugStringW(Widen("ui: " + text).c_str()); }

void Snapshot(HWND win) {
    const char* dir = std::getenv("QM_UI_SNAPSHOT_DIR");
    if (!dir || !*dir) return;
    std::string name = std::string(dir) + "/script-" + std::to_string(++g_shots) + ".png";
    if (Ui_Snapshot(win, name)) Log("snapshot " + name);
}

}  // namespace

std::vector<std::string> Script_Lines(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        if (line.rfind("msgbox", 0) == 0) continue;  // the kernel's
        lines.push_back(line);
    }
    return lines;
}

ScriptAction Script_Parse(const std::string& line) {
    ScriptAction a;
    std::istringstream in(line);
    in >> a.verb;
    // A wait beyond a day (or a number too large to read) waits a day.
    auto wait = [&] {
        in >> a.ms;
        a.ms = std::clamp(a.ms, 0L, kScriptLongestWait);
    };
    if (a.verb == "click" || a.verb == "type" || a.verb == "select") {
        in >> a.id;
        if (a.verb == "type") {
            std::string text;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            a.text = Widen(text);
        } else if (a.verb == "select") {
            in >> a.index;
        }
    } else if (a.verb == "key") {
        std::string vk, mod;
        in >> vk >> mod;
        a.vk = static_cast<UINT>(std::strtoul(vk.c_str(), nullptr, 0));
        a.alt = mod == "alt";
    } else if (a.verb == "wait") {
        wait();
    } else if (a.verb == "waitfor") {
        in >> a.id;
        wait();
    }
    return a;
}

namespace {

void Play(HWND win, const std::string& line, const std::function<bool()>& open) {
    const ScriptAction a = Script_Parse(line);
    const std::string& verb = a.verb;
    bool done = true;
    if (verb == "click" || verb == "type" || verb == "select") {
        HWND c = Descendant(win, a.id);
        if (verb == "click") done = c && Ui_Click(c);
        else if (verb == "type") done = c && Ui_Type(c, a.text);
        else done = c && Ui_Select(c, a.index);
    } else if (verb == "key") {
        done = Ui_Key(nullptr, a.vk, a.alt);
    } else if (verb == "wait" && Clock_IsVirtual()) {
        // Counted on the machine's clock: the time between the window's
        // timers passes at once, a moment of real time left for the posts of
        // other threads.
        const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(a.ms);
        while (open() && GetTickCount64() < until) {
            Ui_Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (open()) IdleUntilNextTimer(until);
        }
    } else if (verb == "wait") {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.ms);
        while (open() && std::chrono::steady_clock::now() < until) {
            Ui_Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } else if (verb == "waitfor") {
        // The bound is real time (the work waited for may be real work); an
        // idle round on a virtual clock moves it to the next timer.
        // The control is looked for after each pump, before the clock moves:
        // a timer of the page it is on does not run first.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.ms);
        // It ends early, not done, when the window closes.
        while (open() && !(done = Descendant(win, a.id) != nullptr) && std::chrono::steady_clock::now() < until) {
            Ui_Pump();
            if ((done = Descendant(win, a.id) != nullptr)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            IdleUntilNextTimer();
        }
    } else if (verb == "minimize" || verb == "restore") {
        SendMessageW(win, WM_SYSCOMMAND, verb == "minimize" ? SC_MINIMIZE : SC_RESTORE, 0);
    } else if (verb == "snapshot") {
        Snapshot(win);
    } else if (verb == "close") {
        SendMessageW(win, WM_CLOSE, 0, 0);
    } else {
        done = false;
    }
    Ui_Pump();
    Log(line + (done ? "" : " (not done)"));
}

}  // namespace

void Runner_Play(HWND win, const std::function<bool()>& open) {
    Load();
    std::string line;
    while (open() && TakeLine(line)) Play(win, line, open);
}

void ResetRunner() {
    std::lock_guard<std::mutex> lock(g_runMutex);
    g_loaded = false;
    g_lines.clear();
    g_next = 0;
}

}  // namespace winsim::ui
