// The lines of a UI script (QM_UI_SCRIPT) as the window layer reads them;
// runner.cpp plays them.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "../win32.h"

namespace winsim::ui {

// What one script line asks; the fields its verb does not use keep their
// defaults.
struct ScriptAction {
    std::string verb;     // the line's first word ("click", "type", ...)
    int id = 0;           // click, type, select, waitfor
    int index = -1;       // select
    std::u16string text;  // type: the rest of the line after one space
    UINT vk = 0;          // key
    bool alt = false;     // key ... alt
    long ms = 0;          // wait, waitfor: 0 to kScriptLongestWait
};

// The longest wait a line can ask for (a day); longer asks wait this long.
inline constexpr long kScriptLongestWait = 86400000;

// The lines the windows play: each without its comment ('#' on) and the
// blanks around it; empty lines and the kernel's "msgbox" lines left out.
std::vector<std::string> Script_Lines(std::istream& in);

// What a line (one of Script_Lines) asks.
ScriptAction Script_Parse(const std::string& line);

}  // namespace winsim::ui
