// Resources of modules: resource-only libraries (compiled resource scripts,
// see resfile.h), their strings, bitmaps, icons, dialog templates and
// manifests, and the activation contexts made from a manifest.
//
// A library is loaded with LoadLibraryW like any module; the kernel hands a
// file that is not a shared object to the reader registered here.  Modules
// that are shared objects (the plug-ins) carry no resources.
#pragma once

#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)
#define CREATEPROCESS_MANIFEST_RESOURCE_ID MAKEINTRESOURCEW(1)
#define ISOLATIONAWARE_MANIFEST_RESOURCE_ID MAKEINTRESOURCEW(2)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

// System icons (hInstance NULL).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

#define BI_RGB 0
#define BI_BITFIELDS 3

#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

typedef struct tagACTCTXW {
    ULONG cbSize;
    DWORD dwFlags;
    LPCWSTR lpSource;
    USHORT wProcessorArchitecture;
    LANGID wLangId;
    LPCWSTR lpAssemblyDirectory;
    LPCWSTR lpResourceName;
    LPCWSTR lpApplicationName;
    HMODULE hModule;
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;
static_assert(sizeof(ACTCTXW) == 56);
#define ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID 0x001
#define ACTCTX_FLAG_LANGID_VALID 0x002
#define ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID 0x004
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x008
#define ACTCTX_FLAG_SET_PROCESS_DEFAULT 0x010
#define ACTCTX_FLAG_APPLICATION_NAME_VALID 0x020
#define ACTCTX_FLAG_HMODULE_VALID 0x080
#define ERROR_SXS_CANT_GEN_ACTCTX 14001L

extern "C" {
// Names and types are MAKEINTRESOURCEW ids or "#<number>" texts.  Errors:
// ERROR_RESOURCE_DATA_NOT_FOUND (a module without resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND.
WINAPI_EXPORT HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
WINAPI_EXPORT HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
WINAPI_EXPORT HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
WINAPI_EXPORT DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
WINAPI_EXPORT LPVOID LockResource(HGLOBAL hResData);
WINAPI_EXPORT BOOL FreeResource(HGLOBAL hResData);
// Returns the characters copied (the text is cut to cchBufferMax - 1 and
// terminated); 0 for a missing string.  With cchBufferMax 0, *(LPCWSTR*)
// lpBuffer receives a pointer to the text inside the module (not terminated).
// A module that holds a string in several languages (translations beside
// its own strings) gives it in the user's display language, else in one of
// its family, else its own; a string missing from the block of that
// language is taken from the module's other blocks.  (FindResourceW chooses a
// resource's language the same way.)
WINAPI_EXPORT int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
WINAPI_EXPORT HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
WINAPI_EXPORT HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// IMAGE_BITMAP and IMAGE_ICON from a module, or a bitmap from a .bmp file
// (LR_LOADFROMFILE).
WINAPI_EXPORT HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
WINAPI_EXPORT BOOL DestroyIcon(HICON hIcon);

// The manifest comes from a module's RT_MANIFEST resource (hModule or the
// module file lpSource; resource 2 unless lpResourceName is given).
WINAPI_EXPORT HANDLE CreateActCtxW(PCACTCTXW pActCtx);
WINAPI_EXPORT void ReleaseActCtx(HANDLE hActCtx);
WINAPI_EXPORT BOOL ActivateActCtx(HANDLE hActCtx, ULONG_PTR* lpCookie);
WINAPI_EXPORT BOOL DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie);
}

namespace winsim {

// Pictures made from resources or .bmp files (HBITMAP and HICON handles of
// this component): pixels are 0x00RRGGBB, top row first.  An icon's mask
// marks its transparent pixels.
struct ImageObject {
    bool isIcon = false;
    LONG width = 0;
    LONG height = 0;
    WORD bitsPerPixel = 0;  // of the source picture
    std::vector<DWORD> pixels;
    std::vector<BYTE> transparent;  // icons: 1 where the mask is set
    WORD resourceId = 0;            // 0 when loaded from a file
    int requestedCx = 0, requestedCy = 0;  // as asked of LoadImageW
};
// NULL when h is not such a picture.  The GDI stand-in's object calls
// (GetObjectW, SelectObject, DeleteObject) use these for HBITMAPs made here.
WINAPI_EXPORT const ImageObject* Image_FromHandle(const void* h);
WINAPI_EXPORT bool Image_Delete(const void* h);
WINAPI_EXPORT size_t Image_LiveCount();
WINAPI_EXPORT size_t ActCtx_LiveCount();
// The manifest text of an activation context ("" when unknown).
WINAPI_EXPORT std::string ActCtx_Manifest(HANDLE h);

// Reads a compiled resource library file (used by the module loader).
// NULL when the file is not a well-formed library.
WINAPI_EXPORT void* Resources_LoadFile(const std::string& hostPath);
WINAPI_EXPORT void Resources_Free(void* library);
// The bytes of one resource of a module file that is not loaded (a resource
// library or a program or module carrying its resources at its end); 0, or
// ERROR_RESOURCE_DATA_NOT_FOUND for a file without resources,
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
WINAPI_EXPORT DWORD Resources_ReadFromFile(const std::string& hostPath, WORD type, WORD id, std::vector<BYTE>& data);

}  // namespace winsim

// ---- In detail ----
// `resources/` — resource-only libraries: `FindResourceW`, `LoadResource`, `LoadStringW`,
// `LoadBitmapW`, `LoadIconW`, `LoadImageW`, activation contexts from a library's manifest.
// Libraries are compiled at build time from human-editable resource scripts by `tools/rescomp`
// (`qm_resource_library` in `tools/QmResources.cmake`); the UI plug-in's language libraries come
// from `ui/ui/lang/<Language>.rcs`.
//
// Programs carry their resources: the build appends the compiled resource library to the program
// file (`qm-rescomp --append`), and the resource calls on the program's own module read it from the
// running program's file, so every copy keeps them. A dialog template may name a window class (a
// copy of "#32770"). Headless runs: `QM_UI_SNAPSHOT_DIR` receives a PNG of each unscripted modal
// dialog, `QM_UI_HOLD_MS` and `QM_UI_RELEASE_FILE` keep it open. `QM_UI_SCRIPT` names a UI script
// that the modal windows play as they open (`platform/windows/runner.cpp`: click, type, select,
// key, wait, minimize, restore, snapshot, close, and message-box answers the kernel takes in
// order); `scripts/setup-run.sh --script` is its runner.
