// The stand-in's Windows surface: include this where product code would
// include the system's headers.
#pragma once

#include "base/devmode.h"
#include "base/text.h"
#include "base/winerror.h"
#include "base/wintypes.h"
#include "files/files.h"
#include "help/help.h"
#include "kernel/kernel.h"
#include "machine/machine.h"
#include "pipes/pipes.h"
#include "registry/registry.h"
#include "resources/resources.h"
#include "spooler/printer_events.h"
#include "shell/shell.h"
#include "spooler/spooler.h"
#include "spoolss/spoolss.h"
#include "gdi/dc.h"
#include "gdi/dcstate.h"
#include "gdi/engine.h"
#include "gdi/winddi.h"
#include "gdi/fontobj.h"
