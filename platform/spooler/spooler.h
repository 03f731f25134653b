// The print spooler of the simulated machine.  Queues, drivers, ports and
// print processors are kept in the machine's registry where Windows keeps
// them (HKLM\SYSTEM\CurrentControlSet\Control\Print\...); each job's bytes go
// to <root>/spool/<id>.job with a small <id>.info beside it.
#pragma once

#include <string>
#include <vector>

#include "../base/devmode.h"
#include "../base/winerror.h"
#include "../base/wintypes.h"
#include "../machine/machine.h"

typedef struct _PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W;

typedef struct _PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    LPDEVMODEW pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PVOID pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;
static_assert(sizeof(PRINTER_INFO_2W) == 136);

typedef struct _PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;
static_assert(sizeof(PRINTER_INFO_4W) == 24);

typedef struct _DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;
static_assert(sizeof(DRIVER_INFO_2W) == 48);

typedef struct _DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;  // MULTI_SZ
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;
static_assert(sizeof(DRIVER_INFO_3W) == 80);

typedef struct _JOB_INFO_2W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pNotifyName;
    LPWSTR pDatatype;
    LPWSTR pPrintProcessor;
    LPWSTR pParameters;
    LPWSTR pDriverName;
    LPDEVMODEW pDevMode;
    LPWSTR pStatus;
    PVOID pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    SYSTEMTIME Submitted;
    DWORD Time;
    DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;
static_assert(sizeof(JOB_INFO_2W) == 160);
#define JOB_STATUS_PRINTING 0x00000010

typedef DWORD ACCESS_MASK;
typedef struct _PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    LPDEVMODEW pDevMode;
    ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_NAME 0x00000008

#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS 0x000F000C
#define SERVER_ALL_ACCESS 0x000F0003
#define READ_CONTROL 0x00020000

#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040

#define PRINTER_CONTROL_PAUSE 1
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3

extern "C" {
WINAPI_EXPORT BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
WINAPI_EXPORT BOOL ClosePrinter(HANDLE hPrinter);
// Levels 2 and 4.  With too small a buffer: FALSE, ERROR_INSUFFICIENT_BUFFER
// and *pcbNeeded set; strings and the DEVMODE follow the record in pPrinter.
WINAPI_EXPORT BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 2: port, driver, print processor, comment, location, data type,
// attributes and the default DEVMODE.
WINAPI_EXPORT BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
WINAPI_EXPORT BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                     DWORD cbBuf, LPDWORD pcbNeeded);
WINAPI_EXPORT BOOL GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                              DWORD cbBuf, LPDWORD pcbNeeded);
WINAPI_EXPORT DWORD GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                    LPDWORD pcbNeeded);
WINAPI_EXPORT DWORD SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
WINAPI_EXPORT DWORD DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
// Local queues at levels 1, 2 and 4.
WINAPI_EXPORT BOOL EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                 LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 2: the queue's jobs still printing, from FirstJob on, at most NoJobs
// of them; strings follow the records.  A queue without jobs gives TRUE and
// a size of 0.
WINAPI_EXPORT BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                             LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 2: needs a known driver, port and print processor.
WINAPI_EXPORT HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
WINAPI_EXPORT BOOL DeletePrinter(HANDLE hPrinter);
// Levels 2 and 3; the files are taken from the driver folder by name.
WINAPI_EXPORT BOOL AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
WINAPI_EXPORT BOOL DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);
WINAPI_EXPORT BOOL AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
WINAPI_EXPORT BOOL AddPrintProcessorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pPathName,
                                      LPWSTR pPrintProcessorName);
WINAPI_EXPORT BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
WINAPI_EXPORT BOOL SetDefaultPrinterW(LPCWSTR pszPrinter);

WINAPI_EXPORT DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
WINAPI_EXPORT BOOL StartPagePrinter(HANDLE hPrinter);
WINAPI_EXPORT BOOL EndPagePrinter(HANDLE hPrinter);
WINAPI_EXPORT BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
WINAPI_EXPORT BOOL EndDocPrinter(HANDLE hPrinter);
WINAPI_EXPORT BOOL AbortPrinter(HANDLE hPrinter);
}

namespace winsim {

WINAPI_EXPORT extern const WCHAR kPrintEnvironment[];  // u"Windows x64"

struct SpoolJob {
    DWORD id = 0;
    std::u16string printer;
    std::u16string document;
    std::string status;   // "printing", "printed", "aborted" (also a job whose writing process has gone)
    unsigned long long bytes = 0;
    std::string hostFile;  // the job's bytes
};
WINAPI_EXPORT std::vector<SpoolJob> Spooler_Jobs();
WINAPI_EXPORT bool Spooler_JobBytes(DWORD jobId, std::string& bytes);
// Takes a job off the spooler: its record and its bytes are deleted.  A
// process still writing it gets ERROR_PRINT_CANCELLED from its next
// WritePrinter and from EndDocPrinter.  False when there was no such job, or
// when the spooler's records lock could not be taken (the last error says
// why; nothing was deleted).
WINAPI_EXPORT bool Spooler_DeleteJob(DWORD jobId);
// A job's record: there, gone (the job was taken off the spooler), or there
// but unreadable (the last error says why).
enum class SpoolJobRecord { kPresent, kGone, kUnreadable };
WINAPI_EXPORT SpoolJobRecord Spooler_JobRecord(DWORD jobId);
// The spooler's records lock, under which a job's record is deleted (a
// cancel) or written: a program that hands a job on only while it is still
// on the spooler checks its record and hands it on under this lock, so that
// no cancel lands between the two.  Held() false when it could not be taken
// (the last error says why).
class WINAPI_EXPORT SpoolerRecordsLock {
public:
    SpoolerRecordsLock();
    bool Held() const { return lock_.Held(); }

private:
    MachineLock lock_;
};

// WritePrinter failure injection for the next job(s): once `afterBytes`
// bytes of a job have been accepted, a write that would pass that point
// either fails (FALSE, `error`) or, with shortWrite, accepts only up to the
// point and returns TRUE with the short count.  Cleared by Spooler_ClearInjection.
WINAPI_EXPORT void Spooler_InjectWriteFailure(unsigned long long afterBytes, bool shortWrite,
                                              DWORD error = ERROR_WRITE_FAULT);
WINAPI_EXPORT void Spooler_ClearInjection();
// For tests: called with a job writer's process id after its /proc entry is
// opened and before it is read, when the spooler tells whether the writer
// still lives (a test ends the process there); nullptr for none.
WINAPI_EXPORT void Spooler_SetWriterProbeHook(void (*hook)(long pid));
// Open printer handles (tests check that every handle was closed).
WINAPI_EXPORT size_t Spooler_OpenHandleCount();

}  // namespace winsim

// ---- In detail ----
// `spooler/` — queues, drivers, ports and print processors kept in the registry where Windows keeps
// them; printer data; jobs written to `<root>/spool/<id>.job` with injectable `WritePrinter`
// failures.
//
// `spooler/` monitors and install calls — `AddMonitorW` (the file must be in the system folder;
// 3006 for a name already there), `EnumPortsW` level 2 naming each port's monitor by its file
// (localspl.dll, TCPMON.DLL, USBMON.DLL, WSDMON.DLL, an added monitor's file), configuration
// channels (`OpenPrinterW` on ",XcvMonitor <monitor>", `XcvDataW`): the Standard TCP/IP Port
// monitor adds and deletes ports from `PORT_DATA_1`/`DELETE_PORT_DATA_1` (183 for an existing port,
// `ERROR_BUSY` for one a queue uses; its settings kept under the monitor's port key), any added
// monitor keeps the "AddPort", "ConfigurePort" and "SetConfigExData" payloads with its port; every
// command is recorded with its bytes (`Spooler_XcvCalls`) and can be made to fail. The environment
// follows the machine's bitness ("Windows x64" or "Windows NT x86", folders x64 or W32X86);
// `AddPrintProcessorW` wants its file in the print-processor folder; `AddPrinterDriverW` copies the
// driver, data, configuration, help and dependent files from where the record names them into the
// version folder; `SetDefaultPrinterW("")` keeps an existing default or picks the first queue;
// `InstallPrinterDriverFromPackageW` is exported by the resident builtin "Winspool.drv"
// (`Module_SetResident`: `GetModuleHandleW` finds it without a load).
