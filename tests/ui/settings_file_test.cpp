// The settings file on the machine: its path, creation, opening with repair,
// and saving that never leaves a half-written file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings_fixture.h"
#include "ui/ui/lodestore.h"
#include "ui/ui/stores.h"

namespace {

using namespace std::string_literals;

// The UIParam object with its four sections, each an empty object closed by its own <endobj>; the
// childobjs:4 count must match the sections listed, which is why the favorites test changes it to
// 3 when it removes one.
const std::string kSections =
    "<object:UIParam,type:null,len:0,childobjs:4>\n"
    "<object:savesetting,type:null,len:0,childobjs:0>\n<endobj>\n"
    "<object:cursetting,type:null,len:0,childobjs:0>\n<endobj>\n"
    "<object:cuspapersetting,type:null,len:0,childobjs:0>\n<endobj>\n"
    "<object:watermarksetting,type:null,len:0,childobjs:0>\n<endobj>\n"
    "<endobj>\n";

// The len field counts the version plus a terminating NUL, and the s suffix keeps that "\0" inside
// the std::string instead of ending the literal there; "1.001" gives len:6, as in
// kNewSettingsFile, and "9.9" gives len:4.
std::string OpenedFile(const std::string& version = "1.001") {
    return "<object:cfgobj,type:null,len:0,childobjs:2>\n"
           "<object:version,type:string,len:" +
           std::to_string(version.size() + 1) + ",childobjs:0>" + version + "\0<endobj>\n"s + kSections +
           "<endobj>\n";
}

// Sorted so the comparison with an expected list does not depend on directory iteration order; the
// tests use it to see that no temporary file is left beside the settings file.
std::vector<std::string> FolderEntries(const std::string& hostFolder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(hostFolder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsFile : public SettingsFileTest {};

TEST_F(SettingsFile, PathIsUnderTheUsersApplicationData) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(Settings_GetFilePath(path));
    EXPECT_EQ(std::u16string(path), SettingsPath());
    EXPECT_TRUE(std::filesystem::is_directory(Host(winsim::KnownFolder_AppData() + u"\\Halvik\\hv8q4")));
}

TEST_F(SettingsFile, NoApplicationDataFolderMeansNoFile) {
    winsim::Shell_SetFolderFailure(CSIDL_APPDATA);
    // Prefilled with "x" so the check below shows the failing call writes an empty string rather
    // than leaving the buffer untouched.
    WCHAR path[MAX_PATH] = u"x";
    EXPECT_FALSE(Settings_GetFilePath(path));
    EXPECT_EQ(path[0], 0);
    EXPECT_FALSE(Settings_OpenFile());
    // Nothing lands in the current directory.
    EXPECT_FALSE(std::filesystem::exists(Host(winsim::KnownFolder_System() + u"\\k7184settings.dat")));
    EXPECT_FALSE(std::filesystem::exists(SettingsHostPath()));
}

TEST_F(SettingsFile, PathLongerThan259CharactersIsRefused) {
    // "\Halvik\hv8q4\k7184settings.dat" adds 31 characters.
    const std::u16string base = u"C:\\Users\\User\\";
    // Pads the folder to exactly 228 characters, so with the 31 added the full path is 259, the
    // longest that still fits MAX_PATH with its terminating NUL.
    std::u16string fits = base + std::u16string(228 - base.size(), u'a');
    winsim::Shell_SetFolderPath(CSIDL_APPDATA, fits);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(Settings_GetFilePath(path));
    EXPECT_EQ(wcslen16(path), 259u);
    EXPECT_TRUE(Settings_OpenFile());

    // One more character makes 260, leaving no room for the NUL, so both the path and the open are
    // refused.
    winsim::Shell_SetFolderPath(CSIDL_APPDATA, fits + u"b");
    EXPECT_FALSE(Settings_GetFilePath(path));
    EXPECT_FALSE(Settings_OpenFile());
}

TEST_F(SettingsFile, NewFileHasTheExactBytes) {
    const std::u16string path = SettingsPath();
    // Lodestore_Open is called directly here, so the parent folders are made by hand first.
    std::filesystem::create_directories(std::filesystem::path(SettingsHostPath()).parent_path());
    LodestoreFile* file = Lodestore_Open(path.c_str());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->root);
    EXPECT_STREQ(file->root->name, "cfgobj");
    Lodestore_Close(file);
    // After Close the file holds exactly the minimal tree, cfgobj with only the version.
    EXPECT_EQ(ReadSettings(), kNewSettingsFile);
    // No temporary file stays behind.
    EXPECT_EQ(FolderEntries(std::filesystem::path(SettingsHostPath()).parent_path()),
              std::vector<std::string>{"k7184settings.dat"});
}

TEST_F(SettingsFile, OpeningCreatesUIParamAndItsSections) {
    ASSERT_TRUE(Settings_OpenFile());
    EXPECT_EQ(ReadSettings(), OpenedFile());
}

TEST_F(SettingsFile, UnreadableFilesAreStartedAnew) {
    // Each case must come back as a full fresh file, and the trailing << bytes names the case that
    // failed.
    const std::string cases[] = {
        "",
        "garbage without any header",
        "<object:cfgobj,type:null,len:0,childobjs:1>\n<endobj>\n",            // no version
        "<object:cfgobj,type:null,len:0,childobjs:1>\n<object:vers",            // cut in a header
        "\xFF\xFE<\0o\0b\0j\0"s,                                                // another kind of file
    };
    for (const std::string& bytes : cases) {
        WriteSettings(bytes);
        ASSERT_TRUE(Settings_OpenFile());
        EXPECT_EQ(ReadSettings(), OpenedFile()) << bytes;
    }
}

TEST_F(SettingsFile, SoundPartOfADamagedFileIsKept) {
    // Keeps the file up to and including savesetting, then adds a cursetting header claiming far
    // more bytes than follow; opening must keep the sound part and rebuild the rest so UIParam
    // again has four children in order.
    WriteSettings(OpenedFile().substr(0, OpenedFile().find("<object:cursetting")) +
                  "<object:cursetting,type:binary,len:99999999,childobjs:0>xx");
    ASSERT_TRUE(Settings_OpenFile());
    LodestoreFile* file = Lodestore_Open(SettingsPath().c_str());
    ASSERT_TRUE(file && file->root);
    Lodestore store;
    LodestoreObject* ui = store.FindChild(file->root, "UIParam");
    ASSERT_TRUE(ui);
    ASSERT_EQ(ui->children.size(), 4u);
    EXPECT_STREQ(ui->children[0]->name, "savesetting");
    EXPECT_STREQ(ui->children[3]->name, "watermarksetting");
    Lodestore_Close(file);
}

TEST_F(SettingsFile, ForeignVersionIsAcceptedAndACompleteFileIsNotRewritten) {
    // A version other than 1.001 is kept as it is rather than reset.
    WriteSettings(OpenedFile("9.9"));
    // Opening a complete file writes nothing: it succeeds even when writes fail.
    winsim::Files_InjectWriteFailure(u".tmp", 0);
    EXPECT_TRUE(Settings_OpenFile());
    EXPECT_EQ(ReadSettings(), OpenedFile("9.9"));
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
    WriteSettings(kNewSettingsFile);
    // kNewSettingsFile lacks UIParam, so opening must save; with the .tmp write failing, the call
    // returns false, the settings file keeps its old bytes and no temporary file is left.
    winsim::Files_InjectWriteFailure(u".tmp", 10);
    EXPECT_FALSE(Settings_OpenFile());
    EXPECT_EQ(ReadSettings(), kNewSettingsFile);
    EXPECT_EQ(FolderEntries(std::filesystem::path(SettingsHostPath()).parent_path()),
              std::vector<std::string>{"k7184settings.dat"});
}

}  // namespace

namespace {

TEST_F(SettingsFile, FavoritesOpenMakesSureOfThreeSections) {
    ASSERT_EQ(FavoritesStore().Open(), 1);
    std::string three = OpenedFile();
    // Removes the watermark section's header and its <endobj>, giving the file as it stands after
    // only the favorites store has opened.
    three.erase(three.find("<object:watermarksetting"), strlen("<object:watermarksetting,type:null,len:0,childobjs:0>\n<endobj>\n"));
    // 11 is the length of "childobjs:4", so only the count changes to 3.
    three.replace(three.find("childobjs:4"), 11, "childobjs:3");
    EXPECT_EQ(ReadSettings(), three);
    // The watermark store works only once its own open has added its section.
    WatermarkRecord w{};
    EXPECT_EQ(WatermarkStore().Save(u"x", &w, sizeof w), 0);
    ASSERT_EQ(WatermarkStore().Open(), 1);
    EXPECT_EQ(WatermarkStore().Save(u"x", &w, sizeof w), 1);
}

}  // namespace
