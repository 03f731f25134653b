#include "Install/engine/PostInstall.h"

#include <vector>

#include "Install/engine/InstallFiles.h"
#include "Install/engine/RegistryEntries.h"
#include "Install/common/SetupConfig.h"
#include "Install/common/Trace.h"

namespace {

constexpr size_t kValueChars = 260;

std::u16string Text(const WCHAR* path) {
    WCHAR text[kValueChars] = {};
    return GetConfigText(path, text, kValueChars) ? std::u16string(text) : std::u16string();
}

std::u16string Quoted(const std::u16string& path) { return u"\"" + path + u"\""; }

// A bare file name: no folder, drive or parent step.
bool IsPlainFileName(const std::u16string& name) {
    return !name.empty() && name.find_first_of(u"\\/:") == std::u16string::npos && name != u"." && name != u"..";
}

void RegisterPushScanLibrary(const std::u16string& library) {
    WCHAR system[MAX_PATH + 1] = {};
    if (!GetSystemDirectoryW(system, MAX_PATH)) return;
    if (!library.empty() && !IsPlainFileName(library)) {
        Trace(u"push-scan library refused (not a plain file name): " + library);
        return;
    }
    PathAddBackslashW(system);
    const std::u16string path = std::u16string(system) + library;
    if (path.size() >= MAX_PATH) return;
    HMODULE module = LoadLibraryW(path.c_str());
    Trace(u"dll here");
    Trace(path);
    if (!module) return;
    typedef HRESULT(WINAPI * RegisterFn)();
    if (auto reg = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllRegisterServer"))) {
        Trace(u"pPushScanRegister in");
        reg();
    }
    FreeLibrary(module);
}

}  // namespace

void InstallPushScanMonitor(InstallContext& page) {
    const std::u16string monitor = Text(u"/SERTUP_INFO/CreateFolder/pushmonitor");
    const std::u16string valueName = Text(u"/SERTUP_INFO/CreateFolder/monitorkey");
    const std::u16string library = Text(u"/SERTUP_INFO/CreateFolder/apregdll");
    RegisterPushScanLibrary(library);
    if (monitor.empty() || valueName.empty()) return;
    std::u16string path;
    if (!JoinConfigPath(page.programFiles, monitor, path, 1024)) return;
    // Quoted: the path lies below folders whose names hold blanks.
    SetRunValue(valueName.c_str(), Quoted(path).c_str());
    ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_HIDE);
}

void InstallEwsDevice(InstallContext& page) {
    WCHAR hardwareId[kValueChars] = {}, inf[kValueChars] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/EWSHID/EWSHIDINFO", page.model.c_str(), hardwareId, kValueChars);
    GetConfigTextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"EWS", inf, kValueChars);
    if (!hardwareId[0] || !inf[0]) return;
    std::u16string folder, path;
    if (!BuildInstallFolder(page.programFiles, false, folder) || !JoinConfigPath(folder, inf, path, kValueChars)) return;
    if (page.driver.usbPrinterFound) {
        BOOL reboot = FALSE;
        UpdateDriverForPlugAndPlayDevicesW(nullptr, hardwareId, path.c_str(), INSTALLFLAG_FORCE, &reboot);
    }
    std::vector<WCHAR> destination(1024, 0);
    SetupCopyOEMInfW(path.c_str(), nullptr, SPOST_PATH, SP_COPY_NEWER, destination.data(), 1024, nullptr, nullptr);
}

void StartPostInstallPrograms() {
    const std::u16string base = GetWindowsBase();
    if (base.empty()) {
        Trace(u"no Windows base, no start-up programs");
        return;
    }
    std::vector<ConfigEntry> programs;
    GetConfigNodeList(u"/SERTUP_INFO/StartUp/Process", "Param", programs);
    for (const ConfigEntry& entry : programs) {
        const std::u16string param = entry.szAttr;
        std::u16string program;
        if (!JoinConfigPath(base, entry.szText, program, MAX_PATH)) continue;
        // The parameters stand inside quotes in the Run value.
        if (param.find(u'"') != std::u16string::npos) {
            Trace(u"start-up program refused (quote in its parameters): " + program);
            continue;
        }
        ShellExecuteW(nullptr, nullptr, program.c_str(), param.empty() ? nullptr : param.c_str(), nullptr,
                      SW_SHOWNORMAL);
        // Without a name the value would be the Run key's default, which the
        // removal never deletes.
        if (param.empty()) {
            Trace(u"start-up program without parameters, no Run value: " + program);
            continue;
        }
        const std::u16string command = Quoted(program) + u" " + Quoted(param);
        if (command.size() >= MAX_PATH) {
            Trace(u"Run value too long, not written: " + program);
            continue;
        }
        SetRunValue(param.c_str(), command.c_str());
    }
}
