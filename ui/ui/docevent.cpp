// Document events: the status monitor hears of every job at its start, and
// every page gets the job's watermark at its end.
#include "docevent.h"

#include <cstring>

#include "watermark.h"

namespace {

// The queue's printer name in a zeroed buffer of kStatusMonitorNameCells
// (at most 259 characters); empty without a handle or on failure.
void QueueName(HANDLE hPrinter, WCHAR* name) {
    std::memset(name, 0, kStatusMonitorNameCells * sizeof(WCHAR));
    if (!hPrinter) return;
    DWORD needed = 0;
    GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
    if (!needed) return;
    auto* info = static_cast<PRINTER_INFO_2W*>(LocalAlloc(LPTR, needed));
    if (!info) return;
    if (GetPrinterW(hPrinter, 2, reinterpret_cast<LPBYTE>(info), needed, &needed) && info->pPrinterName)
        for (size_t i = 0; i + 1 < kStatusMonitorNameCells && info->pPrinterName[i]; ++i) name[i] = info->pPrinterName[i];
    LocalFree(info);
}

void NotifyStatusMonitor(HANDLE hPrinter) {
    WCHAR name[kStatusMonitorNameCells];
    QueueName(hPrinter, name);
    HWND monitor = FindWindowW(kStatusMonitorClass, nullptr);
    if (!monitor) {
        StatusMonitor_Launch();
        monitor = FindWindowW(kStatusMonitorClass, nullptr);
    }
    if (!monitor) return;
    PostMessageW(monitor, WM_STATUSMONITOR_STARTDOC, 0, 0);
    Sleep(100);
    COPYDATASTRUCT cds{0, sizeof name, name};
    DWORD_PTR answer = 0;
    // A monitor that hangs cannot hold up the application's printing.
    SendMessageTimeoutW(monitor, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                        kStatusMonitorTimeoutMs, &answer);
}

}  // namespace

bool StatusMonitor_ProgramPath(WCHAR* path, WCHAR* directory) {
    const UINT n = GetSystemDirectoryW(directory, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    size_t name = 0;
    while (kStatusMonitorProgram[name]) ++name;
    if (n + 1 + name >= MAX_PATH) return false;
    std::memcpy(path, directory, n * sizeof(WCHAR));
    path[n] = u'\\';
    std::memcpy(path + n + 1, kStatusMonitorProgram, (name + 1) * sizeof(WCHAR));
    return true;
}

void StatusMonitor_Launch() {
    // Started by its full path with the system directory as its working
    // directory: the application's current directory is left alone.
    WCHAR path[MAX_PATH] = {}, directory[MAX_PATH] = {};
    if (!StatusMonitor_ProgramPath(path, directory)) return;
    HINSTANCE started = ShellExecuteW(nullptr, nullptr, path, u"-VQ2094", directory, SW_HIDE);
    // Give a started monitor time to make its window.
    if (reinterpret_cast<ULONG_PTR>(started) > 32) Sleep(500);
}

DRVEXPORT int DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG, PVOID, ULONG, PVOID) {
    switch (iEsc) {
        case DOCUMENTEVENT_CREATEDCPRE:
        case DOCUMENTEVENT_STARTPAGE:
        case DOCUMENTEVENT_STARTDOCPOST:
            return DOCUMENTEVENT_SUCCESS;
        case DOCUMENTEVENT_STARTDOC:
            NotifyStatusMonitor(hPrinter);
            return DOCUMENTEVENT_SUCCESS;
        case DOCUMENTEVENT_ENDPAGE: {
            // The graphics plug-in answers in the input buffer: a copy of the handle.
            HDC handle = hdc;
            ExtEscape(hdc, DRVESC_GETJOBHANDLE, sizeof handle, reinterpret_cast<LPCSTR>(&handle), 0, nullptr);
            Watermark_DrawPage(hdc);
            return DOCUMENTEVENT_SUCCESS;
        }
        default:
            return DOCUMENTEVENT_UNSUPPORTED;
    }
}
