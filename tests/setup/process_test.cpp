// The setup program as real processes on one machine.
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "Install/wizard/InstallFrame.h"
#include "Install/app/SetupStartup.h"
#include "Install/common/SetupLock.h"
#include "platform/windows/uidriver.h"
#include "setup_fixture.h"
#include "support/patience.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class SetupProcessTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        pics_ = root_ + "/pictures";
        fs::create_directories(pics_);
        Place(u"C:\\Pkg");
    }
    // Copies the program and the package's configuration into a folder.
    void Place(const std::u16string& folder) {
        std::string dir = Host(folder);
        fs::create_directories(dir);
        fs::copy_file(QM_WIZARD64, dir + "/Wizard64.exe", fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml", dir + "/SetupCFG.xml",
                      fs::copy_options::overwrite_existing);
    }
    // Adds the language and bitmap libraries of the package.
    void PlaceLibraries(const std::u16string& folder) {
        fs::copy(QM_SETUP_PACKAGE, Host(folder), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Waits (bounded) until no instance holds the install mutex.
    void AwaitInstallEnd() {
        for (unsigned i = 0; i < kHangMs / 10; ++i) {
            HANDLE h = CreateMutexW(nullptr, FALSE, SetupMutexName(kSetupModeInstall));
            const bool other = GetLastError() == ERROR_ALREADY_EXISTS;
            CloseHandle(h);
            if (!other) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the install instance did not end";
    }
    bool Traced(const std::string& line) {
        auto log = TraceLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Starts the program of a Windows folder with arguments and extra
    // environment; returns its process id.
    pid_t Start(const std::u16string& folder, std::vector<std::string> args, std::vector<std::string> env = {}) {
        std::string exe = Host(folder + u"\\Wizard64.exe");
        args.insert(args.begin(), exe);
        std::vector<std::string> envs = {"QM_MACHINE_ROOT=" + root_, "QM_UI_SNAPSHOT_DIR=" + pics_};
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("QM_", 0) != 0) envs.push_back(v);
        }
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }
    int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Pictures of frames of a window class written so far.
    int Frames(const char* classSuffix) {
        int n = 0;
        for (const std::string& l : TraceLog())
            if (l.find("snapshot") != std::string::npos && l.find(classSuffix) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> TraceLog() {
        std::vector<std::string> lines;
        std::ifstream in(root_ + "/trace.log");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Waits (bounded) for a frame picture; the other process keeps running.
    bool AwaitFrames(const char* classSuffix, int count) {
        for (unsigned i = 0; i < kHangMs / 10 && Frames(classSuffix) < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Frames(classSuffix) >= count;
    }
    // Environment of an instance that stays open until Release().
    std::vector<std::string> Held() {
        return {"QM_UI_HOLD_MS=60000", "QM_UI_RELEASE_FILE=" + root_ + "/release"};
    }
    void Release() { std::ofstream(root_ + "/release") << "1"; }
    // The last message box shown since the trace had `before` lines: its
    // trace line ("ui: message box ...") and the line of its picture.
    struct Box {
        std::string text, picture;
    };
    Box LastBox(size_t before) {
        const std::vector<std::string> log = TraceLog();
        Box box;
        for (size_t i = before; i < log.size(); ++i) {
            if (log[i].rfind("ui: message box ", 0) == 0) box.text = log[i];
            if (log[i].find("/box-") != std::string::npos && log[i].find(" message box") != std::string::npos)
                box.picture = log[i];
        }
        return box;
    }
    std::string pics_;
};

TEST_F(SetupProcessTest, InstallFrameFromThePackage) {
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {})), 0);
    EXPECT_EQ(Frames("WNDCLASS_INS"), 1);
    bool png = false;
    for (auto& e : fs::directory_iterator(pics_)) png |= e.path().extension() == ".png";
    EXPECT_TRUE(png);
}

TEST_F(SetupProcessTest, UninstallOnlyFromTheInstalledCopy) {
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {"-uninstall"})), 3);  // refused
    EXPECT_EQ(Frames("WNDCLASS_UNI"), 0);
    const std::u16string copy = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    Place(copy);
    EXPECT_EQ(Wait(Start(copy, {"-uninstall"})), 0);
    EXPECT_EQ(Frames("WNDCLASS_UNI"), 1);
}

// A configuration that cannot be read ends the program with 1, saying so in
// a box in the user's display language and naming the file.
TEST_F(SetupProcessTest, MissingConfigurationEndsWithCodeOne) {
    fs::remove(Host(u"C:\\Pkg\\SetupCFG.xml"));
    const std::string script = root_ + "/empty.ui";
    std::ofstream(script).flush();
    Machine_Settings().userUiLangId = 0x040C;
    ASSERT_TRUE(Machine_SaveSettings());
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {}, {"QM_UI_SCRIPT=" + script})), 1);
    EXPECT_EQ(Frames("WNDCLASS"), 0);
    auto log = TraceLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "XMLload fail"), log.end());
    const Box box = LastBox(0);
    EXPECT_NE(box.text.find("Le programme d'installation ne peut pas lire son fichier de configuration "
                            "C:\\Pkg\\SetupCFG.xml."),
              std::string::npos)
        << box.text;
    EXPECT_FALSE(box.picture.empty());
}

TEST_F(SetupProcessTest, OneInstancePerMode) {
    const std::u16string copy = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    Place(copy);
    pid_t first = Start(u"C:\\Pkg", {}, Held());
    ASSERT_TRUE(AwaitFrames("WNDCLASS_INS", 1));
    // A second install start ends at once without a frame, refused.
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {})), 3);
    EXPECT_EQ(Frames("WNDCLASS_INS"), 1);
    // The other mode shows its frame, then refuses by the machine's setup lock.
    EXPECT_EQ(Wait(Start(copy, {"-uninstall"})), 3);
    EXPECT_EQ(Frames("WNDCLASS_UNI"), 1);
    Release();
    EXPECT_EQ(Wait(first), 0);
}

// Waits (bounded) until the condition holds.
bool Eventually(const std::function<bool()>& cond) {
    for (unsigned i = 0; i < kHangMs / 10 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}

TEST_F(SetupProcessTest, SecondStartRestoresAndRaisesTheFirstFrame) {
    const std::string script = root_ + "/minimize.ui";
    std::ofstream(script) << "minimize\n";
    std::vector<std::string> env = Held();
    env.push_back("QM_UI_SCRIPT=" + script);
    pid_t first = Start(u"C:\\Pkg", {}, env);
    // This test process sees the other process's frame through the machine.
    HWND frame = nullptr;
    ASSERT_TRUE(Eventually([&] {
        frame = FindWindowW(u"Q7VOLK SFP WNDCLASS_INS", nullptr);
        return frame && IsIconic(frame);
    }));
    DWORD pid = 0;
    GetWindowThreadProcessId(frame, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(first));
    EXPECT_NE(GetForegroundWindow(), frame);
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {})), 3);
    EXPECT_TRUE(Eventually([&] { return !IsIconic(frame) && IsWindowVisible(frame); }));
    EXPECT_EQ(GetForegroundWindow(), frame);
    EXPECT_EQ(Frames("WNDCLASS_INS"), 1);
    Release();
    EXPECT_EQ(Wait(first), 0);
    // The frame left the machine's list with its process.
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(FindWindowW(u"Q7VOLK SFP WNDCLASS_INS", nullptr), nullptr);
}

TEST_F(SetupProcessTest, ScriptedRunClicksSnapsAndCloses) {
    const std::string script = root_ + "/run.ui";
    std::ofstream(script) << "# a short visit\nsnapshot\nclick 999\nclose\nclick 1\n";
    // No hold: the script alone ends the frame.
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {}, {"QM_UI_SCRIPT=" + script})), 0);
    auto log = TraceLog();
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("ui: snapshot " + pics_ + "/script-1.png"));
    EXPECT_TRUE(fs::exists(pics_ + "/script-1.png"));
    EXPECT_TRUE(has("ui: click 999 (not done)"));
    EXPECT_TRUE(has("ui: close"));
    EXPECT_FALSE(has("ui: click 1"));  // the frame was gone
    EXPECT_EQ(Frames("WNDCLASS_INS"), 1);
}

// The file that holds the install mutex's name on the machine while an
// instance holds the mutex (the stand-in's named mutexes: one file each, its
// name the name's characters in four hexadecimal digits).
std::string InstallMutexFile(const std::string& root) {
    std::string hex;
    char digits[8];
    for (const WCHAR* c = SetupMutexName(kSetupModeInstall); *c; ++c) {
        std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(*c));
        hex += digits;
    }
    return root + "/mutexes/" + hex;
}

TEST_F(SetupProcessTest, RelaunchHandsOverFromAnEndingInstance) {
    pid_t first = Start(u"C:\\Pkg", {}, Held());
    ASSERT_TRUE(AwaitFrames("WNDCLASS_INS", 1));
    // The new instance starts while the old one still holds the mutex, and
    // the old one ends only once the new one found it held: it closes the
    // handle of each try that found the mutex taken, and nothing else opens
    // the mutex's file while the old instance waits for its release.
    const std::string mutexFile = InstallMutexFile(root_);
    ASSERT_TRUE(fs::exists(mutexFile));
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, mutexFile.c_str(), IN_CLOSE_WRITE), 0);
    pid_t second = Start(u"C:\\Pkg", {"-install", "-Languange", "English"});
    pollfd p{watch, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, static_cast<int>(kHangMs))) < 0 && errno == EINTR) {
    }
    close(watch);
    EXPECT_EQ(ready, 1) << "the relaunched instance never tried the install mutex";
    Release();
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_EQ(Frames("WNDCLASS_INS"), 2);
}

// A setup lock whose name is refused for lack of access is, on Windows,
// one another user's setup program holds: the program refuses to run
// (the refused exit code) and changes nothing.
TEST_F(SetupProcessTest, ASetupLockRefusedForLackOfAccessRefusesTheRun) {
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {}, {"QM_MUTEX_CREATE_FAILS=1"})), 3);
    EXPECT_TRUE(Traced("setup lock: another user's setup program is running"));
}

// A setup lock that cannot be made for another reason (here, no memory)
// keeps no second setup program out: this one refuses to run as well.
TEST_F(SetupProcessTest, ASetupLockThatCannotBeMadeRefusesTheRun) {
    EXPECT_EQ(Wait(Start(u"C:\\Pkg", {}, {"QM_MUTEX_CREATE_FAILS=8"})), 3);
    EXPECT_TRUE(Traced("setup lock: the mutex cannot be made (error 8); the program does not run"));
}

// A setup lock the machine cannot keep (its mutexes folder replaced by a
// file) is refused with the system's true reason, in the person's language
// and in a box that has its picture: never as another setup program
// running.
TEST_F(SetupProcessTest, ASetupLockTheMachineCannotKeepIsNamedWithItsTrueReason) {
    PlaceLibraries(u"C:\\Pkg");
    fs::remove_all(root_ + "/mutexes");
    std::ofstream(root_ + "/mutexes") << "a file";
    const std::string script = root_ + "/empty.ui";
    std::ofstream(script).flush();
    const struct {
        const char* language;
        const char* said;
    } languages[] = {
        {"English", "(Insufficient system resources exist to complete the requested service)"},
        {"French", "(Les ressources système sont insuffisantes pour terminer le service demandé)"},
        {"Arabic", "(لا تتوفر موارد نظام كافية لإكمال الخدمة المطلوبة)"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        const size_t before = TraceLog().size();
        EXPECT_EQ(Wait(Start(u"C:\\Pkg", {"-install", "-Languange", l.language}, {"QM_UI_SCRIPT=" + script})), 3);
        const Box box = LastBox(before);
        EXPECT_NE(box.text.find(l.said), std::string::npos) << box.text;
        EXPECT_FALSE(box.picture.empty());
    }
    EXPECT_TRUE(Traced("setup lock: the mutex cannot be made (error 1450); the program does not run"));
    EXPECT_FALSE(Traced("setup lock: another user's setup program is running"));
}

// The refusals that come before the configuration is read say why in a box
// with its picture, in the user's display language: the uninstaller copied
// out of its folder and started, and the installed uninstaller started
// while its removal's batch holds the setup lock and has deleted its
// configuration already.  Each ends with 3 and changes nothing.
TEST_F(SetupProcessTest, RefusalsBeforeTheConfigurationSayWhyInTheUsersLanguage) {
    const std::u16string installed = u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst";
    const std::u16string elsewhere = u"C:\\Users\\User\\Desktop\\Uninst";
    Place(installed);
    Place(elsewhere);
    fs::remove(Host(installed + u"\\SetupCFG.xml"));
    // The batch's hold of the setup lock.
    HANDLE batch = CreateMutexW(nullptr, TRUE, kSetupLockName);
    ASSERT_NE(batch, nullptr);
    const std::string script = root_ + "/empty.ui";
    std::ofstream(script).flush();
    const struct {
        LANGID display;
        const char* notInstalled;
        const char* anotherRuns;
    } languages[] = {
        {0x0409, "This uninstallation program is not the one the installation placed, so it removes nothing.",
         "Another setup program is running on this computer."},
        {0x040C, "Ce programme de désinstallation n'est pas celui que l'installation a placé : il ne supprime rien.",
         "Un autre programme d'installation ou de désinstallation est en cours sur cet ordinateur."},
        {0x0401, "برنامج إلغاء التثبيت هذا ليس البرنامج الذي وضعه التثبيت، لذلك لا يزيل شيئًا.",
         "يعمل برنامج إعداد آخر على هذا الكمبيوتر."},
    };
    const std::map<std::string, std::string> before = [&] {
        std::map<std::string, std::string> files;
        for (auto& e : fs::recursive_directory_iterator(Host(u"C:\\")))
            if (e.is_regular_file()) files[e.path().string()] = ReadHostFile(e.path().string());
        return files;
    }();
    for (const auto& l : languages) {
        SCOPED_TRACE(l.display);
        Machine_Settings().userUiLangId = l.display;
        ASSERT_TRUE(Machine_SaveSettings());
        size_t mark = TraceLog().size();
        EXPECT_EQ(Wait(Start(elsewhere, {"-uninstall"}, {"QM_UI_SCRIPT=" + script})), 3);
        Box box = LastBox(mark);
        EXPECT_NE(box.text.find(l.notInstalled), std::string::npos) << box.text;
        EXPECT_FALSE(box.picture.empty());
        mark = TraceLog().size();
        EXPECT_EQ(Wait(Start(installed, {"-uninstall"}, {"QM_UI_SCRIPT=" + script})), 3);
        box = LastBox(mark);
        EXPECT_NE(box.text.find(l.anotherRuns), std::string::npos) << box.text;
        EXPECT_FALSE(box.picture.empty());
    }
    EXPECT_EQ(Frames("WNDCLASS_UNI"), 0);
    for (const auto& [file, bytes] : before) EXPECT_EQ(ReadHostFile(file), bytes) << file;
    CloseHandle(batch);
}

// A language chosen at step 1 ends this wizard and starts the program again
// with the exact command line; the new instance shows in that language.
TEST_F(SetupProcessTest, RelaunchShowsTheWizardInTheNewLanguage) {
    PlaceLibraries(u"C:\\Pkg");
    ASSERT_TRUE(LoadSetupConfigFrom(u"C:\\Pkg\\SetupCFG.xml"));
    ASSERT_TRUE(RegisterFrameClass(kSetupModeInstall));
    CDlg_MainManage frame(nullptr, u"English");
    ASSERT_NE(frame.m_hLangDll, nullptr);
    ASSERT_EQ(frame.m_vecLanguages.size(), 3u);
    frame.m_nStep = 1;
    int relaunched = -1;
    winsim::Dialog_Script([&](HWND) {
        // The new instance writes its frame's picture.
        setenv("QM_UI_SNAPSHOT_DIR", pics_.c_str(), 1);
        relaunched = frame.RelaunchWithLanguage(u"French");
        unsetenv("QM_UI_SNAPSHOT_DIR");
    });
    EXPECT_EQ(frame.DoModal(), IDOK);  // the old wizard ends
    EXPECT_EQ(relaunched, 1);
    const std::vector<std::u16string> started = winsim::Process_Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], u"\"C:\\Pkg\\Wizard64.exe\" -install -Languange \"French\" ");
    ASSERT_TRUE(AwaitFrames("WNDCLASS_INS", 1));
    AwaitInstallEnd();
    EXPECT_TRUE(Traced("language library C:\\Pkg\\Lang\\x64\\SetupFRA.dll"));
    UnregisterClassW(SetupWindowClass(kSetupModeInstall), AfxGetInstanceHandle());
}

}  // namespace
