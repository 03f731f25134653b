// Between the device-list calls and the device-removal and configuration
// manager calls of the stand-in.
#pragma once

#include <string>

#include "devinterface.h"

namespace winsim {

// The device node number of an instance id (the same number for the same id,
// whatever its case, for the life of the process).
DWORD Device_DevNode(const std::u16string& instanceId);
// The instance id of a device node number; "" for a number never handed out.
std::u16string Device_OfDevNode(DWORD devNode);
// Whether the list exists and, when data is given, names one of its devices
// (its instance id into *instanceId); the Windows error otherwise.
bool DeviceList_Entry(HDEVINFO set, PSP_DEVINFO_DATA data, std::u16string* instanceId, DWORD* error);
// Takes an injected failure of the call (see SetupDi_InjectFailure).
bool SetupDi_TakeInjectedFailure(const char* call);

}  // namespace winsim
