// FormatMessageW for the system's messages: the texts Windows gives (its
// English ones) for the error codes the stand-in reports.
#include <cstring>
#include <map>

#include "kernel.h"

namespace {

const std::map<DWORD, const char16_t*>& SystemMessages() {
    static const std::map<DWORD, const char16_t*> texts = {
        {ERROR_SUCCESS, u"The operation completed successfully."},
        {ERROR_INVALID_FUNCTION, u"Incorrect function."},
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
        {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
        {ERROR_ACCESS_DENIED, u"Access is denied."},
        {ERROR_INVALID_HANDLE, u"The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
        {ERROR_INVALID_DATA, u"The data is invalid."},
        {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
        {ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
        {ERROR_READ_FAULT, u"The system cannot read from the specified device."},
        {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
        {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
        {ERROR_LOCK_VIOLATION,
         u"The process cannot access the file because another process has locked a portion of the file."},
        {ERROR_HANDLE_DISK_FULL, u"The disk is full."},
        {ERROR_NOT_SUPPORTED, u"The request is not supported."},
        {ERROR_FILE_EXISTS, u"The file exists."},
        {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
        {ERROR_DISK_FULL, u"There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
        {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
        {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
        {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
        {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
        {ERROR_NO_MORE_ITEMS, u"No more data is available."},
        {ERROR_DIRECTORY, u"The directory name is invalid."},
        {ERROR_BADDB, u"The configuration registry database is corrupt."},
        {ERROR_BADKEY, u"The configuration registry key is invalid."},
        {ERROR_CANTOPEN, u"The configuration registry key could not be opened."},
        {ERROR_CANTREAD, u"The configuration registry key could not be read."},
        {ERROR_CANTWRITE, u"The configuration registry key could not be written."},
        {ERROR_REGISTRY_IO_FAILED,
         u"An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write "
         u"out, or flush, one of the files that contain the system's image of the registry."},
        {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion."},
        {ERROR_SERVICE_REQUEST_TIMEOUT, u"The service did not respond to the start or control request in a timely fashion."},
        {ERROR_SERVICE_DISABLED, u"The service cannot be started, either because it is disabled or because it has no "
                                 u"enabled devices associated with it."},
        {ERROR_SERVICE_NOT_ACTIVE, u"The service has not been started."},
        {ERROR_SERVICE_DEPENDENCY_FAIL, u"The dependency service or group failed to start."},
        {ERROR_NOT_FOUND, u"Element not found."},
        {ERROR_CANCELLED, u"The operation was canceled by the user."},
        {ERROR_UNKNOWN_PORT, u"The specified port is unknown."},
        {ERROR_UNKNOWN_PRINTER_DRIVER, u"The printer driver is unknown."},
        {ERROR_UNKNOWN_PRINTPROCESSOR, u"The print processor is unknown."},
        {ERROR_INVALID_PRINTER_NAME, u"The printer name is invalid."},
        {ERROR_PRINTER_ALREADY_EXISTS, u"The printer already exists."},
        {ERROR_INVALID_ENVIRONMENT, u"The environment specified is invalid."},
        {ERROR_PRINTER_DRIVER_IN_USE, u"The specified printer driver is currently in use."},
        {ERROR_UNKNOWN_PRINT_MONITOR, u"The specified print monitor is unknown."},
        {ERROR_PRINTER_NOT_FOUND, u"The printer driver was not found."},
    };
    return texts;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD id, DWORD, LPWSTR buffer, DWORD size, va_list*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto found = SystemMessages().find(id);
    if (found == SystemMessages().end()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    const std::u16string text = std::u16string(found->second) + u"\r\n";
    const DWORD length = static_cast<DWORD>(text.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        const DWORD chars = length + 1 > size ? length + 1 : size;
        auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, chars * sizeof(WCHAR)));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text.c_str(), (length + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return length;
    }
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}
