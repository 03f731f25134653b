/*
 * Answers setup's questions about the PC from the configuration and the system.
 * FindUsbPrinterPorts walks the present USB printer interfaces through SetupAPI, keeps the devices
 * whose instance id MatchUsbDeviceId ties to a configured model, and reads each one's port number
 * from the registry. The other functions check the configuration against the disk, the local
 * printer list and the model list that AppendModelRecords builds and IsUsbOnlyModel searches.
 * Nothing is cached, so each call reads the configuration again.
 */
#include "Install/discovery/UsbDetect.h"

#include <string>

#include "Install/common/BuildVariant.h"
#include "Install/common/SetupConfig.h"

namespace {
// Only the ASCII capitals are lowered (adding 32 turns 'A' into 'a'). Every other character,
// accented letters included, is returned unchanged, so matching ignores case for ASCII only.
WCHAR AsciiLower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

// Keeps at most the first 129 characters, so a longer configuration text is compared and copied
// only by that prefix.
std::u16string Cut129(const WCHAR* s) {
    std::u16string t = s;
    if (t.size() > 129) t.resize(129);
    return t;
}

// Whether the file or folder a configuration text names beside the program exists.
int ExistsBesideProgram(const WCHAR* text) {
    // Returns 0 when the program folder is unknown or JoinConfigPath fails within its 1024 limit.
    // GetFileAttributesW succeeds for a folder as well as for a file.
    std::u16string folder = GetProgramFolder();
    if (folder.empty()) return 0;
    std::u16string path;
    if (!JoinConfigPath(folder, text, path, 1024)) return 0;
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}
}  // namespace

void FindUsbPrinterPorts(std::vector<UsbPrinterRecord>& records) {
    const GUID& cls = GUID_DEVINTERFACE_USBPRINT;
    HDEVINFO set = SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    // Device indexes run from 0 to 5. When SetupDiEnumDeviceInfo fails earlier, the set is
    // exhausted and the loop ends.
    for (DWORD index = 0; index < 6; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
        WCHAR instanceId[1024] = {};
        if (!SetupDiGetDeviceInstanceIdW(set, &device, instanceId, 1024, nullptr)) continue;
        UsbPrinterRecord record{};
        // A device that no configured entry names is skipped without a record. record.szModel
        // receives the name only on a match.
        if (!MatchUsbDeviceId(instanceId, record.szModel)) continue;

        // The device's printer interface and its path; any failure here ends
        // the search.
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        if (!SetupDiEnumDeviceInterfaces(set, &device, &cls, 0, &itf)) break;
        DWORD need = 0;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &need, nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        // A reported size below the fixed header would make the cbSize write below run past the
        // buffer, so it ends the search.
        if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) break;
        std::vector<BYTE> buf(need);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
        // cbSize must be the structure's own size, not the allocated size.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, need, nullptr, nullptr)) break;

        WCHAR path[260] = {};
        wcsncpy_s16(path, 260, detail->DevicePath, 259);
        for (WCHAR* c = path; *c; ++c)
            if (*c == u'\\') *c = u'#';
        WCHAR key[1024];
        swprintf16(key, 1024, u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\%s\\%s\\#\\Device Parameters",
                   winsim::Guid_ToString(cls).c_str(), path);
        HKEY h;
        // RegCreateKeyExW opens the key, or creates it if absent. A key that cannot be opened for
        // reading and writing skips the device.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            continue;
        DWORD port = 0, type = 0, size = sizeof port;
        // An interface whose path contains #dot4# never gets a port, even when the value exists.
        const bool dot4 = std::u16string_view(path).find(u"#dot4#") != std::u16string_view::npos;
        // The value counts only when it is exactly as large as a DWORD; its type is not checked.
        const bool hasPort = !dot4 && RegQueryValueExW(h, u"Port Number", nullptr, &type,
                                                       reinterpret_cast<BYTE*>(&port), &size) == ERROR_SUCCESS &&
                             size == sizeof port;
        RegCloseKey(h);
        if (!hasPort) continue;
        OutputDebugStringW(u"判断是否为Print端口");
        // The port is printed with at least three zero-filled digits: port 1 gives USB001, and
        // port 1234 gives USB1234.
        swprintf16(record.szPort, 256, u"USB%03u", port);
        records.push_back(record);
        OutputDebugStringW(u"判断成功，端口为：");
        OutputDebugStringW(record.szPort);
    }
    SetupDiDestroyDeviceInfoList(set);
}

// The first backslash needs text on both sides, and no * or ? may appear anywhere. USB\VID_0001
// passes, while USB\, \VID_0001 and USB\VID_* fail. A null text is read as empty and fails.
bool IsSpecificUsbEntry(const WCHAR* text) {
    std::u16string t = text ? text : u"";
    size_t slash = t.find(u'\\');
    if (slash == std::u16string::npos || slash == 0 || slash + 1 >= t.size()) return false;
    return t.find_first_of(u"*?") == std::u16string::npos;
}

int MatchUsbDeviceId(const WCHAR* instanceId, WCHAR* model) {
    if (!instanceId || !model) return 0;
    std::vector<ConfigEntry> entries;
    GetConfigPathList(u"/SERTUP_INFO/USB/USB_Info", "ID", entries);
    std::u16string id = instanceId;
    int found = 0;
    // Each entry is a prefix test that ignores ASCII case: usb\vid_0001 matches
    // USB\VID_0001&PID_0002\5. Every entry is tried, so a later match overwrites model.
    for (const ConfigEntry& e : entries) {
        std::u16string text = Cut129(e.szText);
        if (!IsSpecificUsbEntry(text.c_str()) || text.size() > id.size()) continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i) same = AsciiLower(text[i]) == AsciiLower(id[i]);
        if (!same) continue;
        std::u16string name = Cut129(e.szAttr);
        wcsncpy_s16(model, 260, name.c_str(), 259);
        found = 1;
    }
    return found;
}

int IsUsbOnlyModel(const WCHAR* model, const std::vector<ModelRecord>& models) {
    if (!model) return 0;
    // Both the name and the type must match exactly, case included. A model absent from the list
    // counts as not USB-only.
    for (const ModelRecord& m : models)
        if (std::u16string_view(m.szModel) == model && std::u16string_view(m.szType) == u"1") return 1;
    return 0;
}

int IsPrinterInfPresent() {
    WCHAR inf[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/INF/Infinpackage", u"PRINTER", inf, 1024);
    if (!inf[0]) return 0;
    return ExistsBesideProgram(inf);
}

int IsScannerInfPresent(const WCHAR* model) {
    WCHAR inf[1024] = {};
    GetConfigTextByAttr(u"/SERTUP_INFO/SCINF/InfPath", model, inf, 1024);
    // An empty text means no scanner INF is configured, which counts as present.
    if (!inf[0]) return 1;
    return ExistsBesideProgram(ReplaceSystemBit(inf).c_str());
}

int IsModelPrinterInstalled() {
    std::vector<ConfigEntry> models;
    GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", models);
    DWORD needed = 0, count = 0;
    // This first call, made without a buffer, reports the bytes needed for all level-2 entries.
    // When zero bytes are needed there is nothing to compare, and the result is 0.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (needed == 0) return 0;
    std::vector<BYTE> buf(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count)) return 0;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        // Queues without a driver name are passed over. Each remaining driver is compared with
        // every Model_Info text.
        if (!info[i].pDriverName) continue;
        for (const ConfigEntry& m : models)
            if (std::u16string_view(info[i].pDriverName) == m.szText) return 1;
    }
    return 0;
}

void AppendModelRecords(const std::vector<ConfigEntry>& entries, std::vector<ModelRecord>& models) {
    for (const ConfigEntry& e : entries) {
        ModelRecord r{};
        wcsncpy_s16(r.szType, 256, e.szAttr, 127);
        wcsncpy_s16(r.szModel, 256, e.szText, 127);
        models.push_back(r);
    }
}
