// Shell folders of the stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/machine_fixture.h"

namespace {

class ShellFolders : public MachineTest {
protected:
    void TearDown() override {
        winsim::Shell_ResetFolders();
        MachineTest::TearDown();
    }
};

TEST_F(ShellFolders, KnownFoldersAndCreation) {
    WCHAR path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), winsim::KnownFolder_AppData());
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), winsim::KnownFolder_ProgramFiles());
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);

    // A folder that does not exist is made only on request.
    const std::u16string odd = u"C:\\Users\\User\\Odd\\Place";
    winsim::Shell_SetFolderPath(CSIDL_APPDATA, odd);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_EQ(std::u16string(path), odd);
    EXPECT_TRUE(std::filesystem::is_directory(Host(odd)));
}

TEST_F(ShellFolders, FailureRule) {
    WCHAR path[MAX_PATH] = u"x";
    winsim::Shell_SetFolderFailure(CSIDL_APPDATA, E_FAIL);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), E_FAIL);
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
    winsim::Shell_ResetFolders();
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
}

}  // namespace
