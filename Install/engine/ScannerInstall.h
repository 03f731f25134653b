// The scanner of a multifunction model: the imaging service and the scanner
// driver, through the driver store or through Plug and Play.
#pragma once

#include "Install/engine/InstallContext.h"

// 0 when the imaging service is missing or disabled, else 1.
int EnsureImagingService();
void StopImagingService();
void StartImagingService();
void InstallScannerByDifx(InstallContext& page);
void InstallScannerByPnp(InstallContext& page);
