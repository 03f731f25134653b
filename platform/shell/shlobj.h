// COM as far as the shell's link object needs it, the link object itself
// (CLSID_ShellLink with IShellLinkW, IPersistFile and IPersistStream) and the
// item-id-list route to the special folders.
//
// A saved link is a small UTF-8 text of the stand-in's own, the same bytes in
// a file (IPersistFile::Save) and in a stream (IPersistStream::Save):
//
//   [ShellLink]
//   Target=C:\Program Files\Vendor\app.exe
//   Arguments="QM-L740"
//   WorkingDirectory=...
//   Description=...
//   ShowCommand=5
//   IconLocation=...,0
//
// (a '%' and control characters in a value are written as %XX).
#pragma once

#include <cstring>
#include <string>

#include "../base/winerror.h"
#include "../base/wintypes.h"
#include "../files/files.h"
#include "../ole/objidl.h"

inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define STGM_READ 0x00000000L

struct IMalloc : IUnknown {
    virtual void* STDMETHODCALLTYPE Alloc(SIZE_T cb) = 0;
    virtual void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) = 0;
    virtual void STDMETHODCALLTYPE Free(void* pv) = 0;
    virtual SIZE_T STDMETHODCALLTYPE GetSize(void* pv) = 0;
    virtual int STDMETHODCALLTYPE DidAlloc(void* pv) = 0;
    virtual void STDMETHODCALLTYPE HeapMinimize() = 0;
};
typedef IMalloc* LPMALLOC;

struct IPersist : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};

struct IPersistFile : IPersist {
    virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) = 0;
};

struct IPersistStream : IPersist {
    virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(IStream* pStm) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pcbSize) = 0;
};

#pragma pack(push, 1)
typedef struct _SHITEMID {
    USHORT cb;
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
#pragma pack(pop)
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

struct IShellLinkW : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR pszArgs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHotkey(WORD* pwHotkey) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHotkey(WORD wHotkey) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* piShowCmd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int iShowCmd) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resolve(HWND hwnd, DWORD fFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) = 0;
};

extern "C" {
// Per thread: S_OK the first time, S_FALSE when already initialised.
WINAPI_EXPORT HRESULT CoInitialize(LPVOID pvReserved);
WINAPI_EXPORT void CoUninitialize(void);
// Only CLSID_ShellLink is registered; the thread must have initialised COM.
WINAPI_EXPORT HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                       LPVOID* ppv);
WINAPI_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb);
WINAPI_EXPORT void CoTaskMemFree(LPVOID pv);

WINAPI_EXPORT HRESULT SHGetMalloc(IMalloc** ppMalloc);
// The folder's item-id list (free it with the shell's allocator); fails as
// SHGetFolderPathW fails for the folder.
WINAPI_EXPORT HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);
WINAPI_EXPORT BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
}

namespace winsim {

// Failure injection for tests: after `skip` successful calls of the step,
// every later call fails with `hr`.  CoInitialize fails with `hr` too; Save
// counts the saves to a file and to a stream alike.
enum class ShellLinkStep { CoInitialize, Create, QueryPersistFile, Save };
WINAPI_EXPORT void ShellLink_InjectFailure(ShellLinkStep step, HRESULT hr = E_FAIL, unsigned skip = 0);
WINAPI_EXPORT void ShellLink_ClearFailures();

// A saved link read back (false when the file is missing or not a link).
struct ShellLinkData {
    std::u16string target;
    std::u16string arguments;
    std::u16string workingDirectory;
    std::u16string description;
    std::u16string iconPath;
    int iconIndex = 0;
    int showCommand = 1;  // SW_SHOWNORMAL unless set
};
WINAPI_EXPORT bool ShellLink_Read(const std::u16string& winPath, ShellLinkData& out);
// Parses the text of a link file (for tools reading a machine's files).
WINAPI_EXPORT bool ShellLink_Parse(const std::string& text, ShellLinkData& out);
// Link objects alive now (tests check that every object was released).
WINAPI_EXPORT size_t ShellLink_LiveObjects();

}  // namespace winsim

// ---- In detail ----
// `shell/shlobj` — COM as far as shell links need it: `CoInitialize` per thread,
// `CoCreateInstance(CLSID_ShellLink)` with `IShellLinkW`, `IPersistFile`, whose `Save` writes a
// small UTF-8 text file of the stand-in's own (`[ShellLink]`, `Target=`, `Arguments=`, ...) that
// tests read with `ShellLink_Read` and `winsim-machine dump` lists, and `IPersistStream`, whose
// `Save` writes the same bytes to a stream (`Load` reads them back, `GetSizeMax` counts them; a
// null stream is E_POINTER); creation, `QueryInterface` and save failures (file or stream) are
// injectable (`ShellLink_InjectFailure`). `SHGetMalloc`,
// `SHGetSpecialFolderLocation` and `SHGetPathFromIDListW` answer the item-id-list route to the
// special folders. A fresh machine holds HKLM's Explorer "Shell Folders" values ("Common Programs",
// ...).
