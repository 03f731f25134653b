/*
 * Keeps every HtmlHelpW call in one process-wide list guarded by a mutex. Help_Calls hands out a
 * copy and Help_Clear empties the list, so a test reads what was asked without any viewer.
 */
#include "help.h"

#include <mutex>

namespace winsim {
namespace {
std::mutex g_mutex;
std::vector<HelpCall> g_calls;
}  // namespace

std::vector<HelpCall> Help_Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void Help_Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}
}  // namespace winsim

extern "C" HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    std::lock_guard<std::mutex> lock(winsim::g_mutex);
    winsim::g_calls.push_back({caller, file ? file : u"", command, data});
    // A stand-in window handle for the help viewer.
    return command == HH_CLOSE_ALL ? nullptr : reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x4E1F));
}
