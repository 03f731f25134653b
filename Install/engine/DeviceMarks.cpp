#include "Install/engine/DeviceMarks.h"

#include <cstring>
#include <vector>

#include "Install/discovery/UsbDetect.h"

bool MarkEnumeratorDevices(const WCHAR* enumerator) {
    if (!IsSpecificUsbEntry(enumerator)) {
        OutputDebugStringW(u"MarkDevicesForReinstall: no specific device text, nothing marked");
        return false;
    }
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, enumerator, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool marked = false, complete = false;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) {
            complete = GetLastError() == ERROR_NO_MORE_ITEMS;
            break;
        }
        DWORD size = 0;
        SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, nullptr, nullptr, 0, &size);
        if (size < sizeof(DWORD)) break;
        std::vector<BYTE> flags(size, 0);
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, nullptr, flags.data(), size, nullptr))
            break;
        DWORD value = 0;
        std::memcpy(&value, flags.data(), sizeof value);
        value |= CONFIGFLAG_REINSTALL;
        if (!SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<const BYTE*>(&value),
                                               sizeof value))
            break;
        marked = true;
    }
    SetupDiDestroyDeviceInfoList(set);
    return marked && complete;
}

void MarkDevicesForReinstall(const WCHAR* enumerator) { MarkEnumeratorDevices(enumerator); }
