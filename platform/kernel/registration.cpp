// The record of the self-registration calls of the package's modules.
#include <map>
#include <mutex>

#include "../base/text.h"
#include "../registry/registry.h"
#include "kernel.h"

namespace winsim {
namespace {
// Guards the three tables below. Registration_Call takes it twice and releases it while it writes
// the registry.
std::mutex g_mutex;
std::vector<RegistrationCall> g_calls;
std::map<std::u16string, LONG> g_results;  // by upper-case file name
std::map<std::u16string, std::u16string> g_classes;  // by upper-case file name
}  // namespace

// The scripted result and class are looked up by the file name alone, upper-cased, so
// "c:\x\Plugin.dll" and "PLUGIN.DLL" share one entry. With nothing scripted, the result is 0.
LONG Registration_Call(const std::u16string& module, const std::string& entry) {
    const size_t slash = module.find_last_of(u"\\/");
    const std::u16string name = ToUpper(slash == std::u16string::npos ? module : module.substr(slash + 1));
    LONG result = 0;
    std::u16string classId;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_results.find(name);
        if (it != g_results.end()) result = it->second;
        auto cls = g_classes.find(name);
        if (cls != g_classes.end()) classId = cls->second;
    }
    // A class is registered only when the scripted result is not negative. Its InprocServer32
    // default value becomes the module's full path.
    if (result >= 0 && !classId.empty()) {
        HKEY key = nullptr;
        const std::u16string path = u"Software\\Classes\\CLSID\\" + classId + u"\\InprocServer32";
        // A class that cannot be registered fails the registration with the
        // registry's error, as an HRESULT.
        LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS) {
            r = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                               static_cast<DWORD>((module.size() + 1) * sizeof(char16_t)));
            RegCloseKey(key);
        }
        // The registry error's low 16 bits are placed under the Win32 facility: error 5 becomes
        // 0x80070005.
        if (r != ERROR_SUCCESS) result = static_cast<LONG>(0x80070000u | (static_cast<DWORD>(r) & 0xFFFF));
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Each call is recorded with its final result, whether it failed or not, and the record
        // keeps the order of the calls.
        g_calls.push_back({module, entry, result});
    }
    OutputDebugStringW((Widen(entry) + u": " + module).c_str());
    return result;
}

std::vector<RegistrationCall> Registration_Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void Registration_SetResult(const std::u16string& fileName, LONG result) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_results[ToUpper(fileName)] = result;
}

void Registration_SetClass(const std::u16string& fileName, const std::u16string& classId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_classes[ToUpper(fileName)] = classId;
}

void Registration_Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_results.clear();
    g_classes.clear();
}

}  // namespace winsim
