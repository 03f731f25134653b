// Shell folders of the stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/machine_fixture.h"

namespace {

// Fixture for the shell folder tests. Each test's folder overrides and injected failures are
// undone before the base fixture's TearDown, so none of them carries into later tests.
class ShellFolders : public MachineTest {
protected:
    void TearDown() override {
        winsim::Shell_ResetFolders();
        MachineTest::TearDown();
    }
};

TEST_F(ShellFolders, KnownFoldersAndCreation) {
    WCHAR path[MAX_PATH];
    // Both SHGFP_TYPE_CURRENT here and the plain 0 below are accepted as the flags argument, and
    // each gives the folder's current path.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), winsim::KnownFolder_AppData());
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), winsim::KnownFolder_ProgramFiles());
    // The test expects 0x7F to have no folder behind it, so the call is refused with E_INVALIDARG
    // and gives no path.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);

    // A folder that does not exist is made only on request.
    const std::u16string odd = u"C:\\Users\\User\\Odd\\Place";
    // APPDATA now points at a directory that is not on the host, so the next calls depend on
    // whether creation is asked for.
    winsim::Shell_SetFolderPath(CSIDL_APPDATA, odd);
    // When creation is not asked for, a folder that is absent fails the call with
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND). The path is not returned with S_OK.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
    // With fCreate TRUE the folder is made on the host and its path is written to the buffer.
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_EQ(std::u16string(path), odd);
    // Host turns the Windows path into a host path, so the real directory is checked and not just
    // the string that came back.
    EXPECT_TRUE(std::filesystem::is_directory(Host(odd)));
}

TEST_F(ShellFolders, FailureRule) {
    // The buffer starts as "x" so that a failed call can be seen to empty it.
    WCHAR path[MAX_PATH] = u"x";
    winsim::Shell_SetFolderFailure(CSIDL_APPDATA, E_FAIL);
    // The rule set for CSIDL_APPDATA still matches when CSIDL_FLAG_CREATE is OR'ed into the id.
    // Asking for creation does not get past the injected failure.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), E_FAIL);
    // On failure the buffer is left as an empty string, not with the "x" it held before.
    EXPECT_EQ(path[0], 0);
    // Failures apply to one id only, so LOCAL_APPDATA still resolves.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
    // Shell_ResetFolders also clears injected failures, because APPDATA succeeds again after it.
    winsim::Shell_ResetFolders();
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
}

// The path helpers of the shell's utility library.
TEST_F(MachineTest, ShellPathHelpers) {
    // Each row runs both helpers on a fresh copy of the same input, since both change the buffer
    // in place.
    struct Case {
        const char16_t* path;
        const char16_t* added;  // after PathAddBackslashW
        const char16_t* removed;  // after PathRemoveFileSpecW (nullptr: unchanged, FALSE)
    } cases[] = {
        {u"C:\\Pkg", u"C:\\Pkg\\", u"C:\\"},
        {u"C:\\Pkg\\Lang\\x64", u"C:\\Pkg\\Lang\\x64\\", u"C:\\Pkg\\Lang"},
        {u"C:\\Pkg\\", u"C:\\Pkg\\", u"C:\\Pkg"},
        {u"C:\\", u"C:\\", nullptr},
        {u"\\name", u"\\name\\", u"\\"},
        {u"name", u"name\\", u""},
        {u"\\\\server\\share", u"\\\\server\\share\\", nullptr},
        {u"", u"", nullptr},
    };
    for (const Case& c : cases) {
        WCHAR buf[MAX_PATH];
        wcscpy_s16(buf, MAX_PATH, c.path);
        // The return value points at the terminating NUL. For example, "C:\\Pkg" becomes the
        // 7-character "C:\\Pkg\\", so end is buf + 7. An empty path gets no backslash.
        LPWSTR end = PathAddBackslashW(buf);
        EXPECT_EQ(std::u16string(buf), c.added) << winsim::Narrow(c.path);
        EXPECT_EQ(end, buf + std::u16string(buf).size());
        wcscpy_s16(buf, MAX_PATH, c.path);
        // TRUE only when something was removed. A drive root, a UNC server-and-share and an empty
        // path give FALSE. A trailing separator alone counts as a removal ("C:\\Pkg\\" becomes
        // "C:\\Pkg"), and a bare name becomes empty.
        EXPECT_EQ(PathRemoveFileSpecW(buf), c.removed ? TRUE : FALSE) << winsim::Narrow(c.path);
        EXPECT_EQ(std::u16string(buf), c.removed ? c.removed : c.path);
    }
    // MAX_PATH bounds: a full buffer is left alone.
    std::u16string full(MAX_PATH - 1, u'a');
    WCHAR buf[MAX_PATH];
    // The string is MAX_PATH - 1 characters long, so with its NUL it fills the buffer and leaves
    // no room for a separator.
    wcscpy_s16(buf, MAX_PATH, full.c_str());
    // When there is no room, the result is nullptr and the buffer is not changed.
    EXPECT_EQ(PathAddBackslashW(buf), nullptr);
    EXPECT_EQ(std::u16string(buf), full);
    // PathAppendW also refuses the overflow instead of cutting the result short.
    EXPECT_FALSE(PathAppendW(buf, u"b"));
    EXPECT_EQ(std::u16string(buf), full);

    struct Join {
        const char16_t* path;
        const char16_t* more;
        const char16_t* joined;
    } joins[] = {
        {u"C:\\Pkg", u"Lang\\SetupENU.dll", u"C:\\Pkg\\Lang\\SetupENU.dll"},
        {u"C:\\Pkg\\", u"\\Lang", u"C:\\Pkg\\Lang"},
        {u"C:\\Pkg\\Sub", u"..\\Other\\.\\x.inf", u"C:\\Pkg\\Other\\x.inf"},
        {u"C:\\", u"..\\..\\x", u"C:\\x"},  // ".." never climbs above the root
        {u"C:\\Pkg", u"", u"C:\\Pkg"},
    };
    for (const Join& j : joins) {
        wcscpy_s16(buf, MAX_PATH, j.path);
        // Exactly one separator is put between the parts, and a leading backslash on the added
        // part is not doubled. "." and ".." are resolved. For example, "C:\\Pkg\\Sub" plus
        // "..\\Other\\.\\x.inf" drops Sub and the ".", which gives "C:\\Pkg\\Other\\x.inf". An
        // empty added part leaves the path as it was and still returns TRUE.
        EXPECT_TRUE(PathAppendW(buf, j.more)) << winsim::Narrow(j.more);
        EXPECT_EQ(std::u16string(buf), j.joined);
    }
    // A null part to append gives FALSE.
    EXPECT_FALSE(PathAppendW(buf, nullptr));

    // Existence and empty folders.
    std::filesystem::create_directories(Host(u"C:\\Pkg\\Empty"));
    // The temporary stream writes and closes at the end of this statement, so the file exists
    // before the checks below.
    std::ofstream(Host(u"C:\\Pkg\\file.txt")) << "x";
    EXPECT_TRUE(PathFileExistsW(u"C:\\Pkg\\file.txt"));
    // Paths are matched without regard to case, and a directory counts as existing.
    EXPECT_TRUE(PathFileExistsW(u"c:\\pkg\\EMPTY"));
    EXPECT_FALSE(PathFileExistsW(u"C:\\Pkg\\missing"));
    EXPECT_FALSE(PathFileExistsW(u""));
    EXPECT_FALSE(PathFileExistsW(nullptr));
    EXPECT_TRUE(PathIsDirectoryEmptyW(u"C:\\Pkg\\Empty"));
    // A trailing backslash on the directory is accepted.
    EXPECT_TRUE(PathIsDirectoryEmptyW(u"C:\\Pkg\\Empty\\"));
    // Pkg holds Empty and file.txt. A file and a missing path both give FALSE here, not an error.
    EXPECT_FALSE(PathIsDirectoryEmptyW(u"C:\\Pkg"));
    EXPECT_FALSE(PathIsDirectoryEmptyW(u"C:\\Pkg\\file.txt"));
    EXPECT_FALSE(PathIsDirectoryEmptyW(u"C:\\Pkg\\missing"));
}

}  // namespace
