// The stand-in's calls that run in a service on Windows, ended with their
// caller here: the spooler's driver addition, undone at the next spooler call
// when its process ended (only what it copied, never another program's file,
// whatever its note holds), and the INF store's copy, which leaves nothing
// behind a kill or a full disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/hostfile.h"
#include "platform/kernel/pause_point.h"
#include "support/machine_fixture.h"
#include "support/sha256.h"
#include "support/small_disk.h"

using namespace winsim;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kDrivers[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\";
constexpr char16_t kVersion[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
// The driver "A Driver", whose files lie in the driver folder.
const char16_t* const kFiles[] = {u"a-dr.dll", u"a.dat", u"a-ui.dll", u"a-res.dll"};

// Runs `body` in a child process of this machine and returns its wait status.
int InChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool Killed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 137; }

class ServiceCalls : public MachineTest {
protected:
    void Place(const std::u16string& winPath, const std::string& bytes) {
        fs::create_directories(fs::path(Host(winPath)).parent_path());
        std::ofstream(Host(winPath), std::ios::binary) << bytes;
    }
    bool There(const std::u16string& winPath) const {
        std::error_code ec;
        return fs::exists(fs::symlink_status(Host(winPath), ec));
    }
    static std::string Bytes(const char16_t* file) { return std::string(5000, 'x') + Narrow(file); }
    // The driver's files in the driver folder, and AddPrinterDriverW of it.
    BOOL AddA() {
        for (const char16_t* f : kFiles) Place(std::u16string(kDrivers) + f, Bytes(f));
        return AddDriverRecord(u"A Driver", u"Windows x64", std::u16string(kDrivers) + u"a-dr.dll",
                               std::u16string(kDrivers) + u"a.dat", std::u16string(kDrivers) + u"a-ui.dll",
                               std::u16string(u"a-res.dll") + u'\0' + u'\0');
    }
    std::string NotesFolder() const { return root_ + "/spool/driver-adds"; }
    std::vector<std::string> Notes() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(NotesFolder(), ec)) out.push_back(e.path().string());
        return out;
    }
    // The driver's addition in a child process ended inside its first copy
    // (half of a-dr.dll's bytes written), or with its files placed and none
    // registered: the note it left.
    std::string KilledAdd(bool inFirstCopy = true) {
        const int status = InChild([&] {
            if (inFirstCopy) {
                HostFile_KillInNextCopy();
            } else {
                PausePoint_SetHandler(
                    [](const char* point, void*) {
                        if (std::string(point) == "AddPrinterDriverW copied") _exit(137);
                    },
                    nullptr);
            }
            AddA();
        });
        EXPECT_TRUE(Killed(status)) << status;
        const std::vector<std::string> notes = Notes();
        EXPECT_EQ(notes.size(), 1u);
        return notes.empty() ? std::string() : notes[0];
    }
    // A spooler call: the undo of ended additions runs first.
    void SpoolerCall() {
        DWORD needed = 0;
        WCHAR dir[MAX_PATH];
        EXPECT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    }
};

// Another program's file put straight into the version folder, at a name
// the cut addition noted and had not copied yet, is kept by the undo, and
// that program's own driver addition with it succeeds; the cut copy goes.
TEST_F(ServiceCalls, AnotherProgramsFileAtANotedNameSurvivesTheUndoAndItsAdd) {
    KilledAdd();
    const std::u16string data = std::u16string(kVersion) + u"a.dat";
    ASSERT_FALSE(There(data));
    Place(data, "the other program's data");
    for (const char16_t* f : {u"o-dr.dll", u"o-ui.dll"}) Place(std::u16string(kDrivers) + f, "other");
    ASSERT_TRUE(AddDriverRecord(u"O Driver", u"Windows x64", std::u16string(kDrivers) + u"o-dr.dll", data,
                                std::u16string(kDrivers) + u"o-ui.dll"))
        << GetLastError();
    EXPECT_EQ(ReadHostFile(Host(data)), "the other program's data");
    EXPECT_FALSE(There(std::u16string(kVersion) + u"a-dr.dll"));  // the copy cut short
    EXPECT_TRUE(Notes().empty());
}

// Killed with its files placed: the undo takes each file it placed new that
// holds the bytes it copied, and spares a file that was there before the
// addition and one a registered driver names.
TEST_F(ServiceCalls, TheUndoSparesRegisteredDriversFilesAndFilesThereBefore) {
    Place(std::u16string(kVersion) + u"a-res.dll", "there before");
    KilledAdd(false);
    for (const char16_t* f : kFiles)
        ASSERT_EQ(ReadHostFile(Host(std::u16string(kVersion) + f)), Bytes(f)) << Narrow(f);
    // Another driver, registered meanwhile, names a.dat.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\"
                              u"Version-3\\R Driver",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::u16string value = u"a.dat";
    ASSERT_EQ(RegSetValueExW(k, u"Data File", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(k);
    SpoolerCall();
    EXPECT_FALSE(There(std::u16string(kVersion) + u"a-dr.dll"));
    EXPECT_FALSE(There(std::u16string(kVersion) + u"a-ui.dll"));
    EXPECT_TRUE(There(std::u16string(kVersion) + u"a.dat"));
    EXPECT_TRUE(There(std::u16string(kVersion) + u"a-res.dll"));
    EXPECT_TRUE(Notes().empty());
}

// A note whose process id now belongs to another process (started at
// another time) is undone all the same.
TEST_F(ServiceCalls, ANoteOfAProcessIdReusedIsUndone) {
    const std::string note = KilledAdd();
    ASSERT_FALSE(note.empty());
    // This process stands for the later one given the id.
    const std::string name = fs::path(note).filename().string();
    const size_t digits = std::min(name.find_first_not_of("0123456789"), name.size());
    const std::string reused = NotesFolder() + "/" + std::to_string(::getpid()) + name.substr(digits);
    ASSERT_EQ(std::rename(note.c_str(), reused.c_str()), 0);
    ASSERT_TRUE(There(std::u16string(kVersion) + u"a-dr.dll"));
    SpoolerCall();
    EXPECT_FALSE(There(std::u16string(kVersion) + u"a-dr.dll"));
    EXPECT_TRUE(Notes().empty());
}

// Whatever a note holds, the undo deletes nothing outside the files the
// addition placed, and no spooler call waits on it: lines naming a file
// outside the version folders, climbing out of one with "..", holding a NUL
// (the registered driver's own file before it), longer than any note line;
// a FIFO, a link to an endless device and a file of a terabyte in the
// note's place.  Each line comes plain and as a line of the note's own
// form, with the identity of the file it names.
TEST_F(ServiceCalls, ANoteDeletesNothingOutsideWhatTheAdditionPlaced) {
    InstallDriver();
    const std::u16string keep = u"C:\\Keep\\k.txt", own = std::u16string(kVersion) + u"QM-L740dr.dll",
                         before = std::u16string(kVersion) + u"keep.dll";
    std::u16string climb = kVersion;
    for (int i = 0; i < 500; ++i) climb += u"x\\..\\";
    struct Case {
        const char* name;
        std::string line;                            // a path, appended to the note
        std::function<void(const std::string&)> replace;  // else: the note's place taken
    };
    const std::string nul = Narrow(own) + std::string(1, '\0') + "x";
    std::vector<Case> cases = {
        {"outside", Narrow(keep), nullptr},
        {"dot_dot", Narrow(std::u16string(kVersion) + u"..\\..\\..\\..\\..\\..\\Keep\\k.txt"), nullptr},
        {"nul", nul, nullptr},
        {"over_long", Narrow(climb + u"keep.dll"), nullptr},
        {"fifo", "", [](const std::string& note) { ASSERT_EQ(mkfifo(note.c_str(), 0644), 0); }},
        {"endless", "", [](const std::string& note) { ASSERT_EQ(symlink("/dev/zero", note.c_str()), 0); }},
        {"terabyte", "",
         [](const std::string& note) {
             const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(ftruncate(fd, 1ll << 40), 0);
             ::close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(keep, "keep");
        Place(before, "keep");
        const std::string ownBytes = ReadHostFile(Host(own));
        ASSERT_FALSE(ownBytes.empty());
        auto same = [&](const std::u16string& file, const std::string& bytes) { return ReadHostFile(Host(file)) == bytes; };
        const std::string note = KilledAdd();
        ASSERT_FALSE(note.empty());
        if (c.replace) {
            fs::remove(note);
            c.replace(note);
        } else {
            const std::string victim = c.name == std::string("nul") ? ownBytes : "keep";
            std::ofstream(note, std::ios::binary | std::ios::app)
                << c.line << "\n"
                << victim.size() << ":" << qmtest::Sha256Hex(victim) << " " << c.line << "|" << c.line << "\n";
        }
        SpoolerCall();
        EXPECT_TRUE(same(keep, "keep"));
        EXPECT_TRUE(same(before, "keep"));
        EXPECT_TRUE(same(own, ownBytes));
        // The addition's own cut copy goes with a note it can read.
        if (!c.replace) {
            EXPECT_FALSE(There(std::u16string(kVersion) + u"a-dr.dll"));
        }
        std::error_code ec;
        fs::remove_all(NotesFolder(), ec);
        fs::remove(Host(std::u16string(kVersion) + u"a-dr.dll"), ec);
    }
}

constexpr char kInf[] = "[Version]\nSignature=\"$Windows NT$\"\nClass=Printer\n";

// An INF copy's publishing ended by its process's end leaves no temporary
// in the INF store, nor a part of the copy: the next store call finds only
// whole copies, and the same INF is then published whole.
TEST_F(ServiceCalls, AKillAtTheInfCopysPublishingLeavesNoTemporary) {
    Place(u"C:\\Pkg\\a.inf", kInf);
    Place(u"C:\\Pkg\\b.inf", std::string(kInf) + "; b\n");
    const int status = InChild([] {
        PausePoint_SetHandler(
            [](const char* point, void*) {
                if (std::string(point) == "SetupCopyOEMInfW publish") _exit(137);
            },
            nullptr);
        SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr);
    });
    ASSERT_TRUE(Killed(status)) << status;
    WCHAR dest[MAX_PATH];
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Pkg\\b.inf", nullptr, SPOST_PATH, 0, dest, MAX_PATH, nullptr, nullptr));
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, 0, dest, MAX_PATH, nullptr, nullptr));
    std::vector<std::string> store;
    for (const auto& e : fs::directory_iterator(Host(u"C:\\Windows\\INF"))) store.push_back(e.path().filename().string());
    std::sort(store.begin(), store.end());
    EXPECT_EQ(store, (std::vector<std::string>{"oem0.inf", "oem1.inf"}));
    EXPECT_EQ(ReadHostFile(Host(dest)), kInf);
}

// On a full disk the INF store's copy fails with ERROR_DISK_FULL and leaves
// neither the copy nor a part of it.
TEST(InfStoreOnAFullDisk, TheCopyFailsWithDiskFullAndLeavesNothing) {
    const fs::path disk = fs::path(QM_TEST_TMP) / ("inf-disk." + std::to_string(::getpid()));
    fs::create_directories(disk);
    qmtest::SmallDiskOutcome o = qmtest::OnSmallDisk(disk, 16u << 20, [&]() -> std::string {
        const std::string root = (disk / "machine").string();
        if (!Machine_Create(root)) return "could not make the machine";
        std::string host, store;
        if (!MapPath(u"C:\\Pkg\\a.inf", host, nullptr) || !MapPath(u"C:\\Windows\\INF", store, nullptr))
            return "no path";
        fs::create_directories(fs::path(host).parent_path());
        std::ofstream(host) << kInf;
        auto listing = [&] {
            std::vector<std::string> names;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(store, ec)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> before = listing();
        {
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(1 << 16, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        std::string report;
        SetLastError(0);
        if (SetupCopyOEMInfW(u"C:\\Pkg\\a.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr))
            report += "the copy on a full disk succeeded\n";
        else if (GetLastError() != ERROR_DISK_FULL)
            report += "the copy failed with " + std::to_string(GetLastError()) + "\n";
        if (listing() != before) report += "the INF store changed\n";
        return report;
    });
    std::error_code ec;
    fs::remove_all(disk, ec);
    if (o.what == qmtest::SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
    ASSERT_EQ(o.what, qmtest::SmallDiskOutcome::kRan) << o.report;
    EXPECT_EQ(o.report, "");
}

}  // namespace
