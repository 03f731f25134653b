// The guarded folder removal of the package.
#include <string>
#include <vector>

#include "Install/common/FolderRemoval.h"
#include "support/machine_fixture.h"

namespace {

// Builds the same tree on the simulated machine before each test: the package base with a target
// subfolder and a neighbour, folders outside the base, and files in system and profile folders.
// The refusal cases later check that all of these survive.
class FolderRemoval : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The package's folders, another product's folder beside them, and decoys.
        for (const char16_t* d : {u"C:\\Program Files\\Kelmorra", u"C:\\Program Files\\Kelmorra\\Printer",
                                  u"C:\\Program Files\\Kelmorra\\Printer\\bin", u"C:\\Program Files\\Kelmorra\\Other",
                                  u"C:\\Outside", u"C:\\Outside\\Data"})
            ASSERT_TRUE(CreateDirectoryW(d, nullptr)) << winsim::Narrow(d);
        for (const char16_t* f : {u"C:\\Program Files\\Kelmorra\\Printer\\setup.ini",
                                  u"C:\\Program Files\\Kelmorra\\Printer\\bin\\tool.exe",
                                  u"C:\\Program Files\\Kelmorra\\Other\\keep.dat", u"C:\\Outside\\Data\\keep.dat",
                                  u"C:\\Windows\\System32\\keep.dll", u"C:\\Users\\User\\Desktop\\keep.txt"})
            Put(f);
        // The file and its folder are both made read-only, so the removal test shows that
        // DeleteFolderTree gets rid of read-only entries rather than stopping at them.
        SetFileAttributesW(u"C:\\Program Files\\Kelmorra\\Printer\\bin\\tool.exe", FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW(u"C:\\Program Files\\Kelmorra\\Printer\\bin", FILE_ATTRIBUTE_READONLY);
    }
    // Creates or truncates a file and writes a single byte into it. An ASSERT inside this void
    // helper only leaves the helper, so the calling SetUp or test carries on after a failure.
    void Put(const char16_t* path) {
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << winsim::Narrow(path);
        DWORD n = 0;
        WriteFile(h, "x", 1, &n, nullptr);
        CloseHandle(h);
    }
    // Any attributes at all mean the path exists, so this one check serves for files and folders
    // alike.
    static bool Exists(const std::u16string& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // The folder that every package target in these tests must lie strictly below; the base itself
    // is among the refused paths.
    static constexpr char16_t kBase[] = u"C:\\Program Files\\Kelmorra";
};

TEST_F(FolderRemoval, AllowedTargetGoesWithItsReadOnlyFilesAndItsNeighbourStays) {
    // Code 0 means the tree went, even though it holds the read-only folder and file made in
    // SetUp.
    EXPECT_EQ(DeleteFolderTree(u"C:\\Program Files\\Kelmorra\\Printer", kBase), 0);
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Kelmorra\\Printer"));
    EXPECT_TRUE(Exists(u"C:\\Program Files\\Kelmorra\\Other\\keep.dat"));
    // A second call on the folder that is now gone returns 2, not 0, so callers can tell a missing
    // target from a removed one.
    EXPECT_EQ(DeleteFolderTree(u"C:\\Program Files\\Kelmorra\\Printer", kBase), 2);
    // An empty trace shows that neither call above was refused, because every refused call in the
    // next test leaves at least one trace line.
    EXPECT_TRUE(winsim::Trace_Lines().empty());
}

TEST_F(FolderRemoval, RefusedTargetsStayUntouched) {
    // Each pair is a path and its base. The cases cover the base and its ancestors, siblings, "."
    // and ".." steps, empty steps, wildcards, relative paths, a bare drive, and system and profile
    // folders. They also include names that the file layer would shorten by dropping trailing dots
    // and spaces.
    const std::vector<std::pair<std::u16string, std::u16string>> refused = {
        {kBase, kBase},                                                   // the base itself
        {u"C:\\Program Files", kBase},                                     // above the base
        {u"C:\\Outside\\Data", kBase},                                     // beside it
        {u"C:\\Program Files\\Kelmorra\\..\\Kelmorra\\Other", kBase},      // a ".." step
        {u"C:\\Program Files\\Kelmorra\\\\Other", kBase},                  // an empty step
        {u"C:\\Program Files\\Kelmorra\\.\\Other", kBase},                 // a "." step
        {u"Program Files\\Kelmorra\\Other", u"Program Files\\Kelmorra"},   // no drive colon
        {u"C:\\Program Files\\Kelmorra\\O*", kBase},                       // a wildcard
        {u"C:\\Outside\\Data", u"C:"},  // a bare drive is its current folder, not its root
        {u"C:\\", u"C:\\"},
        {u"C:\\Windows", u"C:\\"},
        {u"C:\\Windows\\System32", u"C:\\Windows"},
        {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3", u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {u"C:\\Windows\\System32\\spool\\drivers", u"C:\\Windows\\System32"},  // holds the driver folders
        {u"C:\\Windows\\inf", u"C:\\Windows"},
        {u"C:\\Program Files", u"C:\\"},
        {u"C:\\Users", u"C:\\"},
        {u"C:\\Users\\User", u"C:\\Users"},
        {u"C:\\Users\\Another", u"C:\\Users"},                            // every profile
        {u"C:\\Users\\Another\\AppData\\Roaming", u"C:\\Users\\Another"},
        {u"C:\\Users\\User\\AppData", u"C:\\Users\\User"},
        {u"C:\\Users\\User\\Desktop", u"C:\\Users\\User"},
        {u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", u"C:\\ProgramData"},
        {u"C:\\ProgramData\\Microsoft", u"C:\\ProgramData"},              // holds the Programs folder
        {u"C:\\Users\\Public\\Desktop", u"C:\\Users\\Public"},
        // Steps as the file layer uses them: trailing dots and spaces dropped.
        {u"C:\\Windows.", u"C:\\"},
        {u"C:\\Windows \\System32. ", u"C:\\Windows"},
        {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3.", u"C:\\Windows\\System32\\spool\\drivers\\x64"},
        {u"C:\\Program Files\\Kelmorra\\...", kBase},                 // climbs as ".."
        {u"C:\\Program Files\\Kelmorra\\. .", kBase},
        {u"C:\\Program Files\\Kelmorra\\Other\\..\\..", kBase},
        // The system's shared folders below Windows and Program Files.
        {u"C:\\Windows\\WinSxS", u"C:\\Windows"},
        {u"C:\\Windows\\Boot", u"C:\\Windows"},
        {u"C:\\Windows\\System32\\config", u"C:\\Windows\\System32"},
        {u"C:\\Windows\\System32\\catroot", u"C:\\Windows\\System32"},
        {u"C:\\Program Files\\Common Files", u"C:\\Program Files"},
        {u"C:\\Program Files\\common files.", u"C:\\Program Files"},
    };
    // Makes the second profile exist, so that its survival is checked below along with the rest.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Users\\Another", nullptr));
    for (auto& [path, base] : refused) {
        EXPECT_FALSE(IsSafeRemovalTarget(path.c_str(), base.c_str())) << winsim::Narrow(path);
        // The trace is cleared for each pair, so a non-empty trace afterwards comes from this
        // pair's own calls. Both the tree removal and the empty-folder removal must log their
        // refusal.
        winsim::Trace_Clear();
        DeleteFolderTree(path.c_str(), base.c_str());
        RemoveEmptyFolder(path.c_str(), base.c_str());
        EXPECT_FALSE(winsim::Trace_Lines().empty()) << winsim::Narrow(path);
    }
    // These files and folders lie inside or below refused targets. None of them may have been
    // touched by the loop.
    for (const char16_t* p : {u"C:\\Program Files\\Kelmorra\\Other\\keep.dat", u"C:\\Outside\\Data\\keep.dat",
                              u"C:\\Windows\\System32\\keep.dll", u"C:\\Users\\User\\Desktop\\keep.txt",
                              u"C:\\Users\\Another", u"C:\\Windows\\inf",
                              u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"})
        EXPECT_TRUE(Exists(p)) << winsim::Narrow(p);
    // A single trailing separator does not count as an empty step, so this path is still accepted.
    EXPECT_TRUE(IsSafeRemovalTarget(u"C:\\Program Files\\Kelmorra\\Other\\", kBase));  // a trailing separator
    // A trailing dot names the folder without it: that folder is the one removed.
    EXPECT_TRUE(IsSafeRemovalTarget(u"C:\\Program Files\\Kelmorra\\Other.", kBase));
    // The trailing dot and space are dropped, so "Other. " resolves to Other, which lies below the
    // base and is removed with code 0.
    EXPECT_EQ(DeleteFolderTree(u"C:\\Program Files\\Kelmorra\\Other. ", kBase), 0);
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Kelmorra\\Other"));
    // An empty path gives 3, while the bare drive below gives 0, the same code as a successful
    // removal.
    EXPECT_EQ(RemoveEmptyFolder(u"", kBase), 3);
    EXPECT_EQ(RemoveEmptyFolder(u"C:", kBase), 0);
}

TEST_F(FolderRemoval, AJunctionInsideTheTreeGoesAndItsTargetStaysWhole) {
    // A directory link inside the target points at a folder outside the base that holds keep.dat.
    // Removing the target must remove the link itself and must not go through it.
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\Program Files\\Kelmorra\\Printer\\Data", u"C:\\Outside\\Data",
                                    SYMBOLIC_LINK_FLAG_DIRECTORY));
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\Program Files\\Kelmorra\\Link", u"C:\\Outside", SYMBOLIC_LINK_FLAG_DIRECTORY));
    EXPECT_EQ(DeleteFolderTree(u"C:\\Program Files\\Kelmorra\\Printer", kBase), 0);
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Kelmorra\\Printer"));
    // Here the target is a link itself. Removing it returns 0 and leaves the folder it points at
    // in place.
    EXPECT_EQ(DeleteFolderTree(u"C:\\Program Files\\Kelmorra\\Link", kBase), 0);  // the target itself a link
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Kelmorra\\Link"));
    // The outside file survives both removals, so neither call followed a link into its target.
    EXPECT_TRUE(Exists(u"C:\\Outside\\Data\\keep.dat"));
}

TEST_F(FolderRemoval, EmptyFoldersGoUpToTheBase) {
    for (const char16_t* d : {u"C:\\A", u"C:\\A\\B", u"C:\\A\\B\\C"}) ASSERT_TRUE(CreateDirectoryW(d, nullptr));
    Put(u"C:\\A\\file.txt");
    // Only C and B are empty: both go, A stays.
    EXPECT_EQ(RemoveEmptyFolder(u"C:\\A\\B\\C", u"C:\\"), 0);
    EXPECT_FALSE(Exists(u"C:\\A\\B"));
    EXPECT_TRUE(Exists(u"C:\\A\\file.txt"));

    // The walk stops at the base even when the base is empty, and goes on
    // above a folder that is not.
    for (const char16_t* d : {u"C:\\Program Files\\Kelmorra\\Other\\X", u"C:\\Program Files\\Kelmorra\\Other\\X\\Y"})
        ASSERT_TRUE(CreateDirectoryW(d, nullptr));
    // Once keep.dat is deleted, Other holds only X, so Other would be empty after the walk.
    DeleteFileW(u"C:\\Program Files\\Kelmorra\\Other\\keep.dat");
    // Y goes, then X. Other is the base, so it stays even though it is now empty.
    EXPECT_EQ(RemoveEmptyFolder(u"C:\\Program Files\\Kelmorra\\Other\\X\\Y", u"C:\\Program Files\\Kelmorra\\Other"), 0);
    EXPECT_FALSE(Exists(u"C:\\Program Files\\Kelmorra\\Other\\X"));
    EXPECT_TRUE(Exists(u"C:\\Program Files\\Kelmorra\\Other"));
}

}  // namespace
