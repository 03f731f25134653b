// The uninstall wizard: a modal frame run from the installed uninstaller
// copy.  It shows three pages in turn (start, progress, finished), holds what
// they and the removal share, loads its own language and bitmap libraries,
// and after a full removal deletes the program through a batch file that
// runs once the process has ended.
//
// The uninstall wizard (`Install/wizard/UninstallFrame`, `UninstallPages`, `UninstallDoing`,
// `SelfDelete`, `RemovalSteps`): `CDlg_UnistallMainManage` (template 141) takes the first
// configured uninstall language library that lies beside the program, shows the start page (135:
// the queues whose driver name begins with a configured model name, each once, newest first; Delete
// one, Delete all, Exit; refusals while a chosen or listed queue prints or the scan software runs,
// whose mutex is only opened), the progress page (136: a worker thread runs the full removal or the
// removal of one queue and posts its milestones, `WM_UNINSTALL_NOTIFY`) and the finished page
// (137). One queue goes through `rundll32.exe printui.dll,PrintUIEntry /dl /n "QUEUE"` (the command
// line at full length; a name with a quote or control character skips it) and then the spooler's
// own `DeletePrinter`. The full removal's first phase, `RemoveDriversAndFiles`
// (`Install/removal/RemovalDevices`), ends the package's programs, deletes the queues whose driver
// is a model's, its queue driver's or its fax driver's name (printui first for a queue on a WSD
// port) and then that driver (the spooler keeps it while another queue uses it), uninstalls the USB
// devices of the configured USB ids with their children from Windows 8 on, takes the driver-store
// packages out on every system but XP, Server 2003, Vista and Server 2008 (R2)
// (`Install/removal/RemovalPackages`: all printer packages but the web server's, the fax package,
// each scanner package once; a package whose stored path cannot be had is left alone), and for a
// multifunction model removes the scanner's and the printers' USB devices through the class
// installer and the scan application's links around a stopped imaging service; the file, folder and
// registry steps (`Install/removal/RemovalFiles`, `RemovalKeys`) follow, then the printer-class
// devices are marked for reinstall. The INF copies Windows made of the printer, fax and scanner
// INFs are recognised by the maker's model list each of the package's INFs carries (the section
// `/SERTUP_INFO/manufacturer/Print_INF` names, "Kelmorra": a model name and its line), read as
// Windows reads profile strings, surrounding quotes dropped, so the configured lines are written
// without quotes; the printer INF lists the UI plug-in's language libraries among the driver's
// files, so they come and go with the driver. Device texts (USB ids, device flags, scanner ids) are
// used only when specific (enumerator, backslash, device part, no wildcard), because device lists
// made with `DIGCF_ALLCLASSES` are narrowed by nothing else. The round trips
// (`tests/setup/round_trip_test.cpp`) install from the whole package on a machine with other
// makers' queues, drivers, devices, INF copies, folders and keys, remove with the installed
// uninstaller's sequence, and compare the listings before and after with the reviewed leftovers
// under `tests/setup/golden/round-trip-*.txt`. After a full removal Finish frees the language
// library (the restart question's texts were copied before), removes the uninstaller's folder
// through `FolderRemoval` with System32 as the base, and the frame's close writes a batch file
// under a fresh name, created exclusively in the temporary folder, started only when written whole,
// that tries 30 times a second apart to delete the program, then deletes itself; a path the ANSI
// code page cannot hold gets no batch.
#pragma once

#include <string>
#include <vector>

#include "Install/removal/SelfDelete.h"
#include "Install/wizard/InstallFrame.h"
#include "Install/discovery/UsbDetect.h"
#include "Install/wizard/UninstallNav.h"

class CDlg_Unistall;
class CDlg_UinstallDoing;
class Cdlg_UnistallComplete;

class CDlg_UnistallMainManage : public UninstallNav {
public:
    explicit CDlg_UnistallMainManage(CWnd* pParent);
    ~CDlg_UnistallMainManage() override;

    // The shared key filter of the wizard's pages.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void ShowPageInHost(CWnd* page) { ShowPageInHostWindow(m_hWnd, page ? page->GetSafeHwnd() : nullptr); }
    void ShowUninstallProgressPage() override;
    void ShowUninstallCompletePage() override;
    // Administrator, NT platform and (32-bit build) bitness; 1 when the wizard
    // may run, else 0 after the reason was shown.
    int CheckRunPrerequisites();
    void LoadModelList();
    // 1 when a language library beside the program was loaded.
    int LoadUninstallLanguageDll();
    int LoadBitmapDll();
    void RemoveLeftoverFolders() override;

    HICON m_hIcon = nullptr;
    Cdlg_UnistallComplete* m_pCompleteDlg = nullptr;
    CDlg_UinstallDoing* m_pDoingDlg = nullptr;
    CDlg_Unistall* m_pUninstallDlg = nullptr;
    // The pages' shared state is in UninstallNav.

protected:
    BOOL OnInitDialog() override;
    void OnClose();
    void OnPaint() { PaintFrame(this, m_hIcon); }
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
    DECLARE_MESSAGE_MAP()

private:
    void ShowStartPage();
};
