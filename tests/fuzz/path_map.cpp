// The Windows-path to host-path mapping every file call goes through: any
// path (drive, relative, "\\?\" and UNC forms, dots, separators, any
// characters).  A mapped path stays inside the machine's drive folder, with
// no empty, "." or ".." step; the normalised form is absolute, keeps no
// trailing dot or space on a step and maps where the path maps.  Input: the
// path (UTF-16), a leading byte choosing the current folder.
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/machine/machine.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

std::string g_drives;

void Seeds(const qmfuzz::SeedSink& write)
{
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::u16string>>{
             {"drive", u"C:\\Windows\\System32\\..\\INF\\oem0.inf"},
             {"relative", u"..\\..\\..\\x"},
             {"long", u"\\\\?\\C:\\Program Files\\a. \\b"},
             {"unc", u"\\\\server\\share\\x"},
             {"slashes", u"c:/a//b/./c/../d"}}) {
        std::vector<uint8_t> bytes{0};
        for (char16_t c : path) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        write(name, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    g_drives = winsim::Machine_Root() + "/drives/";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const char* const folders[] = {"C:\\Users\\User", "C:\\", "D:\\data", "C:\\Windows\\System32"};
    winsim::Machine_Settings().currentDir = folders[data[0] % 4];
    std::u16string path;
    for (size_t i = 1; i + 1 < size; i += 2) path += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::string host;
    DWORD err = 0;
    if (winsim::MapPath(path, host, &err)) {
        Check(host.rfind(g_drives, 0) == 0 && host.size() >= g_drives.size() + 1, "a mapped path leaves the machine");
        const char drive = host[g_drives.size()];
        Check(drive >= 'a' && drive <= 'z', "a mapped path names no drive folder");
        Check(host.find('\0') == std::string::npos, "a mapped path holds a NUL");
        const std::string rest = host.substr(g_drives.size() + 1);
        Check(rest.empty() || rest[0] == '/', "a mapped path leaves its drive folder");
        for (size_t i = 1; i <= rest.size() && !rest.empty();) {
            size_t j = rest.find('/', i);
            if (j == std::string::npos) j = rest.size();
            const std::string step = rest.substr(i, j - i);
            Check(!step.empty() && step != "." && step != "..", "a mapped path holds an empty, . or .. step");
            i = j + 1;
        }
    } else {
        Check(err != 0, "a refused path gives no error");
    }
    std::u16string normal;
    if (winsim::NormalizeWinPath(path, normal)) {
        Check(normal.size() >= 3 && normal[1] == u':' && normal[2] == u'\\', "a normalised path is not absolute");
        for (size_t i = 3; i < normal.size();) {
            size_t j = normal.find(u'\\', i);
            if (j == std::u16string::npos) j = normal.size();
            const std::u16string step = normal.substr(i, j - i);
            Check(!step.empty() && step != u"." && step != u".." && step.back() != u'.' && step.back() != u' ',
                  "a normalised path keeps a step the file layer drops");
            i = j + 1;
        }
        std::string again;
        DWORD e2 = 0;
        // A long path keeps its "\\?\" prefix to be mapped again.
        const std::u16string form = normal.size() >= MAX_PATH ? u"\\\\?\\" + normal : normal;
        if (winsim::MapPath(path, host, &err))
            Check(winsim::MapPath(form, again, &e2) && again == host, "the normalised path maps elsewhere");
    }
    return 0;
}
