// Kernel services of the stand-in: last error, clock, trace, environment,
// names, OS version and locale, modules, memory, message boxes.
#pragma once

#include <cstdarg>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../base/text.h"
#include "../base/winerror.h"
#include "../base/wintypes.h"

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);

typedef struct _SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
static_assert(sizeof(SYSTEM_INFO) == 48);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12

#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1
#define VER_NT_SERVER 3

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_RETURN_NUMBER 0x20000000

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000
#define GMEM_ZEROINIT 0x0040
#define GMEM_MOVEABLE 0x0002
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define HEAP_ZERO_MEMORY 0x00000008

// MessageBox styles and answers.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON2 0x00000100L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif

extern "C" {
WINAPI_EXPORT DWORD GetLastError(void);
WINAPI_EXPORT void SetLastError(DWORD dwErrCode);
// The system's text of an error code (FORMAT_MESSAGE_FROM_SYSTEM, inserts
// never expanded), ended by CR LF as Windows ends it; with
// FORMAT_MESSAGE_ALLOCATE_BUFFER lpBuffer receives a LocalAlloc block.  A
// code the stand-in never reports: 0 with ERROR_MR_MID_NOT_FOUND.  The text
// is in dwLanguageId's language (0: the user's display language): English
// for every code; French (0x040C), Arabic (0x0401) and Simplified Chinese
// (0x0804) for the common ones; 0 with ERROR_RESOURCE_LANG_NOT_FOUND for a
// code or language without a text.
WINAPI_EXPORT DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                   LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
WINAPI_EXPORT DWORD GetCurrentThreadId(void);
WINAPI_EXPORT DWORD GetCurrentProcessId(void);

WINAPI_EXPORT void Sleep(DWORD dwMilliseconds);
WINAPI_EXPORT DWORD GetTickCount(void);
WINAPI_EXPORT ULONGLONG GetTickCount64(void);
WINAPI_EXPORT void GetLocalTime(LPSYSTEMTIME lpSystemTime);
WINAPI_EXPORT void GetSystemTime(LPSYSTEMTIME lpSystemTime);

WINAPI_EXPORT void OutputDebugStringW(LPCWSTR lpOutputString);
WINAPI_EXPORT void OutputDebugStringA(LPCSTR lpOutputString);

WINAPI_EXPORT DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
WINAPI_EXPORT BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
WINAPI_EXPORT DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
WINAPI_EXPORT BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
WINAPI_EXPORT BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
WINAPI_EXPORT BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
WINAPI_EXPORT LANGID GetSystemDefaultLangID(void);
WINAPI_EXPORT LANGID GetUserDefaultLangID(void);
WINAPI_EXPORT LANGID GetSystemDefaultUILanguage(void);
WINAPI_EXPORT LANGID GetUserDefaultUILanguage(void);
WINAPI_EXPORT LCID GetSystemDefaultLCID(void);
WINAPI_EXPORT LCID GetUserDefaultLCID(void);
WINAPI_EXPORT int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
WINAPI_EXPORT UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
WINAPI_EXPORT UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
WINAPI_EXPORT BOOL IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);
WINAPI_EXPORT HANDLE GetCurrentProcess(void);

// Modules.  A name with a folder is mapped into the machine; a bare name is
// looked up among the stand-in's own modules (spoolss.dll, ...), then in the
// folder of the module that loaded the program, the current folder and
// System32.  The file is a built shared library (loaded with the dynamic
// linker; DllMain or DllEntryPoint, when exported, gets DLL_PROCESS_ATTACH)
// or a compiled resource library.
WINAPI_EXPORT HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
WINAPI_EXPORT HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
WINAPI_EXPORT BOOL FreeLibrary(HMODULE hLibModule);
WINAPI_EXPORT FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
WINAPI_EXPORT HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// Truncates like Windows: copies nSize-1 characters, terminates, returns nSize
// and sets ERROR_INSUFFICIENT_BUFFER.  NULL module: the process's program.
WINAPI_EXPORT DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

WINAPI_EXPORT HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
WINAPI_EXPORT HLOCAL LocalFree(HLOCAL hMem);
WINAPI_EXPORT HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
WINAPI_EXPORT HGLOBAL GlobalFree(HGLOBAL hMem);
// A GMEM_MOVEABLE block's handle stays while the block moves (GlobalReAlloc);
// GlobalLock gives where its bytes are now (a fixed block's handle is its
// address; it moves only with GMEM_MOVEABLE).  A moveable handle no Global
// call gave is ERROR_INVALID_HANDLE.
WINAPI_EXPORT HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
WINAPI_EXPORT LPVOID GlobalLock(HGLOBAL hMem);
// FALSE with NO_ERROR once the block is unlocked (a fixed block always).
WINAPI_EXPORT BOOL GlobalUnlock(HGLOBAL hMem);
// The block's size in bytes (a fixed block's may exceed what was asked), or
// 0 (ERROR_INVALID_HANDLE).
WINAPI_EXPORT SIZE_T GlobalSize(HGLOBAL hMem);
WINAPI_EXPORT HANDLE GetProcessHeap(void);
WINAPI_EXPORT LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
WINAPI_EXPORT BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);

// Exported by the stand-in module "kernel32.dll" only (look it up with
// GetProcAddress): the machine's architecture.
WINAPI_EXPORT void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// Ends the process; a test may intercept it (winsim::Process_SetExitHook).
[[noreturn]] WINAPI_EXPORT void ExitProcess(UINT uExitCode);

WINAPI_EXPORT int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
WINAPI_EXPORT int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
}

// Controls of the stand-in itself (not Windows calls), for tests and tools.
namespace winsim {

// Clock: real by default.  A virtual clock only moves through Sleep, a wait
// that ends by its time-out, an idle message pump (to the thread's next timer)
// and Advance.  Clock_SetVirtual gives this process a clock of its own; a
// machine whose settings say VirtualClock=1 gives every process that selects
// it the machine's one clock (see MachineSettings::virtualClock).
WINAPI_EXPORT void Clock_SetVirtual(bool virtualClock, ULONGLONG startMs = 1000000);
WINAPI_EXPORT void Clock_Advance(ULONGLONG ms);
// Moves a virtual clock forward to `due` (never back).
WINAPI_EXPORT void Clock_AdvanceTo(ULONGLONG due);
WINAPI_EXPORT bool Clock_IsVirtual();

// Debug trace: every OutputDebugString line, in order.  Also appended to
// <root>/trace.log.
WINAPI_EXPORT std::vector<std::string> Trace_Lines();
WINAPI_EXPORT void Trace_Clear();

// Message boxes are recorded and answered from a script (IDOK, or the first
// button of the style, when the script is empty).  Each box is a window
// while it is open (Ui_OpenMessageBox), and a program run with
// QM_UI_SNAPSHOT_DIR writes its picture there as box-<n>.png (traced
// "snapshot <path> message box").
struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    UINT style;
    HWND owner;
    int answer;
    // The box's window while it is open (in the record the open hook gets;
    // nullptr in MessageBox_Records).
    HWND window = nullptr;
};
WINAPI_EXPORT std::vector<MessageBoxRecord> MessageBox_Records();
WINAPI_EXPORT void MessageBox_Clear();
WINAPI_EXPORT void MessageBox_Script(const std::vector<int>& answers);
// A box may be shown from any thread; it is open, on its own thread, while
// the hook runs (after it is recorded, before its answer is returned), so a
// test can hold a worker's box open and look at its owner meanwhile.
// nullptr removes the hook.  MessageBox_OpenCount: boxes open now.
WINAPI_EXPORT void MessageBox_SetOpenHook(std::function<void(const MessageBoxRecord&)> hook);
WINAPI_EXPORT int MessageBox_OpenCount();

// Stand-in modules: a module name ("spoolss.dll") answered by a table of
// exports instead of a file.  Loading it gives a handle like any other.
WINAPI_EXPORT void Module_RegisterBuiltin(const std::u16string& name, const std::map<std::string, FARPROC>& exports);
// A builtin module every process has loaded (GetModuleHandleW finds it
// without a LoadLibraryW), as programs linked against it have.
WINAPI_EXPORT void Module_SetResident(const std::u16string& name);
WINAPI_EXPORT void Module_UnregisterBuiltin(const std::u16string& name);
// A module name that must fail to load (ERROR_MOD_NOT_FOUND), for tests.
WINAPI_EXPORT void Module_SetMissing(const std::u16string& name, bool missing);
// A builtin module whose presence follows the machine: the filter is asked
// with nullptr when the module is loaded and with the entry point's name on
// GetProcAddress; false makes the module (or that entry point) missing.
typedef bool (*BuiltinFilterFn)(const char* proc);
WINAPI_EXPORT void Module_SetBuiltinFilter(const std::u16string& name, BuiltinFilterFn filter);
// GetModuleHandleW(NULL) fails (ERROR_MOD_NOT_FOUND) while set, for tests.
WINAPI_EXPORT void Module_SetOwnHandleFailure(bool fail);
WINAPI_EXPORT std::u16string Module_WinPath(HMODULE h);
// Resource libraries register a loader for non-ELF files.
typedef void* (*ResourceLoaderFn)(const std::string& hostPath);
typedef void (*ResourceFreeFn)(void* data);
WINAPI_EXPORT void Module_SetResourceLoader(ResourceLoaderFn load, ResourceFreeFn free);
WINAPI_EXPORT void* Module_ResourceData(HMODULE h);
// ExitProcess calls the hook first; a hook that returns lets the process end,
// one that throws takes the exit over (tests).  nullptr removes it.
WINAPI_EXPORT void Process_SetExitHook(std::function<void(UINT)> hook);
// Live module count (tests check that everything loaded was freed).
WINAPI_EXPORT size_t Module_LoadedCount();
// True while a module of this process is mapped from the host file: Windows
// refuses to overwrite it.
WINAPI_EXPORT bool Module_FileInUse(const std::string& hostPath);

// Self-registering modules of the package (platform/kernel/regserver.cpp):
// each call of their DllRegisterServer is recorded with the module's path
// and answers the result scripted for the module's file name (S_OK when
// none is).
struct RegistrationCall {
    std::u16string module;  // Windows path of the module
    std::string entry;      // "DllRegisterServer"
    LONG result;
};
WINAPI_EXPORT LONG Registration_Call(const std::u16string& module, const std::string& entry);
WINAPI_EXPORT std::vector<RegistrationCall> Registration_Calls();
WINAPI_EXPORT void Registration_SetResult(const std::u16string& fileName, LONG result);
// A module of that file name registers the class: a successful call writes
// HKLM\Software\Classes\CLSID\<classId>\InprocServer32 with the module's path.
WINAPI_EXPORT void Registration_SetClass(const std::u16string& fileName, const std::u16string& classId);
// Forgets the calls and the scripted results.
WINAPI_EXPORT void Registration_Clear();

}  // namespace winsim

// ---- In detail ----
// `kernel/` — last error and the system's text of an error (`FormatMessageW`, Windows' texts of the
// codes the stand-in reports, in English and for the common ones in French, Arabic and Chinese), clock (real, or virtual for the process or the whole machine),
// `OutputDebugString` trace, environment, names,
// OS version, locale, memory, recorded and scripted message boxes, and the module loader.
//
// `LoadLibraryW` maps a Windows path into the machine; a bare name is looked up among the
// stand-in's own modules, then in the program's folder, the current folder and System32. An ELF
// file is opened with the dynamic linker (`DllMain`/`DllEntryPoint`, when exported, gets
// `DLL_PROCESS_ATTACH`); any other file goes to the registered resource-library reader.
// `GetProcAddress` resolves only what the library exports: the plug-ins are compiled with hidden
// visibility and export their entry points with `DRVEXPORT`. Installing the driver
// (`tools/driver_setup`) copies the built plug-ins into `C:\Windows\System32\spool\drivers\x64\3`
// and adds the driver and a queue through the spooler calls, so the spooler, GDI and applications
// find them as on Windows. A file is copied only when it differs from the installed one, and then
// as a new file renamed over the old, so a process that has the old one loaded keeps it intact; an
// existing driver or queue is reused. `EnsureBuiltDriver` does this under the machine's install
// lock.
