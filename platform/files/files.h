// File system calls over the machine's drives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define SYMBOLIC_LINK_FLAG_DIRECTORY 0x00000001
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define SECURITY_SQOS_PRESENT 0x00100000
#define SECURITY_IDENTIFICATION (1 << 16)
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;
typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;
static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) == 36);

#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21L
#endif

typedef union _ULARGE_INTEGER {
    struct { DWORD LowPart; DWORD HighPart; };
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

extern "C" {
WINAPI_EXPORT HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                 DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
WINAPI_EXPORT BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                            LPOVERLAPPED lpOverlapped);
WINAPI_EXPORT BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                             LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
WINAPI_EXPORT DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                   DWORD dwMoveMethod);
WINAPI_EXPORT BOOL SetEndOfFile(HANDLE hFile);
WINAPI_EXPORT DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// Free and total bytes of the drive that holds the folder (null: the current
// folder's): the machine's setting for the drive; ERROR_PATH_NOT_FOUND for a
// folder that does not exist, ERROR_NOT_READY when the machine makes it fail.
WINAPI_EXPORT BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                       PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
WINAPI_EXPORT BOOL FlushFileBuffers(HANDLE hFile);
WINAPI_EXPORT BOOL CloseHandle(HANDLE hObject);
WINAPI_EXPORT BOOL DeleteFileW(LPCWSTR lpFileName);
WINAPI_EXPORT BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
WINAPI_EXPORT BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// The copy is written whole beside the destination and moved over it: a
// full disk fails it with ERROR_DISK_FULL, leaving no part of a file and an
// old destination as it was.
WINAPI_EXPORT BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
#define COPY_FILE_FAIL_IF_EXISTS 0x00000001
#define COPY_FILE_RESTARTABLE 0x00000002
typedef DWORD(WINAPI* LPPROGRESS_ROUTINE)(LARGE_INTEGER TotalFileSize, LARGE_INTEGER TotalBytesTransferred,
                                          LARGE_INTEGER StreamSize, LARGE_INTEGER StreamBytesTransferred,
                                          DWORD dwStreamNumber, DWORD dwCallbackReason, HANDLE hSourceFile,
                                          HANDLE hDestinationFile, LPVOID lpData);
// CopyFileW with the flags recorded (Files_CopyExCalls); COPY_FILE_FAIL_IF_EXISTS
// is honoured, a set cancel flag fails with ERROR_REQUEST_ABORTED, the
// progress routine is not called.
WINAPI_EXPORT BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, LPPROGRESS_ROUTINE lpProgressRoutine,
                               LPVOID lpData, LPBOOL pbCancel, DWORD dwCopyFlags);
WINAPI_EXPORT BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// A symbolic link to a folder is removed itself, never its target.
WINAPI_EXPORT BOOL RemoveDirectoryW(LPCWSTR lpPathName);
// Symbolic links of the machine are reparse points: FILE_ATTRIBUTE_REPARSE_POINT,
// with FILE_ATTRIBUTE_DIRECTORY for a link made with SYMBOLIC_LINK_FLAG_DIRECTORY
// (the stand-in takes the bit from the target).  A relative target is taken from
// the link's folder; the target must lie in the machine.
WINAPI_EXPORT BOOLEAN CreateSymbolicLinkW(LPCWSTR lpSymlinkFileName, LPCWSTR lpTargetFileName, DWORD dwFlags);
WINAPI_EXPORT DWORD GetFileAttributesW(LPCWSTR lpFileName);
// The attributes, times and size of a file or folder (a folder's size is 0),
// in one look; the errors of GetFileAttributesW.
WINAPI_EXPORT BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);
WINAPI_EXPORT BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
WINAPI_EXPORT HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
WINAPI_EXPORT BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
WINAPI_EXPORT BOOL FindClose(HANDLE hFindFile);
WINAPI_EXPORT DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
WINAPI_EXPORT UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                    LPWSTR lpTempFileName);
WINAPI_EXPORT DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
WINAPI_EXPORT BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
WINAPI_EXPORT DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
}

namespace winsim {
// Handle kinds share one table so that CloseHandle and every call taking a
// HANDLE can tell an unknown handle (ERROR_INVALID_HANDLE) from a real one.
// Other components (pipes, processes, events) register their handles here.
struct HandleObject {
    virtual ~HandleObject() = default;
    virtual const char* Kind() const = 0;
    // ReadFile and WriteFile on a handle that is not a plain file (a pipe, a
    // console) reach these; the defaults refuse like Windows does.
    virtual BOOL Read(LPVOID, DWORD, LPDWORD) {
        SetLastErrorForHandle(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    virtual BOOL Write(LPCVOID, DWORD, LPDWORD) {
        SetLastErrorForHandle(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    static void SetLastErrorForHandle(DWORD e);
    // The host descriptor behind the handle (-1: none), and whether a child
    // started with handle inheritance gets it (HANDLE_FLAG_INHERIT).
    virtual int HostFd() const { return -1; }
    bool inheritable = false;
};
WINAPI_EXPORT HANDLE Handle_Register(HandleObject* object);       // takes ownership
WINAPI_EXPORT HandleObject* Handle_Lookup(HANDLE h);               // NULL if unknown
WINAPI_EXPORT bool Handle_Close(HANDLE h);                          // deletes the object
WINAPI_EXPORT size_t Handle_OpenCount();
WINAPI_EXPORT size_t Handle_CountKind(const char* kind);

// Failure injection for file writes: the next writes to a file whose Windows
// path ends with `suffix` (case-insensitive) fail with `error` once `afterBytes`
// bytes have gone through (0: at once).  An empty suffix clears the rule.
// CreateFileW hands names below "\\.\pipe\" to the named-pipe component.
typedef HANDLE (*PipeOpenFn)(LPCWSTR name, DWORD access, DWORD flags);
WINAPI_EXPORT void Files_SetPipeOpener(PipeOpenFn open);
// CreateFileW offers names below "\\?\" and "\\.\" to the device component
// first; it returns true when the name is a device (the handle, or
// INVALID_HANDLE_VALUE with the last error, in *out).
typedef bool (*DeviceOpenFn)(LPCWSTR name, DWORD access, DWORD share, DWORD disposition, HANDLE* out);
WINAPI_EXPORT void Files_SetDeviceOpener(DeviceOpenFn open);
// DeleteFileW asks this check first; true means a running component holds
// the file (given as its Windows path) and the delete fails with
// ERROR_SHARING_VIOLATION.
typedef bool (*FileInUseFn)(const std::u16string& winPath);
WINAPI_EXPORT void Files_SetInUseCheck(FileInUseFn check);
// DeleteFileW asks this check too (the process component's): true means a
// live program runs from the host file, and the delete fails with
// ERROR_ACCESS_DENIED.
typedef bool (*ImageInUseFn)(const std::string& hostPath);
WINAPI_EXPORT void Files_SetImageCheck(ImageInUseFn check);

WINAPI_EXPORT void Files_InjectWriteFailure(const std::u16string& suffix, unsigned long long afterBytes,
                                            DWORD error = ERROR_DISK_FULL);
// Failure injection for file reads, a damaged spot of the disk: a read of a
// file whose Windows path ends with `suffix` (case-insensitive) that covers
// byte `at` fails with `error`; reads around it succeed.  An empty suffix
// clears the rule.
WINAPI_EXPORT void Files_InjectReadFailure(const std::u16string& suffix, unsigned long long at,
                                           DWORD error = ERROR_READ_FAULT);
// The CopyFileExW calls of this process, in order (paths as given).
struct CopyExCall {
    std::u16string from, to;
    DWORD flags;
    BOOL result;
};
WINAPI_EXPORT std::vector<CopyExCall> Files_CopyExCalls();
WINAPI_EXPORT void Files_ClearCopyExCalls();
// How often this process opened each file for reading through CreateFileW
// (its Windows path as given, in upper case), and forgetting it.
WINAPI_EXPORT std::map<std::u16string, unsigned> Files_ReadOpens();
WINAPI_EXPORT void Files_ClearReadOpens();
}  // namespace winsim

// ---- In detail ----
// `files/` — `CreateFileW` and friends with share modes, attributes and the real error codes; a
// handle table shared by every handle kind; injectable write failures, and read failures at a
// damaged spot; a count of each file's opens for reading (`Files_ReadOpens`), so a test can tell
// how often a program read a file.
