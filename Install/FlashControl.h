// The browser plug-in control the package carries: registered when the
// machine has none or an older one.
#pragma once

#include "Install/InstallPage.h"

void InstallFlashControl(const InstallPage& page);
