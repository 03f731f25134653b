// The measuring check of a window's texts: every label, button (owner-drawn
// too), check box, radio button and group box title, drawn with the dialog
// font the window pictures use, fits its control, and a taller static's
// wrapped lines fit its height.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"
#include "platform/windows/uidriver.h"

inline void ExpectTextsFit(HWND window, const std::string& where) {
    ASSERT_NE(window, nullptr) << where;
    for (const winsim::TextOverflow& o : winsim::Ui_TextOverflows(window))
        ADD_FAILURE() << where << ": control " << o.id << " \"" << winsim::Narrow(o.text) << "\" needs " << o.needed
                      << " pixels" << (o.lines ? " of height" : "") << ", has " << o.width;
}
