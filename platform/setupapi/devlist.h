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

// ---- In detail ----
// `setupapi/` device installation — device registry properties (`SPDRP_CONFIGFLAGS` read and
// written, per-device failures), device lists of one enumerator or of one "ENUM\DEVICE"; one INF
// reader (`inf`: sections, quoted fields, comments, continuation, [Strings], decorated models, a
// printer model's files and where each lies by the INF's [SourceDisksNames]/[SourceDisksFiles], the
// architecture's sections first); `driverstore`: the INF store (`SetupCopyOEMInfW`, oemN.inf, the
// same INF keeping its name) and the driver store (FileRepository, one folder per package content
// holding the INF and its files side by side, registered under HKLM\SYSTEM\DriverDatabase), Plug
// and Play binding a package to the present devices its models name (driver key under
// Control\Class, a printer package installing its driver and the USB printer's queue on its port
// unless a queue uses it). `newdev/` has `UpdateDriverForPlugAndPlayDevicesW`; the driver-install
// framework library is a built module (`platform/difx/difxapi.cpp`, `difxapi.dll`) whose
// `DriverPackage*` entry points hand over to the driver store, loaded by path from a package.
