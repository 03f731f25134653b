// The scanner of a multifunction model: the imaging service and the scanner
// driver, through the driver store or through Plug and Play.
//
// Scanner and TWAIN files (`Install/engine/ScannerInstall`, `Install/engine/TwainFiles`): for a
// multifunction model (the flag exactly "1") the scanner INFs of "/SERTUP_INFO/SCINF/InfPath" (a
// text repeated exactly goes once) go through the package's driver-install library on the
// driver-store systems (staged and installed, 100 ms apart; no library or entry point: nothing, not
// even the link) or, on the classic systems, into the INF store, after a Plug and Play update of
// the model's scanner hardware id when a USB printer of the configured models is connected. Both
// routes end with the scan application's desktop link: "appexe" loses only its leading backslashes
// and its first folder, joined with `JoinConfigPath`, names the application folder. The imaging
// service "stisvc" is checked before any file is copied (`EnsureImagingService`: 0 only when it is
// missing or disabled; a stopped one is started and waited for while it starts, 30 seconds at
// most), stopped for the removal with its active dependents first within one 3-second budget that
// no wait hint sleeps past (`StopImagingService`), and started again (`StartImagingService`: waits
// of a tenth of the wait hint, 1 to 10 seconds, while the check point grows, 5 minutes at most);
// every handle is closed on every path. `CopyTwainFiles` copies every "TwainFile/sourcefile" of the
// program folder into each of the model's "TwainFile/DstName" folders below the Windows drive, for
// every model; destinations are joined with `JoinConfigPath` and always get a separator before the
// file name; an empty Windows base copies nothing.
#pragma once

#include "Install/engine/InstallContext.h"

// 0 when the imaging service is missing or disabled, else 1.
int EnsureImagingService();
void StopImagingService();
void StartImagingService();
void InstallScannerByDifx(InstallContext& page);
void InstallScannerByPnp(InstallContext& page);
