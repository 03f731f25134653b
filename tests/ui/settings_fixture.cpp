/*
 * Each settings-file test starts and ends with shell folder overrides and injected write failures
 * reset, so one test's setup does not reach the next; helpers give the file's Windows path, read
 * or overwrite its host copy, and turn a Lodestore tree into bytes.
 */
#include "settings_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>

using namespace std::string_literals;

// len:6 counts "1.001" and its NUL; the s suffix keeps the NUL in the string.
const std::string kNewSettingsFile =
    "<object:cfgobj,type:null,len:0,childobjs:1>\n"
    "<object:version,type:string,len:6,childobjs:0>1.001\0<endobj>\n"
    "<endobj>\n"s;

void SettingsFileTest::SetUp() {
    MachineTest::SetUp();
    winsim::Shell_ResetFolders();
    winsim::Files_InjectWriteFailure(u"", 0);
}

void SettingsFileTest::TearDown() {
    winsim::Shell_ResetFolders();
    winsim::Files_InjectWriteFailure(u"", 0);
    MachineTest::TearDown();
}

std::u16string SettingsFileTest::SettingsPath() {
    return winsim::KnownFolder_AppData() + u"\\Halvik\\hv8q4\\k7184settings.dat";
}

void SettingsFileTest::WriteSettings(const std::string& bytes) const {
    std::string host = SettingsHostPath();
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // Binary and truncating, so exactly these bytes, embedded NULs included, replace any earlier
    // content.
    std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
}

std::string WriteTree(const LodestoreObject* root) {
    // Measures first so the buffer is exactly the tree's size; cursor.used then gives the bytes
    // actually written.
    uint64_t size = Lodestore_MeasureTree(root);
    std::unique_ptr<char[]> buffer(new char[size]);
    LodestoreCursor cursor{buffer.get(), static_cast<size_t>(size), 0};
    if (!Lodestore_WriteObject(&cursor, root)) return "";
    return std::string(buffer.get(), cursor.used);
}
