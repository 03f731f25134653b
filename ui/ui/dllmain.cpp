// Module entry of the UI plug-in.
#include "pagehelp.h"
#include "lang.h"
#include "fontsubst.h"
#include "watermarkdlg.h"

HINSTANCE g_hModule = nullptr;
HMODULE g_hLangLib = nullptr;
HANDLE g_hActCtx = nullptr;
bool g_bActCtxCreated = false;

DRVEXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_hModule = hModule;
    } else if (dwReason == DLL_PROCESS_DETACH) {
        Ctl_ReleaseWarningIcon();
        // The process-wide lists the dialogs keep between openings go with
        // the module.
        FontSubst_Free(&g_fontSubstList);
        Fonts_FreeProcessFamilies();
        if (g_bActCtxCreated) {
            ReleaseActCtx(g_hActCtx);
            g_hActCtx = nullptr;
            g_bActCtxCreated = false;
        }
        if (g_hLangLib) {
            FreeLibrary(g_hLangLib);
            g_hLangLib = nullptr;
        }
    }
    return TRUE;
}

DRVEXPORT HRESULT DllCanUnloadNow(void) { return S_OK; }
