// UI scripts (QM_UI_SCRIPT) of programs run headless by the tools: any bytes
// as a script, split into the lines the windows play and each line read as
// an action.  A played line is never empty, holds no comment and no blanks
// around it, is no message-box answer (the kernel's) and comes from one line
// of the script; an action's wait lies between 0 and a day (a longer one
// waits a day); "type ID TEXT" types the text as written.  Input: the script.
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/windows/uiscript.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;
using namespace winsim::ui;

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// "type", blanks, an id of a few digits, one space, then TEXT (ASCII).
bool TypedText(const std::string& line, std::string& text)
{
    if (line.rfind("type", 0) != 0) return false;
    size_t i = 4;
    if (i >= line.size() || !Blank(line[i])) return false;
    while (i < line.size() && Blank(line[i])) ++i;
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || i - digits > 9 || i >= line.size() || line[i] != ' ') return false;
    text = line.substr(i + 1);
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::string script = "# the wizard, to its end\r\nwaitfor 1001 5000\r\nclick 1001   # Next\r\n"
                               "type 1002 C:\\Program Files\\x y\r\nselect 1003 2\r\nkey 0x0D alt\r\nmsgbox yes\r\n"
                               "wait 200\r\nminimize\r\nrestore\r\nsnapshot\r\nclose\r\n";
    write("wizard", std::vector<uint8_t>(script.begin(), script.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::istringstream in(script);
    const std::vector<std::string> lines = Script_Lines(in);
    size_t from = 0;
    for (const std::string& line : lines) {
        Check(!line.empty(), "an empty line is played");
        Check(line.find('#') == std::string::npos && line.find('\n') == std::string::npos, "a comment is played");
        Check(!Blank(line.front()) && !Blank(line.back()) && line.back() != '\r', "a played line keeps its blanks");
        Check(line.rfind("msgbox", 0) != 0, "a message-box answer is played by a window");
        // In the script's order, each from its own line.
        const size_t at = script.find(line, from);
        Check(at != std::string::npos, "a played line is not in the script");
        from = script.find('\n', at + line.size());
        from = from == std::string::npos ? script.size() : from + 1;

        const ScriptAction a = Script_Parse(line);
        size_t word = 0;
        while (word < line.size() && std::isspace(static_cast<unsigned char>(line[word]))) ++word;
        Check(line.compare(word, a.verb.size(), a.verb) == 0, "the verb is not the line's first word");
        Check(a.ms >= 0 && a.ms <= kScriptLongestWait, "a wait outside 0 to a day");
        std::string text;
        if (TypedText(line, text)) Check(winsim::Narrow(a.text) == text, "typed text is not the line's text");
    }
    return 0;
}
