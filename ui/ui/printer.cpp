// Printer data, queue upgrade, printer and driver events.
#include "printer.h"

#include "sheet.h"

#include <cstring>

// Indexed by row; Registry_GetPrinterData refuses indexes outside 0 to 4, and row 2 alone gets the
// user-name suffix.
const PrinterDataName PrinterDataNames[5] = {
    {u"PrinterDataSize", u"PrinterData"},
    {u"DeviceDataSize", u"DeviceData"},
    {u"PrivateDevmodeDataSize", u"PrivateDevmodeData"},
    {u"CustomPaperSize", u"CustomPaperData"},
    {u"FontDataSize", u"FontData"},
};

namespace {

// Sized for a base name plus an appended user name; both wcscpy_s16 and wcscat_s16 below are
// bounded by it.
constexpr size_t kValueNameCells = 64 + 257;  // a row's name and a user name

// A row's value name; row 2's carries the current user's name.
void ValueName(const WCHAR* base, int index, WCHAR* out) {
    wcscpy_s16(out, kValueNameCells, base);
    // Only row 2 is per user, so every other row's names stay the bare base names.
    if (index != kPrinterDataPrivateDevmode) return;
    // At most 31 characters of the user's name.
    WCHAR user[32] = {};
    User_GetName(user);
    wcscat_s16(out, kValueNameCells, user);
}

// Little-endian: bytes 00 06 read as 0x600, the current record version.
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
void WriteWord(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

// An access of 0 passes no defaults, so the queue opens with the default access; a failed open
// gives nullptr.
HANDLE OpenQueue(LPWSTR name, ACCESS_MASK access) {
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, access};
    HANDLE h = nullptr;
    return OpenPrinterW(name, &h, access ? &defaults : nullptr) ? h : nullptr;
}

void SendClose(const WCHAR* pipe) {
    // Identification only: a server under this well-known name must not act
    // as the spooler.
    const DWORD flags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    HANDLE h = CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    // At most kPipeOpenTries opens in all: the first, then one more after each wait. Any error
    // other than a busy pipe ends the loop at once.
    for (int tries = 1; h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && tries < kPipeOpenTries;
         ++tries) {
        // A wait that fails or runs past kPipeWaitMs gives up the notice.
        if (!WaitNamedPipeW(pipe, kPipeWaitMs)) return;
        h = CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD mode = PIPE_READMODE_MESSAGE;
    // Message mode, so the server reads the word as one message.
    SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    static const WCHAR kClose[] = u"Close";
    DWORD written = 0;
    // sizeof includes the terminating NUL: six WCHARs, 12 bytes.
    WriteFile(h, kClose, sizeof kClose, &written, nullptr);
    CloseHandle(h);
}

void SendCloseToBoth() {
    Pipe_SendCloseXps();
    Pipe_SendCloseDuplex();
}

}  // namespace

BYTE* Registry_GetPrinterData(HANDLE hPrinter, DWORD* size, int index) {
    // Out-of-range rows are refused before PrinterDataNames is indexed.
    if (index < 0 || index >= 5) return nullptr;
    WCHAR sizeName[kValueNameCells], dataName[kValueNameCells];
    ValueName(PrinterDataNames[index].sizeValue, index, sizeName);
    ValueName(PrinterDataNames[index].dataValue, index, dataName);
    DWORD stored = 0, type = 0, got = 0;
    // The size value is read into a DWORD. A value that is missing, 0 or above kPrinterDataMaxSize
    // ends here, before anything is allocated.
    if (GetPrinterDataW(hPrinter, sizeName, &type, reinterpret_cast<LPBYTE>(&stored), sizeof stored, &got) !=
            ERROR_SUCCESS ||
        stored == 0 || stored > kPrinterDataMaxSize)
        return nullptr;
    // Zeroed, so that a data value shorter than its size value leaves no
    // stale bytes behind; the length reported is what was read.
    BYTE* data = static_cast<BYTE*>(LocalAlloc(LPTR, stored));
    if (!data) return nullptr;
    got = 0;
    if (GetPrinterDataW(hPrinter, dataName, &type, data, stored, &got) != ERROR_SUCCESS) {
        LocalFree(data);
        return nullptr;
    }
    // Reports the shorter of what was read and what the size value promised: a size value of 8
    // with 6 bytes read gives 6.
    if (size) *size = got < stored ? got : stored;
    return data;
}

BOOL Registry_SetPrinterData(HANDLE hPrinter, const BYTE* record) {
    DWORD size = kPrinterDataSize;
    WCHAR sizeName[kValueNameCells], dataName[kValueNameCells];
    // Row 0 has no user-name suffix, so these are the bare base names.
    ValueName(PrinterDataNames[kPrinterDataRecord].sizeValue, kPrinterDataRecord, sizeName);
    ValueName(PrinterDataNames[kPrinterDataRecord].dataValue, kPrinterDataRecord, dataName);
    BYTE copy[kPrinterDataSize];
    // Exactly kPrinterDataSize bytes are taken from record, so the caller must supply at least 8.
    std::memcpy(copy, record, sizeof copy);
    // The size value is written first; if that fails, the data value is not written and FALSE is
    // returned.
    return SetPrinterDataW(hPrinter, sizeName, REG_DWORD, reinterpret_cast<LPBYTE>(&size), sizeof size) ==
               ERROR_SUCCESS &&
           SetPrinterDataW(hPrinter, dataName, REG_BINARY, copy, sizeof copy) == ERROR_SUCCESS;
}

BOOL Upgrade_EnsurePrinterData(HANDLE hPrinter) {
    DWORD length = 0;
    BYTE* stored = Registry_GetPrinterData(hPrinter, &length, kPrinterDataRecord);
    BYTE record[kPrinterDataSize] = {};
    // Current means a full 8 bytes with version 0x600 or later; such a record is written back
    // unchanged.
    bool current = stored && length >= kPrinterDataSize && ReadWord(stored) >= kPrinterDataVersion;
    if (current) {
        std::memcpy(record, stored, sizeof record);
    } else {
        // Nothing stored, an older version, or a record too short to be one:
        // keep what the old record holds within its own size.
        if (stored) {
            // Uses the old record's own size field, bounded by 8 and by what was read. Example: 6
            // bytes read, size field 6, version 0x500 copies 6 bytes, then the header becomes
            // 0x600 and 8, with bytes 6 and 7 left zero.
            DWORD n = length >= 4 ? ReadWord(stored + 2) : 0;
            if (n > kPrinterDataSize) n = kPrinterDataSize;
            if (n > length) n = length;
            std::memcpy(record, stored, n);
        }
        WriteWord(record, kPrinterDataVersion);
        WriteWord(record + 2, static_cast<WORD>(kPrinterDataSize));
    }
    if (stored) LocalFree(stored);
    // The record is written back in every case, whether it was current or rebuilt.
    Registry_SetPrinterData(hPrinter, record);
    return TRUE;
}

void Printer_SetPrintProcessor(HANDLE hPrinter) {
    DWORD needed = 0;
    // This first call, with no buffer, only learns the size needed.
    BOOL ok = GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
    if ((ok || GetLastError() == ERROR_INSUFFICIENT_BUFFER) && needed) {
        auto* info = static_cast<PRINTER_INFO_2W*>(LocalAlloc(LPTR, needed));
        // The queue's settings are written back as read: without them the
        // call would clear the queue's port, driver and the rest.
        if (info && GetPrinterW(hPrinter, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
            // Only the processor name changes; the other string pointers point into the same block
            // and stay valid until LocalFree.
            info->pPrintProcessor = const_cast<LPWSTR>(kPrintProcessorName);
            SetPrinterW(hPrinter, 2, reinterpret_cast<LPBYTE>(info), 0);
        }
        if (info) LocalFree(info);
    }
    // The handle is closed on every path, including failed queries, so callers must not use or
    // close it afterwards.
    ClosePrinter(hPrinter);
}

void Pipe_SendCloseXps() { SendClose(kXpsPipeName); }
void Pipe_SendCloseDuplex() { SendClose(kDuplexPipeName); }

void Path_StripFileName(WCHAR* path) {
    size_t n = wcslen16(path);
    while (n > 0 && path[n - 1] != u'\\' && path[n - 1] != u'/') path[--n] = 0;
}

void Str_ToNarrow(char* out, size_t capacity, const WCHAR* text) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!text) return;
    // A length of -1 converts the NUL too; a result of 0 means failure, such as an output too
    // small.
    int n = WideCharToMultiByte(CP_OEMCP, 0, text, -1, out, static_cast<int>(capacity), nullptr, nullptr);
    if (n == 0) {
        // Too long: convert what fits.
        size_t len = wcslen16(text);
        // Converts at most capacity-1 characters to leave room for the terminator. A multibyte
        // character that still does not fit makes this call fail too, leaving an empty string.
        if (len >= capacity) len = capacity - 1;
        n = WideCharToMultiByte(CP_OEMCP, 0, text, static_cast<int>(len), out, static_cast<int>(capacity - 1),
                                nullptr, nullptr);
        out[n > 0 ? n : 0] = 0;
    }
}

int Os_GetVistaLevel() {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info) || info.dwMajorVersion != 6) return 0;
    // Version 6.0 gives 1; every other 6.x minor version gives 2.
    return info.dwMinorVersion == 0 ? 1 : 2;
}

DRVEXPORT BOOL DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
    auto* info = reinterpret_cast<DRIVER_UPGRADE_INFO_1*>(pDriverUpgradeInfo);
    HANDLE h = nullptr;
    // Only level 1 is handled. A wrong level, missing info or a queue that can't be opened all
    // fail with ERROR_INVALID_PARAMETER.
    if (Level != 1 || !info || !(h = OpenQueue(info->pPrinterName, PRINTER_ALL_ACCESS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BOOL result = Upgrade_EnsurePrinterData(h);
    ClosePrinter(h);
    return result;
}

DRVEXPORT BOOL DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD, LPARAM) {
    switch (DriverEvent) {
        case PRINTER_EVENT_INITIALIZE: {
            HANDLE h = OpenQueue(pPrinterName, PRINTER_ALL_ACCESS);
            if (!h) return FALSE;
            // Printer_SetPrintProcessor closes h.
            Printer_SetPrintProcessor(h);
            return TRUE;
        }
        case PRINTER_EVENT_CACHE_REFRESH: {
            HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
            if (!spoolss) return FALSE;
            // Both entry points are looked up by name; if either is missing, the event ends with
            // FALSE before the caller's identity is touched.
            auto revert = reinterpret_cast<HANDLE (*)(void)>(GetProcAddress(spoolss, "RevertToPrinterSelf"));
            auto impersonate = reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(spoolss, "ImpersonatePrinterClient"));
            if (!revert || !impersonate) {
                FreeLibrary(spoolss);
                return FALSE;
            }
            // The open and the write run as the spooler itself; the client's impersonation is then
            // resumed with the returned token.
            HANDLE token = revert();
            HANDLE h = OpenQueue(pPrinterName, 0);
            if (h) Printer_SetPrintProcessor(h);
            if (token) impersonate(token);
            FreeLibrary(spoolss);
            // TRUE only when the queue could be opened.
            return h ? TRUE : FALSE;
        }
        case PRINTER_EVENT_DELETE:
            // Tells both pipe servers to close when the queue is removed.
            SendCloseToBoth();
            return TRUE;
        default:
            return TRUE;
    }
}

DRVEXPORT BOOL DrvDriverEvent(DWORD dwDriverEvent, DWORD, LPBYTE, LPARAM) {
    // Only a driver delete sends the close notice, and every event returns FALSE.
    if (dwDriverEvent == DRIVER_EVENT_DELETE) SendCloseToBoth();
    return FALSE;
}
