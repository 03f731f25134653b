// INF files: any bytes read as the stand-in reads a driver package's INF
// (sections, models for both architectures, each model's files and where
// they lie), then staged into the driver store from a package folder that
// holds the files it may name.  Staging writes only into the store's
// package folder and the INF store: no other file of the machine appears,
// and every file a staged package holds lies directly in its folder and
// comes from the package's folder (never the planted file beside it).
// Input: the INF.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/setupapi/driverstore.h"
#include "platform/setupapi/inf.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;
namespace fs = std::filesystem;

namespace {

// Host paths of the machine's root and its two stores, set once at start; Tree leaves out any path
// that begins with either store's path.
std::string g_root, g_repository, g_infStore;
// The tree as it stands after the package folder is planted; every run's tree must equal it, so a
// file staging adds or removes anywhere else stops the fuzzer.
std::set<std::string> g_before;

std::string Host(const std::u16string& win)
{
    std::string host;
    winsim::MapPath(win, host, nullptr);
    return host;
}

// Every file and folder of the machine's drives but the two stores.
std::set<std::string> Tree()
{
    std::set<std::string> out;
    std::error_code ec;
    // The walk ends at its first error, since the loop tests ec; a drives folder that cannot be
    // opened gives an empty set.
    for (auto it = fs::recursive_directory_iterator(g_root + "/drives", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        if (p.rfind(g_repository, 0) == 0 || p.rfind(g_infStore, 0) == 0) continue;
        out.insert(p);
    }
    return out;
}

// Checks the parsed INF alone, before anything is staged: input that does not parse ends here. At
// most 16 models per architecture and 16 files per model are looked at, which bounds each run's
// time.
void Read(const std::string& bytes)
{
    winsim::InfFile inf;
    if (!winsim::Inf_Parse(bytes, inf)) return;
    for (const char16_t* env : {u"Windows x64", u"Windows NT x86"}) {
        const std::vector<winsim::InfModel> models = winsim::Inf_Models(inf, env);
        for (size_t i = 0; i < models.size() && i < 16; ++i) {
            const winsim::InfModel& m = models[i];
            Check(!m.name.empty() && !m.installSection.empty(), "a model without a name or an install section");
            const winsim::InfDriverFiles files = winsim::Inf_DriverFiles(inf, m);
            for (size_t k = 0; k < files.all.size() && k < 16; ++k) {
                const std::u16string source = winsim::Inf_SourcePath(inf, files.all[k], env);
                // A source path holds the file's own name, so it can never be shorter than that
                // name.
                Check(source.size() >= files.all[k].size(), "a source path loses the file's name");
            }
        }
    }
}

void Seeds(const qmfuzz::SeedSink& write)
{
    // The package's real INFs are the first seeds; if one cannot be read the fuzzer stops rather
    // than run without it.
    for (const char* name : {"QML740P.inf", "QML740F.inf", "QML740S.inf", "QML740EWS.inf"}) {
        const std::vector<uint8_t> bytes = qmfuzz::ReadHostFile(std::string(QM_SOURCE_DIR) + "/Install/inf/" + name);
        if (bytes.empty()) qmfuzz::Broken("a package INF is missing");
        write(name, bytes);
    }
    // Models for both architectures, a CopyFiles entry naming a file directly with "@" next to one
    // naming a section, and a source disk whose files lie in the subfolder "Sub".
    const std::string small =
        "[Version]\nClass=Printer\nClassGuid={4D36E979-E325-11CE-BFC1-08002BE10318}\n"
        "[Manufacturer]\nVorna=M,NTamd64.6.0,NTx86\n[M.NTamd64.6.0]\n\"Vorna Test\"=S,USBPRINT\\VornaTest\n"
        "[M.NTx86]\n\"Vorna Test\"=S,USBPRINT\\VornaTest\n"
        "[S.NT]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=t.dat\nCopyFiles=@a.dll,L\n[L]\nb.dll\n"
        "[SourceDisksNames]\n1=%Disk%,,,Sub\n[SourceDisksFiles]\nb.dll=1\n[Strings]\nDisk=\"Disk\"\n";
    write("small.inf", std::vector<uint8_t>(small.begin(), small.end()));
    // The source disk's path "Sub\..\.." climbs from C:\Pkg to C:\, where the planted file lies.
    const std::string climbing =
        "[Version]\nClass=Printer\n[Manufacturer]\nVorna=M,NTamd64\n[M.NTamd64]\n\"Vorna Test\"=S,ID\n"
        "[S]\nDriverFile=t-dr.dll\nConfigFile=t-ui.dll\nDataFile=planted.dll\n"
        "[SourceDisksNames]\n1=%Disk%,,,Sub\\..\\..\n[SourceDisksFiles]\nplanted.dll=1\n[Strings]\nDisk=\"Disk\"\n";
    write("climbing.inf", std::vector<uint8_t>(climbing.begin(), climbing.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    g_root = winsim::Machine_Root();
    g_repository = Host(winsim::KnownFolder_System() + u"\\DriverStore\\FileRepository");
    g_infStore = Host(winsim::KnownFolder_Windows() + u"\\INF");
    // The package folder: the files an INF may name, in it, a subfolder and
    // beside it.
    for (const char16_t* f : {u"C:\\Pkg\\t-dr.dll", u"C:\\Pkg\\t-ui.dll", u"C:\\Pkg\\t.dat", u"C:\\Pkg\\a.dll",
                              u"C:\\Pkg\\b.dll", u"C:\\Pkg\\Sub\\b.dll", u"C:\\Pkg\\Sub\\a.dll", u"C:\\planted.dll",
                              u"C:\\Pkg\\QM-L740dr.dll", u"C:\\Pkg\\QM-L740ui.dll", u"C:\\Pkg\\QM-L740.dat"}) {
        const std::string host = Host(f);
        fs::create_directories(fs::path(host).parent_path());
        std::ofstream(host, std::ios::binary) << (std::u16string_view(f) == u"C:\\planted.dll" ? "outside" : "file");
    }
    // The stores exist before the snapshot, so the snapshot and every later tree leave them out
    // alike.
    fs::create_directories(g_repository);
    fs::create_directories(g_infStore);
    g_before = Tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Read(bytes);
    if (!qmfuzz::WriteMachineFile(u"C:\\Pkg\\a.inf", data, size)) qmfuzz::Broken("cannot write the INF");
    // The INF is written again each run at one path; putting it in the snapshot keeps it from
    // counting as a new file (a second insert changes nothing).
    g_before.insert(Host(u"C:\\Pkg\\a.inf"));
    winsim::StagedPackage package;
    if (winsim::DriverStore_Stage(u"C:\\Pkg\\a.inf", &package) == ERROR_SUCCESS) {
        const fs::path folder = fs::path(Host(package.storedInf)).parent_path();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // The walk goes down into subfolders, so any file in a subfolder of the package folder
            // fails here, its parent being that subfolder.
            Check(it->path().parent_path() == folder, "a staged file lies outside its package folder");
            std::ifstream in(it->path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Check(text != "outside", "a staged file was taken from outside the package's folder");
        }
        winsim::DriverStore_Remove(u"C:\\Pkg\\a.inf");
    }
    const std::set<std::string> after = Tree();
    // Each path that appeared or went is printed before the stop, so the failing input shows what
    // it changed.
    if (after != g_before) {
        for (const std::string& p : after)
            if (!g_before.count(p)) std::fprintf(stderr, "new: %s\n", p.c_str());
        for (const std::string& p : g_before)
            if (!after.count(p)) std::fprintf(stderr, "gone: %s\n", p.c_str());
        qmfuzz::Broken("staging changed a file outside the driver and INF stores");
    }
    std::error_code ec;
    // Every staged package folder and each "oem" INF the store holds are removed, so the next run
    // stages into stores as empty as the first run's; other files of the INF store stay, and
    // errors are ignored.
    for (const auto& e : fs::directory_iterator(g_repository, ec)) fs::remove_all(e.path(), ec);
    for (const auto& e : fs::directory_iterator(g_infStore, ec))
        if (e.path().filename().string().rfind("oem", 0) == 0) fs::remove(e.path(), ec);
    return 0;
}
