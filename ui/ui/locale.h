// The locale rule that chooses the default paper.
#pragma once

#include "platform/win32.h"

// TRUE when the user's country takes A4 paper; FALSE (Letter) for the country
// codes 1, 2, 50..59 and 500..599, and when the locale can't be read.
BOOL Locale_UsesA4Paper();
