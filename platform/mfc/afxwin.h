// A small MFC-like application framework of our own over the window layer:
// the application object and its entry, windows, modal dialogs, and the
// framework's resource module with its string lookup.
#pragma once

#include <string>

#include "../base/wintypes.h"
#include "../kernel/kernel.h"
#include "../resources/resources.h"
#include "../windows/user.h"

class CWnd;

// The program's module, and the module the framework looks resources up in
// first (the program until a library is made current).
WINAPI_EXPORT HINSTANCE AfxGetInstanceHandle();
WINAPI_EXPORT HINSTANCE AfxGetResourceHandle();
WINAPI_EXPORT void AfxSetResourceHandle(HINSTANCE hInstResource);
// A string by number: the current resource module first, then the program.
// Returns its length, or 0 (buffer untouched) when no module holds it.
WINAPI_EXPORT int AfxLoadString(UINT nID, LPWSTR lpszBuf, UINT nMaxBuf);
WINAPI_EXPORT BOOL AfxRegisterClass(WNDCLASSW* lpWndClass);

class WINAPI_EXPORT CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL DestroyWindow();

    HWND m_hWnd = nullptr;
};

class WINAPI_EXPORT CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Runs the dialog modally from the current resource module's template.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Any other message; return true when handled (result in *result).
    virtual bool OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);
};

class WINAPI_EXPORT CWinApp {
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // The process exit code.
    virtual int ExitInstance() { return 0; }

    CWnd* m_pMainWnd = nullptr;
    std::u16string m_strAppName;
};

WINAPI_EXPORT CWinApp* AfxGetApp();
// The framework's entry: InitInstance; when it returns FALSE the program ends
// with ExitInstance's code (there is no application message loop here).
WINAPI_EXPORT int AfxWinMain();
