// The folder-removal guard of the uninstaller: any path against a base (one
// of the package's own bases, or any text), through the guard alone.  What
// it lets through, normalised as the file layer normalises it (separators,
// "." and ".." steps, trailing dots and spaces, letter case), lies strictly
// below the normalised base and neither is nor holds a folder of the system.
// Input: a byte choosing the base (or taking it from the input), then the
// path (UTF-16; a path of the base's own text and a suffix when the byte's
// high bit is set).
#include <string>
#include <vector>

#include "Install/common/FolderRemoval.h"
#include "platform/base/text.h"
#include "platform/machine/machine.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

std::vector<std::u16string> g_system;

std::u16string Lower(std::u16string s)
{
    for (char16_t& c : s) c = towlower16(c);
    return s;
}

// The path as the file layer sees it, lower case; "" when it maps to nothing.
std::u16string Normal(const std::u16string& path)
{
    std::u16string out;
    if (!winsim::NormalizeWinPath(path, out)) return u"";
    while (out.size() > 3 && out.back() == u'\\') out.pop_back();
    return Lower(out);
}

// Whether `inner` is `outer` or lies below it (both normal).
bool Within(const std::u16string& inner, const std::u16string& outer)
{
    if (inner == outer) return true;
    const std::u16string prefix = outer.back() == u'\\' ? outer : outer + u"\\";
    return inner.rfind(prefix, 0) == 0;
}

std::u16string Text(const uint8_t* data, size_t size)
{
    std::u16string s;
    for (size_t i = 0; i + 1 < size; i += 2) s += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return s;
}

const char16_t* const kBases[] = {
    u"C:\\Program Files\\Vorna\\QM-L740", u"C:\\Program Files (x86)\\Vorna", u"C:\\ProgramData\\Vorna",
    u"C:\\Users\\User\\AppData\\Roaming\\Vorna", u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM",
    u"C:\\Windows\\Temp\\qmsetup", u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Vorna", u"C:\\",
    u"C:\\Program Files", u"C:\\Windows",
};

std::vector<uint8_t> Seed(uint8_t chooser, const std::u16string& path)
{
    std::vector<uint8_t> out{chooser};
    for (char16_t c : path) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

void Seeds(const qmfuzz::SeedSink& write)
{
    write("below", Seed(0x80, u"\\Data"));
    write("trailing-dot", Seed(0x80, u"\\."));
    write("dots", Seed(0x80, u"\\..\\..\\Windows"));
    write("plain", Seed(0, u"C:\\Program Files\\Vorna\\QM-L740\\Bin"));
    write("system", Seed(2, u"C:\\ProgramData\\Vorna\\..\\Microsoft"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    using namespace winsim;
    // The folders no removal may take, as the machine places them.
    const std::u16string profile = KnownFolder_UserProfile();
    for (const std::u16string& f :
         {KnownFolder_Windows(), KnownFolder_System(), KnownFolder_Windows() + u"\\SysWOW64",
          KnownFolder_Windows() + u"\\INF", KnownFolder_Windows() + u"\\Fonts", KnownFolder_Windows() + u"\\Temp",
          KnownFolder_System() + u"\\DriverStore\\FileRepository", KnownFolder_System() + u"\\drivers",
          KnownFolder_System() + u"\\spool\\drivers\\x64\\3", KnownFolder_System() + u"\\spool\\drivers\\W32X86\\3",
          KnownFolder_System() + u"\\spool\\prtprocs", KnownFolder_DriverDir(), KnownFolder_ProgramFiles(),
          KnownFolder_ProgramFilesX86(), KnownFolder_ProgramData(), KnownFolder_Public(), KnownFolder_UserProfile(),
          profile.substr(0, profile.rfind(u'\\')), KnownFolder_AppData(), KnownFolder_LocalAppData(),
          KnownFolder_Temp(), KnownFolder_Documents(), KnownFolder_CommonPrograms(), profile + u"\\Desktop",
          profile + u"\\AppData", profile + u"\\AppData\\LocalLow",
          KnownFolder_AppData() + u"\\Microsoft\\Windows\\Start Menu\\Programs"})
        g_system.push_back(Normal(f));
    for (char16_t d = u'a'; d <= u'z'; ++d) g_system.push_back(std::u16string(1, d) + u":\\");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader traces what it refuses: keep the trace from growing run after run.
    winsim::Trace_Clear();
    if (size < 1) return 0;
    const uint8_t chooser = data[0];
    std::u16string base, path;
    const size_t choice = chooser & 0x7F;
    if (choice < std::size(kBases)) {
        base = kBases[choice];
        path = Text(data + 1, size - 1);
    } else {
        // Base and path from the input, split at the first NUL.
        const std::u16string all = Text(data + 1, size - 1);
        const size_t cut = all.find(u'\0');
        base = all.substr(0, cut);
        path = cut == std::u16string::npos ? u"" : all.substr(cut + 1);
    }
    if (chooser & 0x80) path = base + path;
    if (path.find(u'\0') != std::u16string::npos) path.resize(path.find(u'\0'));
    if (!IsSafeRemovalTarget(path.c_str(), base.c_str())) return 0;
    const std::u16string target = Normal(path), under = Normal(base);
    if (target.empty()) return 0;  // the file layer takes no such path
    Check(!under.empty() && target != under && Within(target, under), "a target not strictly below its base passes");
    for (const std::u16string& f : g_system)
        Check(!Within(f, target), "a system folder, or a folder holding one, passes");
    return 0;
}
