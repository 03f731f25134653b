/*
 * Runs the device settings page and the about page of the printer property sheet. Each page
 * procedure stores the sheet context in DWLP_USER at WM_INITDIALOG, and every helper reads the
 * context and its resource library from there. The device page fills the sleep list from the USB
 * printer's answer, or from the stored SleepTime value when there is no answer, and fills the tray
 * combos from the stored tray record. On apply it sends a changed sleep time to a ready local USB
 * printer, then writes the tray record back as printer data. Both procedures register themselves
 * with the sheet during static initialisation.
 */
#include "ui/ui/devicepage.h"

#include <cstring>
#include <vector>

#include "ui/ui/fontdialog.h"
#include "ui/ui/fontsubst.h"
#include "ui/ui/lang.h"
#include "ui/ui/pagehelp.h"
#include "ui/ui/sheet.h"

namespace {

// Controls of the device settings page.
enum : int {
    kIdMaker = 1248,
    kIdLink = 1255,
    kIdSleepList = 1393,
    kIdSleepCaption = 1447,
    kIdVersion = 1448,
    kIdFontButton = 1455,
    kIdTray1Label = 1460,
    kIdTray2Label = 1461,
    kIdTray1Paper = 5080,
    kIdTray2Paper = 5081,
    kIdTray1Installed = 5084,
    kIdTray2Installed = 5085,
};
// One timer id serves the apply retry and its WM_TIMER handling; kRetryMs is both the timer period
// and the wait before the USB query on apply.
constexpr WORD kTemplateFontDialog = 1056;
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 25;
constexpr DWORD kPageHelpId = 511;

// Pairs a dialog control with the string id that SetTexts loads into it.
struct TextRow {
    int control;
    UINT stringId;
};
// Controls 1462 and 1463 take the same strings as the tray labels; SetTexts skips any row whose
// control is absent from the page.
constexpr TextRow kDeviceTexts[] = {
    {1249, 1172}, {1252, 1174}, {1444, 4078}, {1449, 5100}, {1450, 5101}, {kIdLink, 4080}, {kIdSleepCaption, 4086},
    {kIdFontButton, 136}, {kIdTray1Label, 5082}, {1462, 5082}, {kIdTray2Label, 5083}, {1463, 5083},
};
constexpr TextRow kAboutTexts[] = {{kIdMaker, 1171}, {1249, 1172}, {1252, 1174}, {kIdLink, 4080}, {1444, 4078}};

// Maps controls to help context ids for WM_HELP; the about page's table has no tray rows.
constexpr HelpRow kDeviceHelp[] = {
    {1444, 1170}, {kIdLink, 1170}, {1387, 1170}, {kIdSleepList, 1171}, {kIdSleepCaption, 1171}, {kIdFontButton, 1200},
    {kIdTray1Paper, 1177}, {kIdTray2Paper, 1177}, {kIdTray1Installed, 1176}, {kIdTray2Installed, 1176},
};
constexpr HelpRow kAboutHelp[] = {
    {kIdLink, 1170}, {1444, 1170}, {kIdSleepList, 1171}, {kIdSleepCaption, 1171}, {1387, 1170}, {kIdFontButton, 1200},
};

struct SleepRow {
    UINT stringId;
    int minutes;
};
// Items are added in this order, and each item's data is its minutes, which
// DevicePage_GetSelectedSleepTime reads back.
constexpr SleepRow kSleepTimes[] = {{4081, 1}, {4083, 5}, {4084, 15}, {4085, 30}, {5026, 60}, {5027, 480}};

// Names of the papers a tray can hold, by position.
constexpr UINT kTrayPaperNames[] = {108, 116, 110, 118, 119, 4064, 4065, 4069, 111, 109, 4070, 411};
// Position 0 is the one UpdateTrayControls reads as a tray that is not installed.
constexpr UINT kTrayOptionNames[] = {5089, 5088};

// DevicePage_ShowDriverVersion takes an oem*.inf as the driver's own only when this section and
// key hold exactly this hardware-id value.
constexpr WCHAR kInfSection[] = u"Vorna";
constexpr WCHAR kInfKey[] = u"Vorna QM-L740P Series PCL6";
constexpr WCHAR kInfHardwareId[] = u"RM47,USBPRINT\\Laser_PrinterKTD83MX4QC7";
constexpr WCHAR kDeviceClassesKey[] = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

// The PJL switch, the sleep command around the minutes, and the exit.
constexpr char kPjlEnterAcl[] = "\x1B%-12345X@PJL ENTER LANGUAGE=ACL\r\n";
constexpr char kUniversalExit[] = "\x1B%-12345X";
constexpr BYTE kSleepCommandHead[] = {0x00, 0xAC, 0xFF, 0x82};
// The command is the four head bytes, the minutes big-endian in bytes 4 and 5, and zero padding up
// to 16 bytes.
constexpr DWORD kSleepCommandSize = 16;
constexpr DWORD kSleepReplyBytes = 16;
// Wait after the exit sequence before reading the printer's answer.
constexpr DWORD kSleepSettleMs = 500;

// Null before WM_INITDIALOG stores the context, and for a page created without one.
SheetContext* ContextOf(HWND dlg) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

// Prefers the context's resource library and falls back to the global language library, which may
// itself be null.
HMODULE LibraryOf(HWND dlg) {
    SheetContext* ctx = ContextOf(dlg);
    return ctx && ctx->hResDll ? ctx->hResDll : g_hLangLib;
}

// Keeps a control's template text when the library, the control or the string is missing; 513
// cells hold a 512-character string and its terminator.
void SetTexts(HWND dlg, const TextRow* rows, size_t n) {
    HMODULE lib = LibraryOf(dlg);
    for (size_t i = 0; i < n; ++i) {
        WCHAR text[513];
        if (!lib || !GetDlgItem(dlg, rows[i].control) || LoadStringW(lib, rows[i].stringId, text, 513) <= 0) continue;
        SetDlgItemTextW(dlg, rows[i].control, text);
    }
}

void OpenWebSite(HWND dlg) { ShellExecuteA(dlg, "open", kMakerWebAddress, nullptr, nullptr, SW_SHOWNORMAL); }

// The queue's name from the sheet's printer ("" when it can't be read).
std::u16string QueueName(HANDLE printer) {
    // The block is freed with LocalFree here, so the name is copied into the returned string
    // first.
    PRINTER_INFO_2W* info = Registry_GetHL(printer);
    std::u16string name = info && info->pPrinterName ? info->pPrinterName : u"";
    if (info) LocalFree(info);
    return name;
}

// The sleep list is for a local queue and an administrator only.
bool SleepAllowed(const std::u16string& queue) {
    // A backslash marks a queue reached through a server name, and such queues keep the sleep list
    // disabled.
    return queue.find(u'\\') == std::u16string::npos && Token_IsAdmin();
}

// Reads at most 31 characters, so text[31] stays a terminator even when the stored string fills
// the buffer; a failed read or a non-string value gives missing.
int StoredSleepTime(HANDLE printer, int missing) {
    WCHAR text[32] = {};
    DWORD type = 0, got = 0;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"SleepTime"), &type, reinterpret_cast<LPBYTE>(text),
                        sizeof text - sizeof(WCHAR), &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return missing;
    text[31] = 0;
    return _wtoi16(text);
}

// Stores the decimal text with its terminator: 480 becomes "480", 4 cells, 8 bytes.
void StoreSleepTime(HANDLE printer, int minutes) {
    WCHAR text[16];
    int n = swprintf16(text, 16, u"%d", minutes);
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"SleepTime"), REG_SZ, reinterpret_cast<LPBYTE>(text),
                    static_cast<DWORD>((n + 1) * sizeof(WCHAR)));
}

// Minutes from a reply: byte 1, 254 standing for 480; -1 without that byte.
int ReplyMinutes(const BYTE* reply, DWORD got) {
    if (got < 2) return -1;
    return reply[1] == kSleepReply480 ? 480 : reply[1];
}

// An empty path means no present USB print interface matched the port.
HANDLE OpenUsb(const WCHAR* port) {
    WCHAR path[MAX_PATH] = {};
    DevicePage_FindUsbDevicePath(port, path);
    if (!path[0]) return INVALID_HANDLE_VALUE;
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Returns -2 with no window, 0 with nothing selected, otherwise the item's minutes; no row holds
// 0, so OnApply's selected != 0 check drops the no-selection case.
int DevicePage_GetSelectedSleepTime(HWND dlg) {
    if (!dlg) return -2;
    LRESULT sel = SendDlgItemMessageW(dlg, kIdSleepList, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return 0;
    return static_cast<int>(SendDlgItemMessageW(dlg, kIdSleepList, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// Enables the list before the port check, so a port that can't be classified leaves the list empty
// but possibly enabled.
void DevicePage_FillSleepTime(HWND dlg, SheetContext* ctx) {
    const std::u16string queue = QueueName(ctx->hPrinter);
    HWND list = GetDlgItem(dlg, kIdSleepList);
    EnableWindow(list, SleepAllowed(queue) ? TRUE : FALSE);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    WCHAR port[130] = {}, driver[32] = {};
    DevicePage_GetPortAndDriver(queue.c_str(), port, driver);
    bool known = false;
    const bool network = DevicePage_IsNetworkPort(port, &known);
    if (!known) return;
    // Network queues hide both the caption and the list, because the sleep time is only sent over
    // USB.
    if (network) {
        ShowWindow(GetDlgItem(dlg, kIdSleepCaption), SW_HIDE);
        EnableWindow(list, FALSE);
        ShowWindow(list, SW_HIDE);
        return;
    }
    BYTE reply[kUsbReplyCells] = {};
    // A reply of at least two bytes wins over the stored value and refreshes it; otherwise the
    // stored value is used, or 1 minute when none is stored.
    const int answered = ReplyMinutes(reply, DevicePage_QueryUsb(port, reply, 0));
    int minutes;
    if (answered >= 0) {
        minutes = answered;
        StoreSleepTime(ctx->hPrinter, minutes);
    } else {
        minutes = StoredSleepTime(ctx->hPrinter, 1);
    }
    // A value missing from kSleepTimes selects row 0: a stored 10 matches no row and selects the
    // 1-minute item.
    int select = 0;
    HMODULE lib = LibraryOf(dlg);
    for (size_t i = 0; i < sizeof kSleepTimes / sizeof kSleepTimes[0]; ++i) {
        WCHAR text[260];
        Res_LoadString(lib, kSleepTimes[i].stringId, text, 260);
        LRESULT item = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The item's data holds the minutes, so the selection is read from the item and not from
        // its text.
        SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(item), kSleepTimes[i].minutes);
        if (kSleepTimes[i].minutes == minutes) select = static_cast<int>(i);
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// Adds items in array order, so a combo position equals the index into names.
void FillCombo(HWND dlg, int id, const UINT* names, size_t n) {
    HWND combo = GetDlgItem(dlg, id);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    HMODULE lib = LibraryOf(dlg);
    for (size_t i = 0; i < n; ++i) {
        WCHAR text[260];
        Res_LoadString(lib, names[i], text, 260);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}

// With no stored record all four positions stay 0; otherwise sizeof record bytes are copied from
// the stored block.
TrayInstallRecord ReadTrays(HANDLE printer) {
    TrayInstallRecord record{};
    DWORD size = 0;
    if (BYTE* stored = TrayInstall_Read(printer, &size)) {
        std::memcpy(&record, stored, sizeof record);
        LocalFree(stored);
    }
    return record;
}

// The combos are filled before the selections are set, because CB_SETCURSEL on an empty combo
// selects nothing.
void DevicePage_FillTrays(HWND dlg, SheetContext* ctx) {
    FillCombo(dlg, kIdTray1Paper, kTrayPaperNames, sizeof kTrayPaperNames / sizeof kTrayPaperNames[0]);
    FillCombo(dlg, kIdTray2Paper, kTrayPaperNames, sizeof kTrayPaperNames / sizeof kTrayPaperNames[0]);
    FillCombo(dlg, kIdTray1Installed, kTrayOptionNames, 2);
    FillCombo(dlg, kIdTray2Installed, kTrayOptionNames, 2);
    const TrayInstallRecord r = ReadTrays(ctx->hPrinter);
    SendDlgItemMessageW(dlg, kIdTray1Installed, CB_SETCURSEL, r.tray1Installed, 0);
    SendDlgItemMessageW(dlg, kIdTray2Installed, CB_SETCURSEL, r.tray2Installed, 0);
    SendDlgItemMessageW(dlg, kIdTray1Paper, CB_SETCURSEL, r.tray1Paper, 0);
    SendDlgItemMessageW(dlg, kIdTray2Paper, CB_SETCURSEL, r.tray2Paper, 0);
}

// A tray's label and paper combo are enabled only while its installed combo has a selection other
// than position 0; no selection counts as not installed.
void UpdateTrayControls(HWND dlg) {
    auto installed = [&](int id) {
        LRESULT sel = SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0);
        return sel != CB_ERR && sel != 0;
    };
    const BOOL tray1 = installed(kIdTray1Installed) ? TRUE : FALSE;
    const BOOL tray2 = installed(kIdTray2Installed) ? TRUE : FALSE;
    EnableWindow(GetDlgItem(dlg, kIdTray1Label), tray1);
    EnableWindow(GetDlgItem(dlg, kIdTray1Paper), tray1);
    EnableWindow(GetDlgItem(dlg, kIdTray2Label), tray2);
    EnableWindow(GetDlgItem(dlg, kIdTray2Paper), tray2);
}

// Starts from the stored record, so fields this page doesn't set keep their stored values.
void DevicePage_SaveTrayInstall(HWND dlg, SheetContext* ctx) {
    TrayInstallRecord r = ReadTrays(ctx->hPrinter);
    auto position = [&](int id) {
        LRESULT sel = SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0);
        // A combo with no selection saves as position 0.
        return sel == CB_ERR ? DWORD{0} : static_cast<DWORD>(sel);
    };
    r.tray1Installed = position(kIdTray1Installed);
    r.tray2Installed = position(kIdTray2Installed);
    r.tray1Paper = position(kIdTray1Paper);
    r.tray2Paper = position(kIdTray2Paper);
    r.reserved[0] = r.reserved[1] = 0;
    // The size value is written first, and the record only when that write succeeded.
    DWORD size = sizeof r;
    if (SetPrinterDataW(ctx->hPrinter, const_cast<LPWSTR>(u"TrayInstallSize"), REG_DWORD,
                        reinterpret_cast<LPBYTE>(&size), sizeof size) == ERROR_SUCCESS)
        SetPrinterDataW(ctx->hPrinter, const_cast<LPWSTR>(u"TrayInstall"), REG_BINARY, reinterpret_cast<LPBYTE>(&r),
                        sizeof r);
}

// Re-reads the device, or the stored value, and refreshes the store; the page is marked unchanged
// only when the new selection equals that value, so Apply lights only for a real change.
void DevicePage_OnSleepTimeChange(HWND dlg, SheetContext* ctx) {
    const std::u16string queue = QueueName(ctx->hPrinter);
    const int current = DevicePage_ReadSleepTime(ctx->hPrinter, queue.c_str());
    StoreSleepTime(ctx->hPrinter, current);
    SendMessageW(GetParent(dlg), current == DevicePage_GetSelectedSleepTime(dlg) ? PSM_UNCHANGED : PSM_CHANGED,
                 reinterpret_cast<WPARAM>(dlg), 0);
}

void DevicePage_OnApply(HWND dlg, SheetContext* ctx) {
    const int selected = DevicePage_GetSelectedSleepTime(dlg);
    // A missing stored value reads as -1, which no selection equals, so an unset store always
    // counts as a change.
    if (StoredSleepTime(ctx->hPrinter, -1) == selected) return;
    const std::u16string queue = QueueName(ctx->hPrinter);
    WCHAR port[130] = {}, driver[32] = {};
    DevicePage_GetPortAndDriver(queue.c_str(), port, driver);
    bool known = false;
    const bool network = DevicePage_IsNetworkPort(port, &known);
    if (!known) return;
    // Only a local USB queue opened by an administrator, with a listed time selected, reaches the
    // printer.
    if (!network && selected != 0 && SleepAllowed(queue)) {
        BYTE reply[kUsbReplyCells] = {};
        // Waits kRetryMs before the query; with no reply byte the setting is neither sent nor
        // stored.
        const DWORD got = DevicePage_QueryUsb(port, reply, kRetryMs);
        if (got >= 1) {
            // The first reply byte gives the printer's state, and only the two ready values let
            // the command through.
            if (reply[0] == kPrinterReady1 || reply[0] == kPrinterReady2) {
                DevicePage_SetSleepTime(queue.c_str(), selected);
                StoreSleepTime(ctx->hPrinter, selected);
            } else {
                HMODULE lib = LibraryOf(dlg);
                WCHAR text[513], caption[260];
                Res_LoadString(lib, 5079, text, 513);
                Res_LoadString(lib, 2060, caption, 260);
                Lang_MessageBox(dlg, text, caption, MB_ICONWARNING);
                // A printer that isn't ready gets a warning, and the timer later marks the page
                // changed again so Apply can be pressed once more.
                SetTimer(dlg, kRetryTimer, kRetryMs, nullptr);
            }
        }
    }
    // The substitution list goes back to its file only when the dialog left
    // a list that was loaded and accepted.
    if (g_fontSubstListSaveable) FontSubst_SaveFile(&g_fontSubstList);
}

void DevicePage_OnCommand(HWND dlg, SheetContext* ctx, int id, int code) {
    switch (id) {
    case kIdLink:
        OpenWebSite(dlg);
        break;
    case kIdSleepList:
        if (code == CBN_SELCHANGE && ctx) DevicePage_OnSleepTimeChange(dlg, ctx);
        break;
    case kIdFontButton: {
        if (!ctx) break;
        // The font dialog runs from the context's resource library, and a positive result marks
        // the page changed.
        if (DialogBoxParamW(ctx->hResDll, MAKEINTRESOURCEW(kTemplateFontDialog), dlg, FontSubstitutionDlgProc,
                            reinterpret_cast<LPARAM>(ctx)) > 0)
            SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0);
        break;
    }
    // Installing or removing a tray first updates which paper controls are enabled, then marks the
    // page changed.
    case kIdTray1Installed:
    case kIdTray2Installed:
        if (code == CBN_SELCHANGE) {
            UpdateTrayControls(dlg);
            SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0);
        }
        break;
    case kIdTray1Paper:
    case kIdTray2Paper:
        if (code == CBN_SELCHANGE) SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0);
        break;
    default:
        break;
    }
}

// What both pages do alike with the rest of their messages.
bool CommonMessage(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam, const HelpRow* help, size_t helpRows) {
    switch (msg) {
    case WM_HELP:
        Page_ShowHelpFor(dlg, reinterpret_cast<const HELPINFO*>(lParam), help, helpRows);
        return true;
    // The retry timer fires once: it marks the page changed and then kills itself.
    case WM_TIMER:
        if (wParam == kRetryTimer) {
            SendMessageW(GetParent(dlg), PSM_CHANGED, reinterpret_cast<WPARAM>(dlg), 0);
            KillTimer(dlg, kRetryTimer);
        }
        return true;
    case WM_MOUSEMOVE:
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return true;
    default:
        return false;
    }
}

}  // namespace

// Scans %windir%\inf\oem*.inf and stops at the first file whose section and key match the hardware
// id. The caller's buffer must hold 128 cells, and it gets the DriverVer text after the comma. The
// result stays empty when no file matches or DriverVer has no comma.
void DevicePage_ShowDriverVersion(WCHAR* out) {
    out[0] = 0;
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    WCHAR pattern[MAX_PATH + 16];
    swprintf16(pattern, MAX_PATH + 16, u"%s\\inf\\oem*.inf", windows);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        WCHAR path[MAX_PATH + 300];
        swprintf16(path, MAX_PATH + 300, u"%s\\inf\\%s", windows, data.cFileName);
        WCHAR value[256] = {};
        GetPrivateProfileStringW(kInfSection, kInfKey, u"", value, 256, path);
        if (wcscmp16(value, kInfHardwareId) != 0) continue;
        WCHAR version[256] = {};
        GetPrivateProfileStringW(u"Version", u"DriverVer", u"", version, 256, path);
        if (const WCHAR* comma = wcschr16(version, u',')) wcsncpy_s16(out, 128, comma + 1, 127);
        break;
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Opens the queue by name because callers hold only the name; port is cut to 129 characters and
// driver to 31, and both stay empty when the queue can't be opened.
void DevicePage_GetPortAndDriver(const WCHAR* queue, WCHAR* port, WCHAR* driver) {
    port[0] = driver[0] = 0;
    if (!queue || !queue[0]) return;
    // Copied because OpenPrinterW takes a non-const name.
    std::u16string name = queue;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return;
    if (PRINTER_INFO_2W* info = Registry_GetHL(printer)) {
        if (info->pPortName) wcsncpy_s16(port, 130, info->pPortName, 129);
        if (info->pDriverName) wcsncpy_s16(driver, 32, info->pDriverName, 31);
        LocalFree(info);
    }
    ClosePrinter(printer);
}

// Walks the present USB print interfaces and skips paths containing #dot4#. Each remaining
// interface is matched through its Port Number value, which lives under DeviceClasses\{guid}\<path
// with backslashes as #>\#\Device Parameters. Port number 1 gives "USB001", which is compared
// case-insensitively with port.
void DevicePage_FindUsbDevicePath(const WCHAR* port, WCHAR* path) {
    path[0] = 0;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                        DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    WCHAR guid[40];
    const GUID& g = GUID_DEVINTERFACE_USBPRINT;
    swprintf16(guid, 40, u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0],
               g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data)) break;
        DWORD need = 0;
        // This first call only sizes the detail block; a size below the fixed header skips the
        // interface.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr);
        if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<BYTE> buf(need);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
        // cbSize must be the fixed header size, not the full size in need.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, nullptr)) continue;
        std::u16string device(detail->DevicePath);
        std::u16string changed = device;
        for (char16_t& c : changed)
            if (c == u'\\') c = u'#';
        std::u16string lower = changed;
        for (char16_t& c : lower) c = towlower16(c);
        if (lower.find(u"#dot4#") != std::u16string::npos) continue;
        const std::u16string key = std::u16string(kDeviceClassesKey) + u"\\" + guid + u"\\" + changed +
                                   u"\\#\\Device Parameters";
        HKEY h;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) continue;
        DWORD number = 0, type = 0, size = sizeof number;
        const bool ok = RegQueryValueExW(h, u"Port Number", nullptr, &type, reinterpret_cast<LPBYTE>(&number),
                                         &size) == ERROR_SUCCESS &&
                        type == REG_DWORD;
        RegCloseKey(h);
        if (!ok) continue;
        WCHAR name[16];
        swprintf16(name, 16, u"USB%03u", number);
        // A matching path of MAX_PATH characters or more is not copied, and the search goes on.
        if (wcsicmp16(name, port) == 0 && device.size() < MAX_PATH) {
            wcscpy_s16(path, MAX_PATH, device.c_str());
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Opens the device afresh on each call and sends a vendor get command of three zero bytes. Returns
// the count of bytes received, or 0 when the device can't be opened or the IOCTL fails.
DWORD DevicePage_QueryUsb(const WCHAR* port, BYTE reply[kUsbReplyCells], DWORD waitMs) {
    HANDLE device = OpenUsb(port);
    if (device == INVALID_HANDLE_VALUE) return 0;
    if (waitMs) Sleep(waitMs);
    BYTE request[3] = {0, 0, 0};
    DWORD got = 0;
    if (!DeviceIoControl(device, IOCTL_USBPRINT_VENDOR_GET_COMMAND, request, sizeof request, reply, kUsbReplyCells,
                         &got, nullptr))
        got = 0;
    CloseHandle(device);
    return got <= kUsbReplyCells ? got : 0;
}

// Same rule as the page fill: the device's answer first, then the stored value, then 1.
int DevicePage_ReadSleepTime(HANDLE hPrinter, const WCHAR* queue) {
    WCHAR port[130] = {}, driver[32] = {};
    DevicePage_GetPortAndDriver(queue, port, driver);
    BYTE reply[kUsbReplyCells] = {};
    const int answered = ReplyMinutes(reply, DevicePage_QueryUsb(port, reply, 0));
    return answered >= 0 ? answered : StoredSleepTime(hPrinter, 1);
}

// Only ports whose names start with "USB" are written. The PJL switch, the 16-byte command and the
// exit are sent in that order, and after 500 ms one answer is read and dropped. For example, 480
// minutes puts 0x01 in byte 4 and 0xE0 in byte 5.
void DevicePage_SetSleepTime(const WCHAR* queue, int minutes) {
    if (!queue || !queue[0]) return;
    WCHAR port[130] = {}, driver[32] = {};
    DevicePage_GetPortAndDriver(queue, port, driver);
    if (wcsncmp16(port, u"USB", 3) != 0) return;
    HANDLE device = OpenUsb(port);
    if (device == INVALID_HANDLE_VALUE) return;
    BYTE command[kSleepCommandSize] = {};
    std::memcpy(command, kSleepCommandHead, sizeof kSleepCommandHead);
    command[4] = static_cast<BYTE>((minutes >> 8) & 0xFF);
    command[5] = static_cast<BYTE>(minutes & 0xFF);
    DWORD done = 0;
    WriteFile(device, kPjlEnterAcl, sizeof kPjlEnterAcl - 1, &done, nullptr);
    WriteFile(device, command, sizeof command, &done, nullptr);
    WriteFile(device, kUniversalExit, sizeof kUniversalExit - 1, &done, nullptr);
    Sleep(kSleepSettleMs);
    BYTE answer[kSleepReplyBytes];
    ReadFile(device, answer, sizeof answer, &done, nullptr);
    CloseHandle(device);
}

// known is set only once the spooler's port list has been read; a port counts as network when its
// monitor name contains "TCP" or "WSD", compared case-sensitively.
bool DevicePage_IsNetworkPort(const WCHAR* port, bool* known) {
    *known = false;
    DWORD need = 0, count = 0;
    // This first call only asks for the buffer size; a zero size leaves the port unclassified.
    EnumPortsW(nullptr, 2, nullptr, 0, &need, &count);
    if (!need) return false;
    std::vector<BYTE> buf(need);
    if (!EnumPortsW(nullptr, 2, buf.data(), need, &need, &count) || count == 0) return false;
    *known = true;
    const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        if (!ports[i].pPortName || wcsicmp16(ports[i].pPortName, port) != 0 || !ports[i].pMonitorName) continue;
        if (wcsstr16(ports[i].pMonitorName, u"TCP") || wcsstr16(ports[i].pMonitorName, u"WSD")) return true;
    }
    return false;
}

INT_PTR CALLBACK DevicePageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = ContextOf(dlg);
    switch (msg) {
    case WM_INITDIALOG: {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        ctx = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
        // Stored before any helper runs, because LibraryOf and ContextOf read it from the window.
        SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
        WCHAR title[260];
        if (LoadStringW(LibraryOf(dlg), 274, title, 260) > 0) SetWindowTextW(dlg, title);
        SetDlgItemTextW(dlg, kIdMaker, u"Vorna");
        SetTexts(dlg, kDeviceTexts, sizeof kDeviceTexts / sizeof kDeviceTexts[0]);
        WCHAR version[128];
        DevicePage_ShowDriverVersion(version);
        SetDlgItemTextW(dlg, kIdVersion, version);
        // Without a context the combos stay empty, and UpdateTrayControls then disables both
        // trays.
        if (ctx) {
            DevicePage_FillSleepTime(dlg, ctx);
            DevicePage_FillTrays(dlg, ctx);
        }
        UpdateTrayControls(dlg);
        return TRUE;
    }
    case WM_COMMAND:
        DevicePage_OnCommand(dlg, ctx, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (!hdr) return 0;
        switch (hdr->code) {
        case PSN_SETACTIVE:
            // Re-applies the tray enables each time the page becomes active.
            UpdateTrayControls(dlg);
            return 0;
        case PSN_APPLY:
            if (ctx) {
                DevicePage_OnApply(dlg, ctx);
                // The tray save runs after OnApply, so OnApply's early returns don't skip it.
                DevicePage_SaveTrayInstall(dlg, ctx);
            }
            // Always reports no error, so a deferred or failed sleep change doesn't keep the sheet
            // open.
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        case PSN_RESET:
            if (ctx) ctx->applied = 0;
            return 0;
        case PSN_HELP:
            Page_ShowHelp(dlg, kPageHelpId);
            return 1;
        default:
            return 0;
        }
    }
    default:
        // Every other message returns 0, including WM_TIMER and WM_HELP after CommonMessage has
        // handled them.
        CommonMessage(dlg, msg, wParam, lParam, kDeviceHelp, sizeof kDeviceHelp / sizeof kDeviceHelp[0]);
        return 0;
    }
}

INT_PTR CALLBACK AboutPageProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = ContextOf(dlg);
    switch (msg) {
    case WM_INITDIALOG: {
        auto* page = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        ctx = page ? reinterpret_cast<SheetContext*>(page->lParam) : nullptr;
        SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
        WCHAR title[260];
        if (LoadStringW(LibraryOf(dlg), 275, title, 260) > 0) SetWindowTextW(dlg, title);
        SetTexts(dlg, kAboutTexts, sizeof kAboutTexts / sizeof kAboutTexts[0]);
        WCHAR version[128];
        DevicePage_ShowDriverVersion(version);
        SetDlgItemTextW(dlg, kIdVersion, version);
        return TRUE;
    }
    case WM_COMMAND:
        // Only the link is active on this page.
        if (LOWORD(wParam) == kIdLink) OpenWebSite(dlg);
        return 0;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->code == PSN_HELP) {
            Page_ShowHelp(dlg, kPageHelpId);
            return 1;
        }
        if (hdr && hdr->code == PSN_RESET && ctx) ctx->applied = 0;
        return 0;
    }
    default:
        CommonMessage(dlg, msg, wParam, lParam, kAboutHelp, sizeof kAboutHelp / sizeof kAboutHelp[0]);
        return 0;
    }
}

namespace {
// Registers both procedures while this file's statics are initialised; the flag exists only to
// force the calls.
const bool g_devicePagesPlugged = (Sheet_RegisterPageProc(kTemplateDevice, DevicePageProc),
                                   Sheet_RegisterPageProc(kTemplateAbout, AboutPageProc), true);
}  // namespace
