#include "Install/removal/RemovalSteps.h"

#include <string>

namespace {

// printui reads the name between the quotes; a quote or a control character
// inside it would end or bend the argument.
bool SafeForCommandLine(const std::u16string& name) {
    for (char16_t c : name)
        if (c == u'"' || c < 0x20 || c == 0x7F) return false;
    return true;
}

// Runs "rundll32.exe printui.dll,PrintUIEntry /dl /n "<queue>"" from the
// system folder and waits for it to end.
void RunPrintUiDelete(const std::u16string& queue) {
    WCHAR program[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(program, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !PathAppendW(program, u"rundll32.exe")) return;
    // Built at its full length: a name is never cut inside the quotes.
    std::u16string line = u"rundll32.exe printui.dll,PrintUIEntry /dl /n \"" + queue + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace

void PrintUiDeleteQueue(const std::u16string& queue) {
    if (SafeForCommandLine(queue)) RunPrintUiDelete(queue);
    else OutputDebugStringW(u"queue name unfit for a command line: printui skipped");
}
