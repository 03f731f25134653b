// The browser plug-in control the package carries: registered when the
// machine has none or an older one.
#pragma once

#include "Install/InstallContext.h"

void InstallFlashControl(const InstallContext& page);
