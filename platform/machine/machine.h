// The simulated machine: one host folder holds its drives, registry, spooler
// state and settings.  Every stand-in call that touches the machine resolves
// through here; nothing outside the root is ever touched.
//
//   <root>/machine.ini      settings (OS version, languages, names, rights)
//   <root>/registry.reg     the registry, in regedit's export format
//   <root>/drives/c/...     drive C: (Windows, Program Files, Users, ...;
//                           another letter when the settings say so)
//   <root>/spool/           spooler jobs (<id>.job) and the job counter
//   <root>/trace.log        OutputDebugString lines
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {

// One wireless network interface of the machine (wlanapi.dll answers from these).
struct WlanInterfaceSetting {
    std::string guid;             // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    std::string description;
    int state = 0;                // WLAN_INTERFACE_STATE: 1 connected, 4 disconnected, ...
    int connectionMode = 0;       // WLAN_CONNECTION_MODE: 0 profile, 1 temporary profile, ...
    std::string profileName;      // the profile in use when connected
};

// A USB printer that stays plugged into the machine: every program that
// selects the machine finds it (the stand-in's UsbPrinter_Plug).
struct UsbPrinterSetting {
    std::string usbId;              // "USB\\VID_3A1F&PID_0740"
    std::string serial;             // "SER1"
    DWORD portNumber = 1;           // 1 -> "USB001"
    std::string printerHardwareId;  // "USBPRINT\\VornaQM-L740P7E1A"; "" none
    std::string deviceId;           // its IEEE 1284 id; "" the stand-in's default
};

struct MachineSettings {
    DWORD osMajor = 10;
    DWORD osMinor = 0;
    DWORD osBuild = 19045;
    DWORD productType = 1;  // 1 workstation, 3 server
    bool is64Bit = true;
    LANGID systemLangId = 0x0409;
    LANGID systemUiLangId = 0x0409;
    LANGID userLangId = 0x0409;
    LANGID userUiLangId = 0x0409;
    int countryCode = 1;          // LOCALE_ICOUNTRY; -1: the query fails
    std::string computerName = "QM-PC";
    std::string userName = "User";
    bool isAdmin = true;           // member of Administrators
    bool adminEnabled = true;      // the group is enabled in the token (not filtered)
    std::string exeName = "C:\\Windows\\System32\\spoolsv.exe";  // GetModuleFileNameW(NULL)
    std::string currentDir = "C:\\Windows\\System32";
    // The drive that holds Windows, Program Files, ProgramData and Users
    // (drive C: exists as well, empty, when this is another letter).
    char systemDrive = 'C';
    // Identity details the setup program probes.
    DWORD platformId = 2;              // VER_PLATFORM_WIN32_NT; 1 for the old non-NT line
    bool serverR2 = false;             // GetSystemMetrics(SM_SERVERR2)
    int versionQueryFailure = 0;       // GetVersionExW: 1 the extended record fails, 2 both records fail
    WORD processorArchitecture = 9;    // GetNativeSystemInfo: 9 AMD64, 6 IA64, 0 x86, 12 ARM64
    bool nativeSystemInfo = true;      // kernel32 exports GetNativeSystemInfo
    bool tokenOpenFails = false;       // OpenProcessToken fails with access denied
    // The wireless service: without it "wlanapi.dll" cannot be loaded.
    bool wlanService = false;
    std::string wlanMissingEntry;      // an entry point wlanapi.dll does not export ("" none)
    std::vector<WlanInterfaceSetting> wlanInterfaces;
    // Free bytes per drive letter (upper case) for GetDiskFreeSpaceExW; a
    // drive not listed has 64 GiB free.
    std::map<char, ULONGLONG> freeBytes;
    bool diskFreeQueryFails = false;  // GetDiskFreeSpaceExW fails (ERROR_NOT_READY)
    // The ANSI code page (CP_ACP): 1252, or 936 as a double-byte one.
    UINT ansiCodePage = 1252;
    // USB printers plugged in whenever a program selects the machine
    // (machine.ini: UsbPrinter=usb id|serial|port number|printer hardware id|1284 id).
    std::vector<UsbPrinterSetting> usbPrinters;
    // The machine's clock is virtual (machine.ini: VirtualClock=1): one count
    // of milliseconds in <root>/clock, shared by every process that selects
    // the machine, that moves only as winsim::Clock_SetVirtual's does (Sleep,
    // a timed-out wait, an idle message pump, Clock_Advance).  It starts at
    // 1000000 when the machine is made; saving the setting applies it to this
    // process too, and a program's first Sleep or tick count takes it from
    // the machine $QM_MACHINE_ROOT names before anything selects one.
    bool virtualClock = false;
};

// Makes a fresh machine under hostRoot (created if missing; an existing
// machine there is wiped first) with the default settings, the standard
// folders and an empty registry holding the usual base keys.  Selects it.
// A machine on which programs still run is not replaced.  False with the
// reason, in words and with the path, in *why when it cannot.
WINAPI_EXPORT bool Machine_Create(const std::string& hostRoot, const MachineSettings& settings = MachineSettings(),
                                  std::string* why = nullptr);
// Selects an existing machine for this process.
WINAPI_EXPORT bool Machine_Use(const std::string& hostRoot);
// The selected root.  When none was selected, the machine at
// $QM_MACHINE_ROOT is used; with no machine there (or no variable) the call
// stops the program with a message saying how to choose one: no machine is
// ever made behind the program's back.
WINAPI_EXPORT const std::string& Machine_Root();
// Whether a machine is selected (or $QM_MACHINE_ROOT names one).
WINAPI_EXPORT bool Machine_Selected();

// A lock shared by every process using the machine (a lock file under the
// root, held with flock): the spooler's job counter, the registry's
// read-change-write and driver installation take one each.  A lock whose
// file cannot be opened or locked is not held: the constructor says so on
// the error stream and sets the last error (also Error()), and the caller
// fails its step instead of running unlocked.
class WINAPI_EXPORT MachineLock {
public:
    explicit MachineLock(const char* name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    DWORD Error() const { return error_; }

private:
    int fd_ = -1;
    DWORD error_ = 0;
};
// Copies the stand-in's system program (build/platform/winsim-system)
// into the machine's System32 as rundll32.exe, cmd.exe and timeout.exe, each
// through a new file renamed over the old; false with the system's reason in
// *why when a copy fails (its new file removed).
WINAPI_EXPORT bool Machine_PlaceSystemPrograms(const std::string& hostProgram, std::string* why = nullptr);
WINAPI_EXPORT MachineSettings& Machine_Settings();
WINAPI_EXPORT bool Machine_SaveSettings();

// Maps a Windows path ("C:\x\y", "c:/x/y", relative to the current folder,
// "\\?\C:\x") to its host path.  Each existing component is matched without
// regard to case and keeps its on-disk name; missing components are kept as
// given.  "." and ".." are folded and can never climb above the drive.  On
// failure returns false and sets *err to the error Windows would give
// (ERROR_INVALID_NAME, ERROR_PATH_NOT_FOUND, ERROR_BAD_PATHNAME).
WINAPI_EXPORT bool MapPath(const WCHAR* winPath, std::string& hostPath, DWORD* err);
WINAPI_EXPORT bool MapPath(const std::u16string& winPath, std::string& hostPath, DWORD* err);
// The reverse: a host path below the root to its Windows form ("" if outside).
WINAPI_EXPORT std::u16string HostToWinPath(const std::string& hostPath);
// Normalises a Windows path to "C:\a\b" form (absolute, backslashes, no dots).
WINAPI_EXPORT bool NormalizeWinPath(const std::u16string& in, std::u16string& out);

// Known folders of the machine, in Windows form without a trailing backslash.
WINAPI_EXPORT std::u16string KnownFolder_Windows();
WINAPI_EXPORT std::u16string KnownFolder_System();
WINAPI_EXPORT std::u16string KnownFolder_ProgramFiles();
WINAPI_EXPORT std::u16string KnownFolder_ProgramFilesX86();
WINAPI_EXPORT std::u16string KnownFolder_UserProfile();
WINAPI_EXPORT std::u16string KnownFolder_AppData();
WINAPI_EXPORT std::u16string KnownFolder_LocalAppData();
WINAPI_EXPORT std::u16string KnownFolder_Temp();
WINAPI_EXPORT std::u16string KnownFolder_Public();
WINAPI_EXPORT std::u16string KnownFolder_ProgramData();
WINAPI_EXPORT std::u16string KnownFolder_Documents();
WINAPI_EXPORT std::u16string KnownFolder_DriverDir();  // C:\Windows\System32\spool\drivers\x64\3
// The all-users Start menu's Programs folder (the "Common Programs" shell folder).
WINAPI_EXPORT std::u16string KnownFolder_CommonPrograms();

}  // namespace winsim

// ---- In detail ----
// `machine/` — the machine root: settings, Windows path mapping (case-insensitive lookup that keeps
// on-disk names, `..` never climbs out of a drive, nothing outside the root is touched), known
// folders.
//
// Processes share a machine through its files. `MachineLock` (a lock file under the root held with
// `flock`) makes a read-change-write step atomic among them: the registry takes one around every
// change (re-read, change, save), the spooler around its job counter (each job file is also created
// exclusively, so no two jobs share an id and none is overwritten), and driver installation around
// the whole install. A call that needs a machine before one is chosen (by `Machine_Create`,
// `Machine_Use` or `$QM_MACHINE_ROOT`) stops the program with a message: nothing is made in the
// current folder.
