// The resource calls the window layer uses (dialog templates, icons and
// bitmaps of controls, tooltip and page-title texts).
#pragma once

#include "../resources/resources.h"
