// Helpers shared by the property pages.
#include "pagehelp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lang.h"
#include "seams.h"
#include "sheet.h"

int Res_LoadString(HMODULE library, UINT id, WCHAR* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    if (library) {
        int n = LoadStringW(library, id, buffer, capacity);
        if (n > 0) return n;
    }
    return Seam_WriteMissingText(id, buffer, capacity);
}

bool DebugTrace(const char* format, ...) {
    if (!format) return false;
    size_t chars = 1024;
    bool fitted = false;
    char* text = nullptr;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt) chars *= 2;
        std::free(text);
        text = static_cast<char*>(std::malloc(chars + 1));
        if (!text) return false;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, chars + 1, format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) <= chars) {
            fitted = true;
            break;
        }
    }
    OutputDebugStringA(text);
    std::free(text);
    return fitted;
}

namespace {

SheetContext* ContextOf(HWND dialog) {
    return dialog ? reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

HMODULE LibraryOf(const SheetContext* ctx) { return ctx ? ctx->hResDll : nullptr; }

constexpr WCHAR kRefusedNameChars[] = u"<>(),;?:|\\/'.\"*";

void ShowBox(HWND dialog, HMODULE library, UINT textId, UINT captionId, UINT style, int* answer) {
    WCHAR text[520], caption[520];
    Res_LoadString(library, textId, text, 520);
    Res_LoadString(library, captionId, caption, 520);
    if (Lang_RightToLeft) style |= MB_RIGHT | MB_RTLREADING;
    int r = Lang_MessageBox(dialog, text, caption, style);
    if (answer) *answer = r;
}

}  // namespace

int Res_GetChangedSettingsName(HWND dialog, WCHAR* buffer) {
    WCHAR text[260];
    int n = Res_LoadString(LibraryOf(ContextOf(dialog)), 5005, text, 260);
    if (buffer) wcsncpy_s16(buffer, 130, text, 129);
    return n;
}

bool Lang_UsesDecimalPoint(HWND dialog) {
    WCHAR text[256];
    Res_LoadString(LibraryOf(ContextOf(dialog)), 108, text, 256);
    return wcschr16(text, u',') == nullptr;
}

bool Res_IsNamedLikeString5025(const WCHAR* name, const WatermarkDialogParams* params) {
    if (!name) return false;
    WCHAR text[64];
    Res_LoadString(LibraryOf(params ? params->context : nullptr), 5025, text, 64);
    return wcscmp16(name, text) == 0;
}

void Combo_FillFromTable(HWND dialog, int comboId, int count, const ComboTableEntry* table, int selection) {
    HWND combo = GetDlgItem(dialog, comboId);
    HMODULE library = LibraryOf(ContextOf(dialog));
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; table && i < count; ++i) {
        WCHAR text[512];
        Res_LoadString(library, static_cast<UINT>(table[i].stringId), text, 512);
        LRESULT at = SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), table[i].itemData);
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void Font_BoldHeight(HWND dialog, MEASUREITEMSTRUCT* item) {
    if (!item) return;
    HWND control = GetDlgItem(dialog, static_cast<int>(item->CtlID));
    HDC dc = GetDC(control);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(control, dc);
    int height = dpi * 12 / 72;
    item->itemHeight = static_cast<UINT>(height < 16 ? 16 : height);
}

int Bitmap_DrawMasked(HDC dc, HBITMAP bitmap, const RECT* rect, COLORREF) {
    BITMAP bm{};
    if (!dc || !bitmap || !rect || !GetObjectW(bitmap, sizeof bm, &bm)) return 1;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return 1;
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    const int sourceWidth = bm.bmWidth + (Lang_RightToLeft ? 2 : 0);
    StretchBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, memory, 0, 0,
               sourceWidth, bm.bmHeight, SRCCOPY);
    if (old) SelectObject(memory, old);
    DeleteDC(memory);
    return 1;
}

namespace {
HICON g_hWarningIcon = nullptr;  // loaded once while the module is loaded
}  // namespace

void Ctl_ReleaseWarningIcon() {
    if (g_hWarningIcon) DestroyIcon(g_hWarningIcon);
    g_hWarningIcon = nullptr;
}

void Ctl_SetWarningIcon(HWND dialog, int controlId) {
    HICON& icon = g_hWarningIcon;
    if (!icon)
        icon = static_cast<HICON>(LoadImageW(LibraryOf(ContextOf(dialog)), MAKEINTRESOURCEW(1077), IMAGE_ICON, 18, 18, 0));
    HWND control = GetDlgItem(dialog, controlId);
    SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    ShowWindow(control, SW_HIDE);
}

HWND Ctl_AddTooltip(HWND dialog, int controlId) {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), 0x3FFF};
    InitCommonControlsEx(&icc);
    HMODULE library = LibraryOf(ContextOf(dialog));
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, library,
                               nullptr);
    if (!tip) return nullptr;
    SetWindowPos(tip, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dialog;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, controlId));
    ti.hinst = library;
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300);
    SendMessageW(tip, TTM_SETTIPBKCOLOR, RGB(255, 246, 216), 0);
    return tip;
}

int File_BrowseOpen(HWND owner, LPARAM, WCHAR* path, const WCHAR* filter) {
    if (!path) return 0;
    WCHAR file[260] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = path;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOLONGNAMES;
    if (!GetOpenFileNameW(&ofn)) return 0;
    file[259] = 0;
    wcsncpy_s16(path, 256, file, 255);
    return 1;
}

void Source_SetDefault(int sourceIndex, SheetContext* ctx) {
    static const SHORT kSources[] = {DMBIN_AUTO, 4, 1, 257, 258};
    if (!ctx || sourceIndex < 0 || sourceIndex > 4) return;
    ctx->pPublic->dmDefaultSource = kSources[sourceIndex];
}

BYTE* TrayInstall_Read(HANDLE hPrinter, DWORD* size) {
    DWORD stored = 0, type = 0, got = 0;
    if (GetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"TrayInstallSize"), &type, reinterpret_cast<LPBYTE>(&stored),
                        sizeof stored, &got) != ERROR_SUCCESS ||
        got != sizeof stored || stored < kTrayInstallRecordSize || stored > 0x10000)
        return nullptr;
    BYTE* data = static_cast<BYTE*>(LocalAlloc(LPTR, stored));
    if (!data) return nullptr;
    got = 0;
    // A data value shorter than a whole record is no record either.
    if (GetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"TrayInstall"), &type, data, stored, &got) != ERROR_SUCCESS ||
        got < kTrayInstallRecordSize) {
        LocalFree(data);
        return nullptr;
    }
    if (size) *size = stored;
    return data;
}

bool Token_IsAdmin() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return false;
    bool result = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD needed = 0;
        GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
        BYTE* buffer = needed ? static_cast<BYTE*>(LocalAlloc(LPTR, needed)) : nullptr;
        if (buffer && GetTokenInformation(token, TokenGroups, buffer, needed, &needed)) {
            OSVERSIONINFOW os{};
            os.dwOSVersionInfoSize = sizeof os;
            bool needEnabled = !GetVersionExW(&os) || os.dwMajorVersion >= 6;
            auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer);
            for (DWORD i = 0; i < groups->GroupCount && !result; ++i)
                if (EqualSid(groups->Groups[i].Sid, admins))
                    result = !needEnabled || (groups->Groups[i].Attributes & SE_GROUP_ENABLED);
        }
        if (buffer) LocalFree(buffer);
        CloseHandle(token);
    }
    FreeSid(admins);
    return result;
}

void Ui_Warning(const UiMessage* m) {
    if (m) ShowBox(m->dialog, LibraryOf(ContextOf(m->dialog)), m->textId, 2000, MB_ICONWARNING, nullptr);
}

void Ui_WarningFromParams(const UiMessage* m) {
    if (!m) return;
    auto* params = reinterpret_cast<const WatermarkDialogParams*>(GetWindowLongPtrW(m->dialog, DWLP_USER));
    ShowBox(m->dialog, LibraryOf(params ? params->context : nullptr), m->textId, 2000, MB_ICONWARNING, nullptr);
}

void Ui_Error(const UiMessage* m) {
    if (m) ShowBox(m->dialog, LibraryOf(ContextOf(m->dialog)), m->textId, 2070, MB_ICONERROR, nullptr);
}

int Ui_AskYesNo(const UiMessage* m) {
    int answer = 0;
    if (m) ShowBox(m->dialog, LibraryOf(ContextOf(m->dialog)), m->textId, 2000, MB_ICONWARNING | MB_YESNO, &answer);
    return answer;
}

bool Name_IsValid(const WCHAR* name) {
    for (; name && *name; ++name)
        if (wcschr16(kRefusedNameChars, *name)) return false;
    return true;
}

WCHAR* Name_RemoveInvalidChars(WCHAR* name) {
    if (!name) return name;
    WCHAR* out = name;
    for (const WCHAR* in = name; *in; ++in)
        if (!wcschr16(kRefusedNameChars, *in)) *out++ = *in;
    *out = 0;
    return name;
}

bool Bitmap_IsValidFile(const WCHAR* path) {
    if (!path) return false;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(f, nullptr);
    BYTE head[32] = {};
    DWORD got = 0;
    bool ok = size != 0 && size != 0xFFFFFFFFu && ReadFile(f, head, sizeof head, &got, nullptr) && got >= 2 &&
              head[0] == 'B' && head[1] == 'M';
    CloseHandle(f);
    return ok;
}
