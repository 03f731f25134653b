// Paths and files of the simulated machine.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files/hostfile.h"
#include "support/machine_fixture.h"

namespace {

// Open wraps CreateFileW with no security attributes or template. Put creates or truncates a file
// and writes data; an ASSERT inside it only returns from Put, so the calling test goes on.
class FilesTest : public MachineTest {
protected:
    HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    void Put(const char16_t* path, const std::string& data) {
        HANDLE h = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
        CloseHandle(h);
    }
};

TEST_F(FilesTest, PathsMatchWithoutCaseAndKeepTheNameOnDisk) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
    Put(u"C:\\Data\\Report.TXT", "abc");
    // Every spelling reaches the one file; the disk keeps the first spelling.
    for (const char16_t* p : {u"c:\\data\\report.txt", u"C:/DATA/REPORT.txt", u"C:\\Data\\.\\x\\..\\Report.TXT",
                              u"\\\\?\\C:\\data\\Report.txt"}) {
        EXPECT_EQ(GetFileAttributesW(p), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) << winsim::Narrow(p);
    }
    // On the host the file keeps its created spelling, and no lower-case twin of the folder was
    // made.
    EXPECT_TRUE(std::filesystem::exists(root_ + "/drives/c/Data/Report.TXT"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/drives/c/data"));
    WIN32_FIND_DATAW fd;
    // The pattern matches regardless of case and reports the name as stored; the one match is
    // followed by ERROR_NO_MORE_FILES.
    HANDLE f = FindFirstFileW(u"c:\\DATA\\*.txt", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(fd.cFileName), u"Report.TXT");
    EXPECT_EQ(fd.nFileSizeLow, 3u);
    EXPECT_FALSE(FindNextFileW(f, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(f));
}

// A path reaches the names on disk whichever of its folders or its last name
// is spelled otherwise, there or not (a new name keeps its spelling under
// the folder on disk); names beside it that are longer, shorter or not ASCII
// are never taken for it.
TEST_F(FilesTest, EachComponentFindsItsNameOnDiskWhereverTheSpellingDiffers) {
    namespace fs = std::filesystem;
    // Files are made directly on the host, not through the API, so MapPath must read the host
    // folders to match each name.
    const fs::path c = root_ + "/drives/c";
    fs::create_directories(c / "Data" / "Sub");
    fs::create_directories(c / "Data" / "\xC3\x84rger");  // "Ärger"
    // Beside Report.TXT lie a longer name, a shorter one and a non-ASCII one, each of which a
    // loose match could pick instead.
    for (const char* name : {"Report.TXT", "Report.TXT.bak", "Repor", "R\xC3\xA9port.txt"})
        std::ofstream(c / "Data" / "Sub" / name) << "x";
    // path is the Windows path; host is the expected host path below drives/c, empty for the drive
    // root.
    struct Case {
        const char16_t* path;
        std::string host;  // below drives/c
    } cases[] = {{u"C:\\Data\\Sub\\Report.TXT", "/Data/Sub/Report.TXT"},
                 {u"C:\\Data\\Sub\\report.txt", "/Data/Sub/Report.TXT"},
                 {u"C:\\DATA\\SUB\\Report.TXT", "/Data/Sub/Report.TXT"},
                 {u"c:\\data\\Sub\\REPORT.TXT", "/Data/Sub/Report.TXT"},
                 {u"C:\\Data\\Sub\\r\u00c9PORT.TXT", "/Data/Sub/R\xC3\xA9port.txt"},
                 {u"C:\\Data\\Sub\\report.txt.BAK", "/Data/Sub/Report.TXT.bak"},
                 {u"C:\\Data\\Sub\\New.txt", "/Data/Sub/New.txt"},
                 {u"C:\\data\\sub\\New.txt", "/Data/Sub/New.txt"},
                 {u"C:\\data\\\u00e4RGER\\x\\y", "/Data/\xC3\x84rger/x/y"},
                 {u"C:\\Data\\Gone\\Report.TXT", "/Data/Gone/Report.TXT"},
                 {u"C:\\", ""}};
    // MapPath succeeds for names that exist and names that do not; a missing name, or anything
    // below a missing folder, keeps the spelling the caller gave.
    for (const Case& k : cases) {
        std::string host;
        DWORD err = 0;
        ASSERT_TRUE(winsim::MapPath(k.path, host, &err)) << winsim::Narrow(k.path);
        EXPECT_EQ(host, c.string() + k.host) << winsim::Narrow(k.path);
    }
}

TEST_F(FilesTest, PathsNeverLeaveTheMachine) {
    std::string host;
    DWORD err = 0;
    // ".." above the drive root stays at the root, so this reaches drives/c/etc/passwd and nothing
    // outside the machine.
    ASSERT_TRUE(winsim::MapPath(u"C:\\..\\..\\..\\etc\\passwd", host, &err));
    EXPECT_EQ(host, root_ + "/drives/c/etc/passwd");
    struct Case {
        const char16_t* path;
        DWORD error;
    } cases[] = {{u"C:\\a<b", ERROR_INVALID_NAME},
                 {u"C:\\a|b\\c", ERROR_INVALID_NAME},
                 {u"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
                 {u"1:\\x", ERROR_INVALID_NAME},
                 {u"", ERROR_PATH_NOT_FOUND}};
    for (auto& c : cases) {
        // The last error is cleared first, so each expected code must come from Open itself.
        SetLastError(0);
        EXPECT_EQ(Open(c.path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << winsim::Narrow(c.path);
    }
    // A path of 303 characters is refused with ERROR_FILENAME_EXCED_RANGE.
    std::u16string longPath = u"C:\\" + std::u16string(300, u'a');
    EXPECT_EQ(Open(longPath.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(FilesTest, DispositionsGiveTheRealErrors) {
    Put(u"C:\\f.bin", "1234");
    struct Case {
        const char16_t* path;
        DWORD disposition;
        bool ok;
        DWORD error;  // after the call
    } cases[] = {
        {u"C:\\f.bin", CREATE_NEW, false, ERROR_FILE_EXISTS},
        {u"C:\\f.bin", OPEN_EXISTING, true, 0},
        {u"C:\\f.bin", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {u"C:\\g.bin", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {u"C:\\nodir\\g.bin", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {u"C:\\nodir\\g.bin", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND},
        {u"C:\\Windows", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
        {u"C:\\f.bin", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {u"C:\\h.bin", CREATE_NEW, true, 0},
    };
    for (auto& c : cases) {
        // 12345 is preset so the cases that expect 0 show Open cleared the error rather than
        // leaving it alone.
        SetLastError(12345);
        HANDLE h = Open(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok) << winsim::Narrow(c.path) << " " << c.disposition;
        EXPECT_EQ(GetLastError(), c.error) << winsim::Narrow(c.path) << " " << c.disposition;
        // The opens ask for no sharing, so each handle is closed before the next case opens the
        // same file.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // CREATE_ALWAYS truncated the file.
    HANDLE h = Open(u"C:\\f.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
}

// GetFileAttributesExW tells what a find tells of a file (size, last write
// time, attributes) in one look, and fails as GetFileAttributesW does.
TEST_F(FilesTest, AttributeDataGivesSizeAndWriteTimeInOneLook) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
    Put(u"C:\\Data\\five.bin", std::string(5, 'x'));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The path is spelled in another case than the file; the data must still match what
    // FindFirstFileW reports for the same file.
    ASSERT_TRUE(GetFileAttributesExW(u"c:\\data\\FIVE.bin", GetFileExInfoStandard, &data));
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(u"C:\\Data\\five.bin", &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, found.dwFileAttributes);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, found.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwHighDateTime);
    // A folder gets its directory attribute through the same call.
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\Data", GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const struct {
        const char16_t* path;
        GET_FILEEX_INFO_LEVELS level;
        DWORD error;
    } refused[] = {{u"C:\\Data\\none.bin", GetFileExInfoStandard, ERROR_FILE_NOT_FOUND},
                   {u"C:\\None\\five.bin", GetFileExInfoStandard, ERROR_PATH_NOT_FOUND},
                   {u"C:\\Data\\five.bin", GetFileExMaxInfoLevel, ERROR_INVALID_PARAMETER}};
    for (const auto& r : refused) {
        SetLastError(0);
        EXPECT_FALSE(GetFileAttributesExW(r.path, r.level, &data)) << winsim::Narrow(r.path);
        EXPECT_EQ(GetLastError(), r.error) << winsim::Narrow(r.path);
    }
}

TEST_F(FilesTest, ShareModesReadOnlyAndDeletion) {
    Put(u"C:\\s.txt", "x");
    // a shares reading only, so an open for writing conflicts while a second reader does not.
    HANDLE a = Open(u"C:\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(u"C:\\s.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    HANDLE b = Open(u"C:\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    // Deletion is refused while handles that do not share delete are open.
    EXPECT_FALSE(DeleteFileW(u"C:\\s.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(a);
    CloseHandle(b);
    // A second close of the same handle fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // While the file is read-only, both opening it for writing and deleting it fail with
    // ERROR_ACCESS_DENIED; clearing the attribute with FILE_ATTRIBUTE_NORMAL lets the delete go
    // through.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\s.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"c:\\S.TXT") & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Open(u"C:\\s.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(u"C:\\s.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributesW(u"C:\\s.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"C:\\s.txt"));
    EXPECT_FALSE(DeleteFileW(u"C:\\s.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The attributes Linux cannot keep are shared by every process of the
// machine: one set by another process, after this one had read them, is
// seen here and survives this process's own later changes.
TEST_F(FilesTest, AnAttributeSetByAnotherProcessSurvivesThisOnesWrites) {
    Put(u"C:\\mine.txt", "x");
    Put(u"C:\\theirs.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\mine.txt", FILE_ATTRIBUTE_HIDDEN));  // read and written here first
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    // The child uses _exit, so it runs no atexit handlers or test teardown of its own; its exit
    // status reports whether SetFileAttributesW succeeded.
    if (other == 0) _exit(SetFileAttributesW(u"C:\\theirs.txt", FILE_ATTRIBUTE_READONLY) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(GetFileAttributesW(u"C:\\theirs.txt") & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // This process's changes: a new file with an attribute, another cleared.
    HANDLE h = CreateFileW(u"C:\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_SYSTEM, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(u"C:\\mine.txt", FILE_ATTRIBUTE_NORMAL));
    // The machine's attribute store lives in the attributes file under root_. theirs.txt must
    // still be listed; mine.txt, now with no attributes left, must not; new.txt, created with the
    // system attribute, must be.
    const std::string stored = ReadHostFile(root_ + "/attributes");
    EXPECT_NE(stored.find("1\t/drives/c/theirs.txt"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("mine.txt"), std::string::npos) << stored;
    EXPECT_NE(stored.find("new.txt"), std::string::npos) << stored;
    // The other process's read-only attribute still applies here and blocks deletion.
    EXPECT_FALSE(DeleteFileW(u"C:\\theirs.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A copy over a file that is there writes its new file among the machine's
// own files, never beside the file (where a copy killed midway would leave
// a file no program names): with that place blocked the copy fails, and the
// old file and its folder are as they were.
TEST_F(FilesTest, AReplacingCopyWritesNothingBesideTheFile) {
    Put(u"C:\\from.txt", "new");
    ASSERT_TRUE(CreateDirectoryW(u"C:\\To", nullptr));
    Put(u"C:\\To\\file.txt", "old");
    // A plain file at root_/copies blocks the place where the replacing copy writes first.
    std::ofstream(root_ + "/copies") << "not a folder";
    EXPECT_FALSE(CopyFileW(u"C:\\from.txt", u"C:\\To\\file.txt", FALSE));
    EXPECT_EQ(ReadHostFile(Host(u"C:\\To\\file.txt")), "old");
    // The target folder still holds only the old file, with nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host(u"C:\\To")), {}), 1);
    std::filesystem::remove(root_ + "/copies");
    EXPECT_TRUE(CopyFileW(u"C:\\from.txt", u"C:\\To\\file.txt", FALSE));
    EXPECT_EQ(ReadHostFile(Host(u"C:\\To\\file.txt")), "new");
}

TEST_F(FilesTest, MoveCopyDirectoriesAndTempNames) {
    Put(u"C:\\a.txt", "A");
    Put(u"C:\\b.txt", "B");
    // Without MOVEFILE_REPLACE_EXISTING an existing target fails with ERROR_ALREADY_EXISTS. With
    // it, the target spelled B.TXT replaces b.txt, and the host keeps the name b.txt.
    EXPECT_FALSE(MoveFileExW(u"C:\\a.txt", u"C:\\b.txt", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(u"C:\\a.txt", u"C:\\B.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHostFile(root_ + "/drives/c/b.txt"), "A");
    // Copying a file onto itself with fail-if-exists set gives ERROR_FILE_EXISTS.
    EXPECT_FALSE(CopyFileW(u"C:\\b.txt", u"C:\\b.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_FALSE(CopyFileW(u"C:\\none.txt", u"C:\\c.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(CreateDirectoryW(u"C:\\D1", nullptr));
    // Folder names match regardless of case, so d1 already exists; a folder under a missing parent
    // gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryW(u"c:\\d1", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\D2\\D3", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    Put(u"C:\\D1\\x", "x");
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\D1"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));

    WCHAR temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    EXPECT_EQ(std::u16string(temp, n), u"C:\\Users\\User\\AppData\\Local\\Temp\\");
    WCHAR name1[MAX_PATH], name2[MAX_PATH];
    // With 0 as the unique number each call makes a new name, and the name uses only the first
    // three characters of the prefix, so QMXY becomes QMX.
    ASSERT_NE(GetTempFileNameW(temp, u"QMXY", 0, name1), 0u);
    ASSERT_NE(GetTempFileNameW(temp, u"QMXY", 0, name2), 0u);
    EXPECT_NE(std::u16string(name1), std::u16string(name2));
    EXPECT_NE(std::u16string(name1).find(u"\\QMX"), std::u16string::npos);
    EXPECT_NE(GetFileAttributesW(name1), INVALID_FILE_ATTRIBUTES);  // created, empty
    // A temp folder that does not exist makes GetTempFileNameW fail with ERROR_DIRECTORY.
    EXPECT_EQ(GetTempFileNameW(u"C:\\nowhere", u"QM", 0, name1), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

// A host copy replaces its target whole or not at all.  A source that cannot
// be read (a folder) leaves the target as it was and nothing beside it, and
// the reason names the source; a source of several blocks arrives whole.
TEST_F(FilesTest, AHostCopyReplacesItsTargetWholeOrSaysWhichFileFailed) {
    namespace fs = std::filesystem;
    const std::string dir = root_ + "/host-copy";
    fs::create_directories(dir + "/folder");
    auto write = [](const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; };
    auto read = [](const std::string& path) {
        std::string data;
        EXPECT_TRUE(winsim::HostFile_Read(path, data)) << path;
        return data;
    };
    write(dir + "/target", "kept");
    std::string source;
    // Decimal numbers are appended until the source reaches 200000 bytes, so its content differs
    // from place to place and any misplaced block shows in the comparison.
    for (int i = 0; source.size() < 200000; ++i) source += std::to_string(i) + ' ';
    write(dir + "/source", source);

    std::string why;
    EXPECT_FALSE(winsim::HostFile_CopyReplacing(dir + "/folder", dir + "/target", false, &why));
    EXPECT_EQ(why, "cannot read " + dir + "/folder: Is a directory");
    EXPECT_EQ(read(dir + "/target"), "kept");
    // The three entries are folder, target and source, so the failed copy left no partial file in
    // the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

    why.clear();
    EXPECT_TRUE(winsim::HostFile_CopyReplacing(dir + "/source", dir + "/target", false, &why)) << why;
    EXPECT_EQ(read(dir + "/target"), source);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(FilesTest, InjectedWriteFailureAndSeeking) {
    // For job.spl the first 10 bytes go through; the next write fails with ERROR_DISK_FULL and
    // reports 0 bytes written. The second call to Files_InjectWriteFailure disarms it.
    winsim::Files_InjectWriteFailure(u".spl", 10, ERROR_DISK_FULL);
    HANDLE h = Open(u"C:\\job.spl", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_FALSE(WriteFile(h, "X", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(n, 0u);
    winsim::Files_InjectWriteFailure(u"", 0);
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    // The failed write added nothing, so a read from offset 4 gives the last six bytes.
    EXPECT_EQ(std::string(buf, n), "456789");
    // From offset 10, a move back by 20 would be negative and is refused with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    CloseHandle(h);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

namespace {

TEST_F(FilesTest, FolderLinkIsAReparsePointAndGoesAlone) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Target", nullptr));
    Put(u"C:\\Target\\keep.txt", "x");
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Tree", nullptr));
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\Tree\\Jump", u"C:\\Target", SYMBOLIC_LINK_FLAG_DIRECTORY));
    EXPECT_FALSE(CreateSymbolicLinkW(u"C:\\Tree\\Jump", u"C:\\Target", SYMBOLIC_LINK_FLAG_DIRECTORY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // The link reports exactly directory plus reparse point, while a file reached through it has
    // no reparse flag.
    EXPECT_EQ(GetFileAttributesW(u"C:\\Tree\\Jump"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Tree\\Jump\\keep.txt") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(u"C:\\Tree\\J*", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(fd.cFileName), u"Jump");
    EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    FindClose(f);

    // Deleting it as a file is refused; removing it as a folder takes the link only.
    EXPECT_FALSE(DeleteFileW(u"C:\\Tree\\Jump"));
    ASSERT_TRUE(RemoveDirectoryW(u"C:\\Tree\\Jump"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Tree\\Jump"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u"C:\\Target\\keep.txt"), INVALID_FILE_ATTRIBUTES);

    // A link to a file is no folder.
    ASSERT_TRUE(CreateSymbolicLinkW(u"C:\\Tree\\file.lnk", u"..\\Target\\keep.txt", 0));
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Tree\\file.lnk"));
    // A link to a file cannot be removed as a folder; DeleteFileW removes the link and leaves its
    // target in place.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(DeleteFileW(u"C:\\Tree\\file.lnk"));
    EXPECT_NE(GetFileAttributesW(u"C:\\Target\\keep.txt"), INVALID_FILE_ATTRIBUTES);
}

class WindowsOnD : public FilesTest {
protected:
    void SetUp() override {
        // settings_ is set before the base SetUp builds the machine, so the machine is made with D
        // as its system drive.
        settings_.systemDrive = 'D';
        FilesTest::SetUp();
    }
};

TEST_F(WindowsOnD, KnownFoldersAndTheRegistryFollowTheSystemDrive) {
    WCHAR buf[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(buf, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(buf), u"D:\\Windows");
    ASSERT_GT(GetSystemDirectoryW(buf, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(buf), u"D:\\Windows\\System32");
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(buf), sizeof buf, &needed));
    EXPECT_EQ(std::u16string(buf), u"D:\\Windows\\System32\\spool\\drivers\\x64");
    // The driver folder is created on D, down to its 3 subfolder. C: still exists but has no
    // Windows folder.
    EXPECT_NE(GetFileAttributesW(u"D:\\Windows\\System32\\spool\\drivers\\x64\\3"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u"C:\\"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Windows"), INVALID_FILE_ATTRIBUTES);
    // The exported registry escapes backslashes, so the Common Programs value must start with
    // D:\ProgramData.
    EXPECT_NE(winsim::Registry_Export().find("\"Common Programs\"=\"D:\\\\ProgramData"), std::string::npos);

    // The setting survives re-selecting the machine.
    ASSERT_TRUE(winsim::Machine_Use(root_));
    EXPECT_EQ(winsim::KnownFolder_ProgramFiles(), u"D:\\Program Files");
}

}  // namespace
