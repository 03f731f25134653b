// What an application learns about a queue through DeviceCapabilitiesW,
// written out for a person to read.
#pragma once

#include <string>

#include "win32.h"

namespace winsim {

// Papers (code, size in millimetres, name), trays, resolutions, copies and
// the other answers of the queue's driver for the DEVMODE (none: the
// driver's own).  The text ends with a newline; a queue that can't be asked
// gives a one-line reason.
std::string CapabilityReport(const std::u16string& queue, const DEVMODEW* devmode);

}  // namespace winsim
