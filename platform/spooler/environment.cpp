// The machine's print environment and the print-processor folder.
#include <cstring>

#include "../base/text.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"
#include "internal.h"
#include "spooler.h"
#include "xcv.h"
#include "../setupapi/driverstore.h"

namespace winsim {

// The environment follows the machine's bitness setting.
std::u16string Spooler_Environment() { return Machine_Settings().is64Bit ? u"Windows x64" : u"Windows NT x86"; }

// Only the x86 name (any case) maps to W32X86; every other text, an unknown one included, gives
// x64, so callers check the name first as Spooler_AnswerFolder does.
std::u16string Spooler_EnvironmentFolder(const std::u16string& env) {
    return EqualsNoCase(env, u"Windows NT x86") ? u"W32X86" : u"x64";
}

BOOL Spooler_AnswerFolder(const WCHAR* env, const char16_t* folder, LPBYTE buf, DWORD cb, LPDWORD needed) {
    // A null or empty environment means the machine's own.
    const std::u16string e = env && *env ? std::u16string(env) : Spooler_Environment();
    if (!EqualsNoCase(e, u"Windows x64") && !EqualsNoCase(e, u"Windows NT x86")) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    const std::u16string dir =
        KnownFolder_System() + u"\\spool\\" + folder + u"\\" + Spooler_EnvironmentFolder(e);
    // The size counts UTF-16 bytes with the terminator: a folder of 40 characters needs 82 bytes.
    const DWORD size = static_cast<DWORD>((dir.size() + 1) * 2);
    if (needed) *needed = size;
    // needed is set before this check, so a caller can ask with no buffer, learn the size, and
    // call again.
    if (!buf || cb < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buf, dir.c_str(), size);
    return TRUE;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL GetPrintProcessorDirectoryW(LPWSTR, LPWSTR env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
    if (!Spooler_Serving()) return FALSE;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    return Spooler_AnswerFolder(env, u"prtprocs", buf, cb, needed);
}

HRESULT InstallPrinterDriverFromPackageW(LPCWSTR, LPCWSTR infPath, LPCWSTR driverName, LPCWSTR env, DWORD) {
    if (!Spooler_Serving()) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    if (!infPath || !*infPath || !driverName || !*driverName) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    // Installing needs both an administrator account and administrator rights enabled for the
    // process.
    if (!Machine_Settings().isAdmin || !Machine_Settings().adminEnabled) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    const DWORD error = DriverStore_InstallPrinterDriver(infPath, driverName, env && *env ? std::u16string(env) : Spooler_Environment());
    if (!error) return S_OK;
    // A code with any of its top three bits set already has the HRESULT shape and passes through
    // unchanged; a plain Win32 code is wrapped, so 5 becomes 0x80070005.
    return error & 0xE0000000 ? static_cast<HRESULT>(error) : HRESULT_FROM_WIN32(error);
}

}  // extern "C"

namespace {
// "Winspool.drv" is loaded in every process that prints.
struct WinspoolRegistrar {
    // Runs during static initialization: winspool.drv becomes a built-in module exporting this
    // function, and is marked resident.
    WinspoolRegistrar() {
        Module_RegisterBuiltin(u"winspool.drv", {{"InstallPrinterDriverFromPackageW",
                                                  reinterpret_cast<FARPROC>(&InstallPrinterDriverFromPackageW)}});
        Module_SetResident(u"winspool.drv");
    }
} g_winspoolRegistrar;
}  // namespace
