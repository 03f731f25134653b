#include "afxwin.h"

#include <atomic>

namespace {
std::atomic<HINSTANCE> g_resource{nullptr};
CWinApp* g_app = nullptr;
}  // namespace

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleW(nullptr); }
HINSTANCE AfxGetResourceHandle() {
    HINSTANCE h = g_resource.load();
    return h ? h : AfxGetInstanceHandle();
}
void AfxSetResourceHandle(HINSTANCE h) { g_resource.store(h); }

int AfxLoadString(UINT id, LPWSTR buf, UINT cap) {
    if (!buf || cap == 0) return 0;
    for (HINSTANCE h : {AfxGetResourceHandle(), AfxGetInstanceHandle()}) {
        const WCHAR* text = nullptr;
        int n = LoadStringW(h, id, reinterpret_cast<LPWSTR>(&text), 0);
        if (n > 0 && text) {
            int k = n < static_cast<int>(cap) ? n : static_cast<int>(cap) - 1;
            for (int i = 0; i < k; ++i) buf[i] = text[i];
            buf[k] = 0;
            return k;
        }
    }
    return 0;
}

BOOL AfxRegisterClass(WNDCLASSW* wc) {
    WNDCLASSW existing;
    if (GetClassInfoW(wc->hInstance, wc->lpszClassName, &existing)) return TRUE;
    return RegisterClassW(wc) != 0;
}

CWnd::~CWnd() = default;

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    BOOL ok = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return ok;
}

CDialog::CDialog(UINT id, CWnd* parent) : m_nIDTemplate(id), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
    INT_PTR r = DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr,
                                &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return r;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CDialog* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lp);
        SetWindowLongPtrW(h, DWLP_USER, lp);
        self->m_hWnd = h;
        return self->OnInitDialog();
    }
    self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(h, DWLP_USER));
    if (!self) return FALSE;
    INT_PTR result = 0;
    if (self->OnMessage(msg, wp, lp, &result)) return result;
    if (msg == WM_COMMAND && HIWORD(wp) == 0) {
        if (LOWORD(wp) == IDOK) {
            self->OnOK();
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            self->OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

CWinApp::CWinApp(LPCWSTR name) {
    if (name) m_strAppName = name;
    g_app = this;
}
CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->ExitInstance();
}
