// The fax driver and its queue: through the driver store (USB), through Plug
// and Play (USB, classic systems), or as a queue on a TCP/IP port (network).
#pragma once

#include "Install/engine/InstallContext.h"

void InstallFaxByDifx(InstallContext& page);
void InstallFaxByPnp(InstallContext& page);
void InstallFaxQueue(InstallContext& page);
