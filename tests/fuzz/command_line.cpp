// The setup program's command line: any line, split by Windows' argument
// rules and read for the mode and the language key (a key is taken whole,
// ended within its field and free of quotes and control characters, or not
// at all).  And the wireless tool's command line the program builds: split
// again, it gives back the arguments it was built from.  Input: UTF-16
// text; up to three NUL characters split it into the program, the model and
// the language.
#include <string>
#include <vector>

#include "Install/app/SetupStartup.h"
#include "Install/wizard/WifiPages.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

std::vector<uint8_t> Wide(const std::u16string& s)
{
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

void Seeds(const qmfuzz::SeedSink& write)
{
    write("install", Wide(u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange ja"));
    write("uninstall", Wide(u"C:\\Windows\\System32\\Vorna\\x\\y\\setup.exe -UNINSTALL"));
    write("quotes", Wide(u"a.exe -install -Languange \"e\\\\\"n\\\"\" x"));
    write("parts", Wide(std::u16string(u"C:\\Program Files\\tool.exe") + u'\0' + u"QM \"L740\\" + u'\0' + u"en\\"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader traces what it refuses: keep the trace from growing run after run.
    winsim::Trace_Clear();
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // The program's own line, cut at the first NUL as Windows hands it over.
    const std::u16string line = text.substr(0, text.find(u'\0'));
    StartupOptions options;
    if (ParseStartupCommandLine(line.c_str(), options)) {
        size_t n = 0;
        while (n < 200 && options.szLanguage[n]) ++n;
        Check(n < 200, "the language key is not ended within its field");
        for (size_t i = 0; i < n; ++i)
            Check(options.szLanguage[i] != u'"' && options.szLanguage[i] >= 0x20 && options.szLanguage[i] != 0x7F,
                  "a language key with a quote or control character is taken");
        if (n) {
            int argc = 0;
            LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
            Check(argv && argc >= 4 && std::u16string(argv[3]) == options.szLanguage,
                  "the language key is not the argument after -Languange");
            LocalFree(argv);
        }
    }
    // The wireless tool's line, built and split again.
    std::vector<std::u16string> parts;
    for (size_t i = 0; parts.size() < 3;) {
        const size_t cut = text.find(u'\0', i);
        parts.push_back(text.substr(i, cut == std::u16string::npos ? std::u16string::npos : cut - i));
        if (cut == std::u16string::npos) break;
        i = cut + 1;
    }
    if (parts.size() < 3) return 0;
    const std::u16string built = BuildWifiToolCommandLine(parts[0], parts[1], parts[2], 2);
    if (built.empty()) return 0;
    Check(built.size() <= 1023, "the tool's line is longer than its limit");
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(built.c_str(), &argc);
    Check(argv != nullptr, "the tool's line does not split");
    Check(argc == 4 && argv[0] == parts[0] && argv[1] == parts[1] && argv[2] == parts[2] &&
              std::u16string(argv[3]) == u"2",
          "the tool's line splits into other arguments");
    LocalFree(argv);
    return 0;
}
