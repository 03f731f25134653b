#include "Install/engine/FlashControl.h"

#include <vector>

#include "Install/common/BuildVariant.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallPaths.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/SetupText.h"

namespace {

constexpr size_t kPathChars = 260;

std::u16string ClassKey() { return std::u16string(u"Software\\Classes\\CLSID\\") + kFlashClassId; }

// The default value of the control's InprocServer32 key; false when the keys
// or a text value within kPathChars cannot be read.
bool ReadRegisteredPath(std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClassKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (ClassKey() + u"\\InprocServer32").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    WCHAR text[kPathChars + 1] = {};
    DWORD type = 0, size = kPathChars * sizeof(WCHAR);
    const LONG result = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    text[size / sizeof(WCHAR)] = 0;  // the value need not carry its terminator
    path = text;
    return true;
}

// The leading decimal number of a version text ("10,0,45,2", "11.2.202.228").
int MajorVersion(const WCHAR* text, UINT chars) {
    int major = 0;
    for (UINT i = 0; i < chars && text[i] >= u'0' && text[i] <= u'9' && major < 100000; ++i)
        major = major * 10 + (text[i] - u'0');
    return major;
}

}  // namespace

int IsFlashControlRegistered() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClassKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegCloseKey(key);
    return 1;
}

int CheckFlashControlVersion(std::u16string& path) {
    std::u16string registered;
    if (!ReadRegisteredPath(registered)) {
        path.clear();
        return 3;
    }
    if (!PathFileExistsW(registered.c_str())) {
        path = registered;
        return 3;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(registered.c_str(), &handle);
    if (size == 0) return 2;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(registered.c_str(), handle, size, block.data())) return 2;
    int major = 0;
    LPVOID value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const WORD* pair = static_cast<const WORD*>(value);
        WCHAR query[64];
        swprintf16(query, 64, u"\\StringFileInfo\\%04x%04x\\ProductVersion", pair[0], pair[1]);
        if (VerQueryValueW(block.data(), query, &value, &length))
            major = MajorVersion(static_cast<const WCHAR*>(value), length);
    }
    if (major >= 9) return 0;
    path = registered;
    return 3;
}

void InstallFlashControl(const InstallContext& page) {
    WCHAR text[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/DLL_NORMAL/source_dll", u"Flash", text, 1024);
    if (!text[0]) return;
    const std::u16string file = ReplaceSystemBit(text);
    std::u16string programFolder;
    if (!GetOwnProgramFolder(programFolder)) return;
    WCHAR system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);

    std::u16string registered;
    if (IsFlashControlRegistered() && CheckFlashControlVersion(registered) == 0) return;

    std::u16string source, found, destination;
    if (!JoinConfigPath(programFolder, file, source, 1024)) return;
    destination = std::u16string(system) + u"\\";
    if (FindSourceFile(source, found)) destination += found;
    // An outdated control is replaced where the machine registers it.
    if (!registered.empty()) destination = registered;

    // Copied as the install's other files are: claimed in the install
    // record before it is made (when it is not there), so that the removal
    // takes it; a failed copy is the install's failure.
    if (!CopyInstallFileRestartable(source, destination)) {
        WCHAR message[1024] = {}, title[1024] = {};
        LoadResString(182, message);
        LoadResString(156, title);
        MessageBoxW(page.hwnd, message, title, MessageBoxTypeFor(MB_OK, page.language.c_str()));
        return;
    }
    // The file written is the file registered; a registration that fails
    // fails the install too.
    if (!SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL)) {
        InstallFailure_Note(u"set the attributes of " + destination, GetLastError());
        return;
    }
    HMODULE module = LoadLibraryW(destination.c_str());
    if (!module) {
        InstallFailure_Note(u"load the browser control " + destination, GetLastError());
        return;
    }
    typedef HRESULT(WINAPI * RegisterFn)();
    auto reg = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllRegisterServer"));
    if (!reg) {
        InstallFailure_Note(u"find DllRegisterServer in " + destination, GetLastError());
        FreeLibrary(module);
        return;
    }
    // A registered control stays loaded for the rest of the run.
    const HRESULT result = reg();
    if (result < 0) {
        // The HRESULT of a Win32 error carries it in its low word.
        const DWORD code = static_cast<DWORD>(result);
        InstallFailure_Note(u"register the browser control " + destination,
                            (code & 0xFFFF0000u) == 0x80070000u ? (code & 0xFFFFu) : ERROR_GEN_FAILURE);
        FreeLibrary(module);
    }
}
