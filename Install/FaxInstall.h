// The fax driver and its queue: through the driver store (USB), through Plug
// and Play (USB, classic systems), or as a queue on a TCP/IP port (network).
#pragma once

#include "Install/InstallPage.h"

void InstallFaxByDifx(InstallPage& page);
void InstallFaxByPnp(InstallPage& page);
void InstallFaxQueue(InstallPage& page);
