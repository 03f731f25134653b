#include "Install/SelectPages.h"

BOOL CDlg_InstallForAll::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND combo = ::GetDlgItem(m_hWnd, IDC_MODEL_COMBO);
    for (const ModelRecord& m : m_pFrame->m_vecModels)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m.szModel));
    return TRUE;
}

void CDlg_InstallForAll::SelectModel(const WCHAR* model) {
    if (!model) return;
    HWND combo = ::GetDlgItem(m_hWnd, IDC_MODEL_COMBO);
    LRESULT index = ::SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(model));
    m_nModelIndex = static_cast<int>(index);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    UpdateConnectionOptions();
}
