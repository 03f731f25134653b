#include "execute.h"

#include <mutex>

#include "../base/text.h"
#include "../kernel/kernel.h"

namespace winsim {
namespace {

std::mutex g_mutex;
std::vector<ShellRequest> g_requests;

std::string Ansi(LPCSTR s) {
    if (!s) return "";
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::u16string w(static_cast<size_t>(n > 0 ? n : 1), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    w.resize(w.size() - 1);
    return Narrow(w);
}
std::string Wide(LPCWSTR s) { return s ? Narrow(s) : ""; }

HINSTANCE Record(ShellRequest r) {
    if (r.file.empty()) return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(SE_ERR_NOASSOC));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_requests.push_back(std::move(r));
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(42));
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

}  // namespace winsim

using namespace winsim;

extern "C" {

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
    return Record({Ansi(verb), Ansi(file), Ansi(params), Ansi(dir), show, false});
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
    return Record({Wide(verb), Wide(file), Wide(params), Wide(dir), show, true});
}

}  // extern "C"
