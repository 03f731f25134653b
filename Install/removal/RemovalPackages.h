// The package's driver-store packages taken out again at a full removal: the
// printer packages (all but the embedded web server's), the fax package and
// the scanner packages of a multifunction model.  Each step binds the
// driver-install framework library from the install folder, stores its two
// entry points in the removal context, and frees the library before it returns.
#pragma once

#include "Install/removal/RemovalContext.h"

void UninstallPrinterPackages(RemovalContext& context);
void UninstallFaxPackages(RemovalContext& context);
void UninstallScannerPackage(RemovalContext& context);
