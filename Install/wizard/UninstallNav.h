// The uninstall wizard's frame as its pages see it: the page templates, the
// wizard's state, what the pages and the removal share with the frame and
// the calls that take the wizard on.  The frame (CDlg_UnistallMainManage,
// UninstallFrame.h) implements it and creates the pages; the pages include
// only this header, so they never reach the frame's own file.
#pragma once

#include <string>
#include <vector>

#include "Install/discovery/UsbDetect.h"
#include "platform/mfc/afxwin.h"

#define IDD_UNINSTALL_START 135
#define IDD_UNINSTALL_DOING 136
#define IDD_UNINSTALL_COMPLETE 137

enum UninstallState { UNINSTALL_STATE_START = 0, UNINSTALL_STATE_RUNNING = 1, UNINSTALL_STATE_DONE = 2 };

class UninstallNav : public CDialog {
public:
    // Greys Close, creates the progress page on first use and shows it.
    virtual void ShowUninstallProgressPage() = 0;
    // Enables Close, creates the finished page on first use and shows it.
    virtual void ShowUninstallCompletePage() = 0;
    // Frees the language library and removes the uninstaller's folder below
    // the system folder with the parents that became empty, as far as the
    // install record the removal read at its start makes them the product's
    // (the record itself goes with them, last).
    virtual void RemoveLeftoverFolders() = 0;

    std::vector<ModelRecord> m_vecModels;
    int m_bUseBitmapDll = 0;
    WCHAR m_szLanguage[256] = {};
    int m_nState = UNINSTALL_STATE_START;
    int m_bDeleteSelf = 0;
    HMODULE m_hLangDll = nullptr;
    HMODULE m_hBitmapDll = nullptr;
    int m_bRemoveAll = 1;
    // The removal's result: 1 done, 0 refused or failed, 2 ran but left
    // something of the product (the uninstaller, its configuration and
    // record and the uninstall entry stay, except for 1).
    int m_nRemovalResult = 1;
    // Why something stays, for the finished page of result 2 (a string of
    // the language library, filled in).
    std::u16string m_strStaysReason;
    // The self-delete batch Finish wrote, started when the wizard closes.
    std::u16string m_strBatch;
    std::u16string m_strPrinterName;
    int m_nDriverUsers = 0;
    std::u16string m_strDriverName;

protected:
    UninstallNav(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
};
