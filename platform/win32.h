// The stand-in's Windows surface: include this where product code would
// include the system's headers.
#pragma once

#include "base/devmode.h"
#include "base/text.h"
#include "base/winerror.h"
#include "base/wintypes.h"
#include "files/files.h"
#include "kernel/kernel.h"
#include "machine/machine.h"
#include "registry/registry.h"
#include "shell/shell.h"
#include "spooler/spooler.h"
#include "gdi/dc.h"
#include "gdi/dcstate.h"
#include "gdi/engine.h"
#include "gdi/winddi.h"
#include "gdi/surfobj.h"
#include "gdi/xlateobj.h"
