// The open-file and colour dialogs, recorded and answered from scripts.
#include <cstring>
#include <deque>

#include "../kernel/kernel.h"
#include "commdlg.h"
#include "internal.h"
#include "uidriver.h"

namespace winsim::ui {
namespace {

std::mutex g_mutex;
std::deque<std::u16string> g_answers;
std::vector<FileDialogRecord> g_records;
std::deque<long long> g_colorAnswers;
std::vector<ColorDialogRecord> g_colorRecords;
thread_local DWORD t_lastError = 0;

std::u16string Filter(LPCWSTR f) {
    // Pairs of NUL-terminated texts ending with an empty one.
    std::u16string out;
    for (int guard = 0; f && *f && guard < 256; ++guard) {
        std::u16string part = f;
        if (!out.empty()) out += u'|';
        out += part;
        f += part.size() + 1;
    }
    return out;
}

}  // namespace

void ResetFileDialogs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.clear();
    g_records.clear();
    g_colorAnswers.clear();
    g_colorRecords.clear();
}

}  // namespace winsim::ui

using namespace winsim;
using namespace winsim::ui;

extern "C" {

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    t_lastError = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    FileDialogRecord rec;
    rec.owner = ofn->hwndOwner;
    rec.filter = Filter(ofn->lpstrFilter);
    rec.filterIndex = ofn->nFilterIndex;
    if (ofn->lpstrInitialDir) rec.initialDir = ofn->lpstrInitialDir;
    if (ofn->lpstrTitle) rec.title = ofn->lpstrTitle;
    rec.initialFile = std::u16string(ofn->lpstrFile, wcslen16(ofn->lpstrFile) < ofn->nMaxFile
                                                         ? wcslen16(ofn->lpstrFile)
                                                         : ofn->nMaxFile - 1);
    rec.maxFile = ofn->nMaxFile;
    rec.flags = ofn->Flags;
    std::u16string answer;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_answers.empty()) {
            answer = g_answers.front();
            g_answers.pop_front();
        }
    }
    BOOL ok = FALSE;
    if (!answer.empty()) {
        if (answer.size() + 1 > ofn->nMaxFile) {
            // The buffer's first two bytes receive the size needed.
            if (ofn->nMaxFile >= 1) ofn->lpstrFile[0] = static_cast<WCHAR>(answer.size() + 1);
            t_lastError = FNERR_BUFFERTOOSMALL;
        } else {
            std::memcpy(ofn->lpstrFile, answer.c_str(), (answer.size() + 1) * sizeof(WCHAR));
            size_t slash = answer.find_last_of(u"\\/");
            size_t name = slash == std::u16string::npos ? 0 : slash + 1;
            size_t dot = answer.find_last_of(u'.');
            ofn->nFileOffset = static_cast<WORD>(name);
            ofn->nFileExtension =
                static_cast<WORD>(dot == std::u16string::npos || dot < name ? answer.size() : dot + 1);
            if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
                std::u16string title = answer.substr(name).substr(0, ofn->nMaxFileTitle - 1);
                std::memcpy(ofn->lpstrFileTitle, title.c_str(), (title.size() + 1) * sizeof(WCHAR));
            }
            ok = TRUE;
        }
    }
    rec.ok = ok != FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back(rec);
    return ok;
}

DWORD CommDlgExtendedError(void) { return t_lastError; }

BOOL ChooseColorW(LPCHOOSECOLORW cc) {
    t_lastError = 0;
    if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!cc->lpCustColors) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    ColorDialogRecord rec;
    rec.owner = cc->hwndOwner;
    rec.initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
    rec.flags = cc->Flags;
    rec.custom.assign(cc->lpCustColors, cc->lpCustColors + 16);
    long long answer = kColorDialogCancel;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_colorAnswers.empty()) {
        answer = g_colorAnswers.front();
        g_colorAnswers.pop_front();
    }
    rec.ok = answer >= 0;
    if (rec.ok) cc->rgbResult = static_cast<COLORREF>(answer & 0xFFFFFF);
    g_colorRecords.push_back(rec);
    return rec.ok ? TRUE : FALSE;
}

}  // extern "C"

namespace winsim {

void FileDialog_Script(const std::vector<std::u16string>& answers) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& a : answers) g_answers.push_back(a);
}

std::vector<FileDialogRecord> FileDialog_Records() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_records;
}

void ColorDialog_Script(const std::vector<long long>& answers) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (long long a : answers) g_colorAnswers.push_back(a);
}

std::vector<ColorDialogRecord> ColorDialog_Records() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_colorRecords;
}

}  // namespace winsim
