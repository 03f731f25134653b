#include "Install/removal/SelfDelete.h"

#include <random>
#include <string>

#include "Install/common/SetupLock.h"
#include "Install/engine/InstallRecord.h"
#include "platform/win32.h"

namespace {

// Tries to delete the program, one second apart, before the batch gives up
// and deletes itself anyway.
constexpr int kDeleteTries = 30;

// A path as the batch interpreter must read it inside double quotes: "%"
// would start a variable, so it is doubled.
std::u16string BatchQuoted(const std::u16string& path) {
    std::u16string out = u"\"";
    for (char16_t c : path) {
        out += c;
        if (c == u'%') out += u'%';
    }
    return out + u"\"";
}

std::u16string BatchText(const std::u16string& program, const std::u16string& batch,
                         const std::vector<std::u16string>& folders, const std::vector<std::u16string>& files) {
    const std::u16string p = BatchQuoted(program), b = BatchQuoted(batch);
    // rmdir without /s takes a folder only when it is empty.
    std::u16string rmdirs;
    // The files the record lists go even when someone made them read-only.
    for (const std::u16string& f : files) rmdirs += u"del /f " + BatchQuoted(f) + u"\r\n";
    for (const std::u16string& f : folders) rmdirs += u"rmdir " + BatchQuoted(f) + u"\r\n";
    const std::u16string tries = std::u16string(u"") + static_cast<char16_t>(u'0' + kDeleteTries / 10) +
                                 static_cast<char16_t>(u'0' + kDeleteTries % 10);
    return u"@echo off\r\n"
           u"set /a tries=0\r\n"
           u":retry\r\n"
           u"del " + p + u"\r\n"
           u"if not exist " + p + u" goto done\r\n"
           u"set /a tries+=1\r\n"
           u"if %tries% geq " + tries + u" goto done\r\n"
           u"ping -n 2 127.0.0.1 >nul\r\n"
           u"goto retry\r\n"
           u":done\r\n" + rmdirs +
           u"del " + b + u"\r\n";
}

// The text in the ANSI code page; false when a character has no place in it
// (the batch would name another file).
bool ToAnsi(const std::u16string& text, std::string& out) {
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.assign(static_cast<size_t>(n), '\0');
    n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, &usedDefault);
    return n == static_cast<int>(out.size()) && !usedDefault;
}

std::u16string Hex8(unsigned value) {
    std::u16string s;
    for (int shift = 28; shift >= 0; shift -= 4) s += u"0123456789ABCDEF"[(value >> shift) & 0xF];
    return s;
}

}  // namespace

namespace {

std::u16string RunningProgram() {
    WCHAR program[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::u16string() : std::u16string(program, n);
}

std::u16string TempFolder() {
    WCHAR temp[MAX_PATH] = {};
    const DWORD t = GetTempPathW(MAX_PATH, temp);
    if (t == 0 || t >= MAX_PATH) return {};
    std::u16string folder = temp;
    if (folder.back() != u'\\') folder += u'\\';
    return folder;
}

}  // namespace

bool CanWriteSelfDeleteBatch(const std::vector<std::u16string>& folders, const std::vector<std::u16string>& files) {
    const std::u16string program = RunningProgram(), folder = TempFolder();
    std::string bytes;
    return !program.empty() && !folder.empty() &&
           ToAnsi(BatchText(program, folder + u"DelSelf00000000.bat", folders, files), bytes);
}

std::u16string PrepareSelfDeleteBatch(const std::vector<std::u16string>& folders,
                                      const std::vector<std::u16string>& files) {
    const std::u16string program = RunningProgram(), folder = TempFolder();
    if (program.empty() || folder.empty()) return {};
    InstallRecord_LoadOnce();
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A fresh name each time, its bytes built first: the record claims
        // it with their identity before it is made, and only while nothing
        // is there, so a file someone placed is neither overwritten nor
        // started, and a removal ended meanwhile leaves a batch the
        // uninstaller run again proves its own.
        const std::u16string batch = folder + u"DelSelf" + Hex8(random()) + u".bat";
        if (batch.size() > MAX_PATH - 1) return {};
        std::string bytes;
        if (!ToAnsi(BatchText(program, batch, folders, files), bytes)) return {};
        switch (InstallRecord_PlaceBatch(batch, bytes)) {
            case BatchPlaced::Placed: return batch;
            case BatchPlaced::Taken: continue;
            case BatchPlaced::Failed: return {};
        }
    }
    return {};
}

namespace {

// A batch this program placed and does not start: deleted, and its claim
// with it.
void DeleteUnstarted(const std::u16string& batch) {
    DeleteFileW(batch.c_str());
    InstallRecord_BatchGone(batch);
}

}  // namespace

bool StartSelfDeleteBatch(const std::u16string& batch) {
    if (batch.empty()) return false;
    WCHAR system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        OutputDebugStringW((u"self-delete batch not started (no system folder): " + batch).c_str());
        DeleteUnstarted(batch);
        return false;
    }
    const std::u16string interpreter = std::u16string(system) + u"\\cmd.exe";
    std::u16string line = u"cmd.exe /c \"" + batch + u"\"";
    // The interpreter inherits the machine's setup lock and holds it until
    // the batch has ended: no install starts while the batch may still
    // delete "the uninstaller", so it never deletes one a later install
    // placed.  Only this start inherits it; a batch that could not inherit
    // it is not started (the uninstaller then stays, with its record).
    HANDLE lock = SetupLock_Handle();
    if (!lock || !SetHandleInformation(lock, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        OutputDebugStringW((u"self-delete batch not started (the setup lock cannot be handed to it): " + batch).c_str());
        DeleteUnstarted(batch);
        return false;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi) != FALSE;
    if (started) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        OutputDebugStringW((u"self-delete batch not started: " + batch).c_str());
        DeleteUnstarted(batch);
    }
    if (!SetHandleInformation(lock, HANDLE_FLAG_INHERIT, 0))
        OutputDebugStringW(u"setup lock: its handle stays inheritable");
    return started;
}

bool WriteSelfDeleteBatch(const std::vector<std::u16string>& folders) {
    return StartSelfDeleteBatch(PrepareSelfDeleteBatch(folders));
}
