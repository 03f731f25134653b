// The package's wireless configuration program, as the tests and the runner
// use it: it configures nothing.  It appends its command line to
// "WifiSetup.args" beside itself and then does what "WifiSetup.test" beside
// itself asks, one setting a line (no file: a success answer):
//
//   answer=ok|none|short|long  the 88-byte answer, nothing, its first 40
//                              bytes, or the answer and 100000 bytes more
//   status=N  ipv4flag=N  ipv4=TEXT  ipv6=TEXT   the answer's fields
//                              (defaults 0, 1, 192.0.2.10, empty)
//   holdchild=MS               leaves a child holding its output open for MS
//   post=1                     posts WM_WIFI_TOOL_DONE to the install wizard
//   look=1                     appends "shown", "hidden" or "none" to
//                              "WifiSetup.seen": the install wizard's window
//   exit=N                     its exit code (default 0)
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/win32.h"

namespace {

std::u16string Folder(const std::u16string& program) {
    size_t slash = program.find_last_of(u'\\');
    return slash == std::u16string::npos ? u"" : program.substr(0, slash + 1);
}

std::string ReadText(const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buf[512];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
    CloseHandle(f);
    return text;
}

void AppendLine(const std::u16string& path, const std::string& line) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    SetFilePointer(f, 0, nullptr, FILE_END);
    DWORD done = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
    CloseHandle(f);
}

std::map<std::string, std::string> Settings(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (size_t eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return out;
}

void Write(const void* data, size_t size) {
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, static_cast<DWORD>(size), &done, nullptr);
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 1) return 2;
    const std::u16string program = argv[0];
    const bool holder = argc == 3 && std::u16string(argv[1]) == u"--hold";  // the child holding the output
    const int holdMs = holder ? std::atoi(winsim::Narrow(argv[2]).c_str()) : 0;
    LocalFree(argv);
    if (holder) {
        Sleep(static_cast<DWORD>(holdMs));
        return 0;
    }
    const std::u16string folder = Folder(program);
    AppendLine(folder + u"WifiSetup.args", winsim::Narrow(GetCommandLineW()) + "\n");
    auto settings = Settings(ReadText(folder + u"WifiSetup.test"));
    auto get = [&](const char* key, const char* fallback) {
        auto it = settings.find(key);
        return it == settings.end() ? std::string(fallback) : it->second;
    };

    if (int hold = std::atoi(get("holdchild", "0").c_str()); hold > 0) {
        std::u16string line = u"\"" + program + u"\" --hold " + winsim::Widen(std::to_string(hold));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }

    unsigned char answer[88] = {};
    const LONG status = std::atoi(get("status", "0").c_str());
    const LONG ipv4flag = std::atoi(get("ipv4flag", "1").c_str());
    std::memcpy(answer, &status, 4);
    std::memcpy(answer + 4, &ipv4flag, 4);
    const std::string ipv4 = get("ipv4", "192.0.2.10"), ipv6 = get("ipv6", "");
    std::memcpy(answer + 8, ipv4.data(), ipv4.size() < 16 ? ipv4.size() : 16);
    std::memcpy(answer + 24, ipv6.data(), ipv6.size() < 64 ? ipv6.size() : 64);
    const std::string kind = get("answer", "ok");
    if (kind == "ok" || kind == "long") Write(answer, sizeof answer);
    if (kind == "short") Write(answer, 40);
    if (kind == "long") {
        const std::string more(100000, 'x');
        Write(more.data(), more.size());
    }

    if (get("look", "0") == "1") {
        HWND wizard = FindWindowW(u"Q7VOLK SFP WNDCLASS_INS", nullptr);
        AppendLine(folder + u"WifiSetup.seen", !wizard ? "none\n" : IsWindowVisible(wizard) ? "shown\n" : "hidden\n");
    }
    if (get("post", "0") == "1") {
        if (HWND wizard = FindWindowW(u"Q7VOLK SFP WNDCLASS_INS", nullptr)) PostMessageW(wizard, 0x41B, 0, 0);
    }
    return std::atoi(get("exit", "0").c_str());
}
