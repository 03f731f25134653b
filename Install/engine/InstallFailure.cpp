/*
 * Keeps the first failure of the running install behind one mutex. InstallFailure_Note traces
 * every failure but stores only the first, InstallFailure_Check and InstallFailure_CheckRegistry
 * turn a call's result into a note plus a bool, and the getters read what was stored.
 * InstallFailure_Reset clears it at the sequence's start. SystemReason turns an error into text in
 * the language of the strings in use.
 */
#include "Install/engine/InstallFailure.h"

#include <mutex>

#include "Install/common/SetupText.h"
#include "platform/base/text.h"

namespace {
std::mutex g_lock;
bool g_failed = false;
DWORD g_error = 0;
std::u16string g_what;

std::u16string Number(DWORD n) {
    WCHAR text[16] = {};
    wsprintfW(text, u"%u", static_cast<unsigned>(n));
    return text;
}
}  // namespace

void InstallFailure_Reset() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_failed = false;
    g_error = 0;
    g_what.clear();
}

void InstallFailure_Note(const std::u16string& what, DWORD error) {
    // An error of 0 is stored as ERROR_GEN_FAILURE, so a noted failure never carries
    // ERROR_SUCCESS.
    if (error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;
    // The trace is written before the lock is taken, for every failure, including later ones that
    // are not kept.
    OutputDebugStringW((u"install failed: " + what + u": error " + Number(error)).c_str());
    std::lock_guard<std::mutex> lock(g_lock);
    // Only the first failure is kept; later ones leave g_error and g_what as they are.
    if (g_failed) return;
    g_failed = true;
    g_error = error;
    g_what = what;
}

bool InstallFailure_CheckRegistry(const std::u16string& what, LONG status) {
    // The LONG status is taken as a DWORD, so ERROR_SUCCESS stays 0 and any other status is noted
    // as it is.
    return InstallFailure_Check(what, static_cast<DWORD>(status));
}

bool InstallFailure_Check(const std::u16string& what, DWORD error) {
    if (error == ERROR_SUCCESS) return true;
    InstallFailure_Note(what, error);
    return false;
}

DWORD CallError(BOOL done) {
    if (done) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    return error ? error : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

bool InstallFailed() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_failed;
}

DWORD InstallFailure_Error() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_error;
}

std::u16string InstallFailure_What() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_what;
}

std::u16string SystemReason(DWORD error) {
    // The language of the strings in use (the language library's, else the
    // program's own table) names the language of the system's text; a text
    // the system has not in that language is said by the table itself.
    WCHAR language[1024] = {};
    LoadResString(kTableLanguageString, language);
    // The language string is read as hexadecimal, so a text such as "0409" gives language id
    // 0x409; text that does not parse gives 0.
    const DWORD langId = static_cast<DWORD>(wcstol16(language, nullptr, 16));
    WCHAR text[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, langId, text,
                             512, nullptr);
    while (n > 0 && (text[n - 1] == u'\r' || text[n - 1] == u'\n' || text[n - 1] == u' ')) text[--n] = 0;
    // Trailing CR, LF and spaces are trimmed first; when the system gives no text, or nothing is
    // left after trimming, the table's "error %1" sentence is filled with the number.
    return n ? std::u16string(text, n) : FilledResString(kSystemErrorString, u"error %1", Number(error));
}

std::u16string SystemReasonWithin(DWORD error) {
    // Trailing full stops, ASCII or ideographic (U+3002), are then stripped one by one.
    std::u16string reason = SystemReason(error);
    while (!reason.empty() && (reason.back() == u'.' || reason.back() == u'\u3002')) reason.pop_back();
    return reason;
}
