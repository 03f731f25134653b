// The fax driver and its queue: through the driver store (USB), through Plug
// and Play (USB, classic systems), or as a queue on a TCP/IP port (network).
//
// Fax, push-scan, web-server device and start-up programs (`Install/engine/FaxInstall`,
// `Install/engine/PostInstall`): the fax steps stage the fax package through the driver-install
// library (marking every configured fax model's "<device flag>_Fax" devices, entries without a flag
// skipped, only when no fax device is present), update a present fax device and copy the fax INF
// into the INF store (the source deleted), or add the fax driver (dependent files from the "#"
// list, empty segments dropped) and a fax queue per chosen network printer on its own port, named
// with the printer queue's " NNNN" when it has one; an address over 48 characters gets no fax port
// or queue. A fax driver, port or queue the spooler or the port monitor cannot make fails the
// install, and the network step makes nothing more (nor after an earlier step's failure). The push-scan step registers the library named by "apregdll" (a plain file name in the
// system folder), writes the monitor's Run value as its quoted path and starts it hidden; the
// start-up programs are started and get a Run value `"<path>" "<Param>"` named by their "Param"
// (none without one; a "Param" holding a quote is refused). The web-server device step updates the
// EWS device when a USB printer was found and copies its INF with `SP_COPY_NEWER`.
#pragma once

#include "Install/engine/InstallContext.h"

void InstallFaxByDifx(InstallContext& page);
void InstallFaxByPnp(InstallContext& page);
void InstallFaxQueue(InstallContext& page);
