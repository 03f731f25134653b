/*
 * Reads the current user's watermark list without writing anything. ReadWatermarkList reads the UI
 * settings file from the per-user application-data folder, or uses empty bytes when the folder or
 * file is missing. ReadWithPlugin then loads the queue's UI plug-in, and WatermarkListFromSettings
 * calls that plug-in's exported reader to parse the bytes into records. Every failure puts a
 * reason in *why and returns false. The printer handle, file handle and module are each released
 * before returning.
 */
#include "watermark_list.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "driver_setup.h"
#include "win32.h"

namespace winsim {

namespace {

// The biggest settings file read: a few entries of at most 5592 bytes each
// make a file of some kilobytes.
constexpr DWORD kMostSettingsBytes = 16u << 20;
// This is the value GetFileSize returns on failure. Because no high-word pointer is passed, this
// value alone is tested for failure.
constexpr DWORD kNoSize = 0xFFFFFFFF;  // GetFileSize's failure

// The queue's UI plug-in, loaded by its name as the spooler gives it.
HMODULE LoadUiPlugin(const std::u16string& queue, std::string* why) {
    // OpenPrinterW takes a non-const name, so the queue name is copied into a string that can be
    // changed.
    std::u16string q = queue;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(q.data(), &printer, nullptr)) {
        *why = "cannot open the printer " + Narrow(queue) + ": " + DescribeError(GetLastError());
        return nullptr;
    }
    DWORD needed = 0;
    // This first call passes no buffer and only reports the byte count it needs, so its failure is
    // expected and ignored.
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    HMODULE ui = nullptr;
    if (needed && GetPrinterDriverW(printer, nullptr, 2, buf.data(), needed, &needed)) {
        // pConfigFile points into buf, so buf must stay alive until LoadLibraryW has returned.
        ui = LoadLibraryW(reinterpret_cast<DRIVER_INFO_2W*>(buf.data())->pConfigFile);
        if (!ui) *why = "cannot load the printer's UI plug-in: " + DescribeError(GetLastError());
    } else {
        *why = "cannot read the printer's driver: " + DescribeError(GetLastError());
    }
    // The printer is closed on every path after it opens; the loaded module belongs to the caller.
    ClosePrinter(printer);
    return ui;
}

bool ReadWithPlugin(const std::u16string& queue, const std::string& bytes, std::vector<WatermarkRecord>* list,
                    std::string* why) {
    HMODULE ui = LoadUiPlugin(queue, why);
    if (!ui) return false;
    const bool ok = WatermarkListFromSettings(ui, bytes, list, why);
    // The plug-in is needed only for the one call, so it is freed whether or not the read
    // succeeded.
    FreeLibrary(ui);
    return ok;
}

}  // namespace

bool WatermarkListFromSettings(HMODULE ui, const std::string& bytes, std::vector<WatermarkRecord>* list,
                               std::string* why) {
    auto read = reinterpret_cast<PFN_QmWatermarkList>(GetProcAddress(ui, QM_WATERMARK_LIST_EXPORT));
    if (!read) {
        *why = "the printer's UI plug-in gives no watermark list";
        return false;
    }
    // The reader gets room for kWatermarkListMax records and is told that capacity. A negative
    // return means failure; any other value is the number of records filled.
    std::vector<WatermarkRecord> records(static_cast<size_t>(kWatermarkListMax));
    const int n = read(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), records.data(),
                       kWatermarkListMax);
    if (n < 0) {
        *why = "the printer's UI plug-in could not read the watermark list";
        return false;
    }
    // *list is replaced only on success, so it keeps its old contents after a failure.
    records.resize(static_cast<size_t>(n));
    *list = std::move(records);
    return true;
}

bool ReadWatermarkList(const std::u16string& queue, std::vector<WatermarkRecord>* list, std::string* why) {
    // No folder or no file reads as an empty file: the built-in list.
    std::string bytes;
    WCHAR appData[MAX_PATH] = {};
    // A failed lookup and an empty folder path are both treated as no folder.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)) || !appData[0])
        return ReadWithPlugin(queue, bytes, list, why);
    const std::u16string path = std::u16string(appData) + kUiSettingsFolder + u"\\" + kUiSettingsFile;
    // FILE_SHARE_WRITE lets the file open even while another process has it open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return ReadWithPlugin(queue, bytes, list, why);
        *why = "cannot read the watermark list in " + Narrow(path) + ": " + DescribeError(err);
        return false;
    }
    const DWORD size = GetFileSize(file, nullptr);
    DWORD got = 0;
    // The cap is 16 << 20 = 16,777,216 bytes, so a 20 MB file fails here before any buffer is
    // sized.
    bool ok = size != kNoSize && size <= kMostSettingsBytes;
    if (ok) {
        bytes.resize(size);
        // An empty file skips ReadFile, and a short read counts as failure.
        ok = size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) && got == size);
    }
    // The error is taken before CloseHandle so that closing the file cannot overwrite the error
    // being reported.
    const DWORD err = GetLastError();
    CloseHandle(file);
    if (!ok) {
        *why = "cannot read the watermark list in " + Narrow(path) + ": " +
               (size != kNoSize && size > kMostSettingsBytes ? std::string("the file is too large")
                                                                         : DescribeError(err));
        return false;
    }
    return ReadWithPlugin(queue, bytes, list, why);
}

}  // namespace winsim
