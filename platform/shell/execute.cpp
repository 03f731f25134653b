#include "execute.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "../base/text.h"
#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../kernel/process.h"
#include "../kernel/psapi.h"
#include "../machine/machine.h"

namespace winsim {
namespace {

std::mutex g_mutex;
std::vector<ShellRequest> g_requests;
std::map<std::string, ShellProgram> g_programs;  // by lower-case Windows path

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "C:\..." and the like.
bool LocalAbsolute(const std::string& file) {
    return file.size() >= 3 && std::isalpha(static_cast<unsigned char>(file[0])) && file[1] == ':' &&
           (file[2] == '\\' || file[2] == '/');
}

std::string Ansi(LPCSTR s) {
    if (!s) return "";
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::u16string w(static_cast<size_t>(n > 0 ? n : 1), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    w.resize(w.size() - 1);
    return Narrow(w);
}
std::string Wide(LPCWSTR s) { return s ? Narrow(s) : ""; }

// "open" (or no verb) on a local file of one of the extensions (".bat").
bool OpensLocal(const ShellRequest& r, std::initializer_list<const char*> extensions) {
    const std::string f = Lower(r.file);
    bool match = false;
    for (const char* e : extensions) match = match || (f.size() > 4 && f.compare(f.size() - 4, 4, e) == 0);
    return match && LocalAbsolute(r.file) && (r.verb.empty() || Lower(r.verb) == "open");
}
bool IsBatchFile(const ShellRequest& r) { return OpensLocal(r, {".bat", ".cmd"}); }

// Starts the machine's command interpreter on the batch file, without
// waiting for it: "cmd.exe /c "FILE"".  False when the machine has no
// System32\cmd.exe (the request is then only recorded).
bool StartBatch(const std::string& file) {
    const std::u16string cmd = KnownFolder_System() + u"\\cmd.exe";
    if (GetFileAttributesW(cmd.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    std::u16string line = u"cmd.exe /c \"" + Widen(file) + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

HINSTANCE Result(ULONG_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

HINSTANCE Record(ShellRequest r) {
    if (r.file.empty()) return Result(SE_ERR_NOASSOC);
    ShellProgram program;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_programs.find(Lower(r.file));
        if (it != g_programs.end()) program = it->second;
        r.started = static_cast<bool>(program);
        g_requests.push_back(r);
    }
    if (program) {
        program(r);
        return Result(42);
    }
    if (LocalAbsolute(r.file) && GetFileAttributesW(Widen(r.file).c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return Result(SE_ERR_FNF);
    }
    if (IsBatchFile(r) && StartBatch(r.file)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_requests.back().started = true;
    }
    if (OpensLocal(r, {".exe"})) {
        const DWORD id = Process_Enter(Widen(r.file));
        std::lock_guard<std::mutex> lock(g_mutex);
        g_requests.back().processId = id;
    }
    return Result(42);
}

}  // namespace

std::vector<ShellRequest> Shell_Requests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_requests;
}

void Shell_ClearRequests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_requests.clear();
}

void Shell_RegisterProgram(const std::string& windowsPath, ShellProgram run) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (run) g_programs[Lower(windowsPath)] = std::move(run);
    else g_programs.erase(Lower(windowsPath));
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
    return Record({Ansi(verb), Ansi(file), Ansi(params), Ansi(dir), show, false, false, owner});
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
    return Record({Wide(verb), Wide(file), Wide(params), Wide(dir), show, true, false, owner});
}

}  // extern "C"
