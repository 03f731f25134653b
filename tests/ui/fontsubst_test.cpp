// The font-substitution table: TrueType name reading, the installed-font
// scan and its order, the file, and the dialog that edits it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "tools/driver_setup.h"
#include "platform/windows/uidriver.h"
#include "support/machine_fixture.h"
#include "ui/ui/fontdialog.h"
#include "ui/ui/fontsubst.h"
#include "ui/ui/watermarkdlg.h"
#include "ui/ui/lang.h"
#include "ui/ui/sheet.h"

using namespace winsim;

namespace {

using Bytes = std::vector<uint8_t>;
// Appends the low 16 bits high byte first; for example 0x0409 becomes 04 09.
void Be16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// High half, then low half: 0x00010000 becomes 00 01 00 00.
void Be32(Bytes& b, uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}

// One name record of a font file.
struct NameRecord {
    // Written in this order as the first four fields of each 12-byte record in the name table.
    uint16_t platform, encoding, language, id;
    Bytes text;
};
// Each code unit becomes two big-endian bytes, for example "Hi" becomes 00 48 00 69; surrogate
// pairs pass through as two units.
Bytes Utf16Be(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) Be16(b, c);
    return b;
}
// A Windows full-name record: platform 3, encoding 1, name id 4. The language defaults to 0x0409,
// and tests pass 0x0804 for the Simplified Chinese case.
NameRecord Windows(const std::u16string& name, uint16_t language = 0x0409) { return {3, 1, language, 4, Utf16Be(name)}; }

// A font whose only table is "name", placed at `base` in its file.
Bytes Font(const std::vector<NameRecord>& records, uint32_t base = 0, uint32_t version = 0x00010000) {
    Bytes strings;
    Bytes table;
    // Table header: format 0, record count, and string-storage offset 6 + 12 × count (a 6-byte
    // header plus 12 bytes per record), for example 30 for two records.
    Be16(table, 0);
    Be16(table, static_cast<uint32_t>(records.size()));
    Be16(table, static_cast<uint32_t>(6 + records.size() * 12));
    for (const NameRecord& r : records) {
        Be16(table, r.platform);
        Be16(table, r.encoding);
        Be16(table, r.language);
        Be16(table, r.id);
        Be16(table, static_cast<uint32_t>(r.text.size()));
        // Each text offset counts from the start of string storage and is the running total of
        // earlier texts.
        Be16(table, static_cast<uint32_t>(strings.size()));
        strings.insert(strings.end(), r.text.begin(), r.text.end());
    }
    table.insert(table.end(), strings.begin(), strings.end());
    Bytes font;
    // 12-byte offset table: version, one table, then three 16-bit fields, followed by the single
    // 16-byte table record (tag, zero checksum, offset, length).
    Be32(font, version);
    Be16(font, 1);  // one table
    Be16(font, 16);
    Be16(font, 0);
    Be16(font, 0);
    font.insert(font.end(), {'n', 'a', 'm', 'e'});
    Be32(font, 0);
    // Offsets count from the start of the file, so a font inside a collection adds its own start.
    // With base 0 the table begins at 12 + 16 = 28.
    Be32(font, base + 12 + 16);
    Be32(font, static_cast<uint32_t>(table.size()));
    font.insert(font.end(), table.begin(), table.end());
    return font;
}

// A collection header of 12 + 4n bytes, then the fonts one after another. Each font is built with
// its own start so its table offset is absolute; for three fonts the first begins at 24.
Bytes Collection(const std::vector<std::vector<NameRecord>>& fonts) {
    Bytes out{'t', 't', 'c', 'f'};
    Be32(out, 0x00010000);
    Be32(out, static_cast<uint32_t>(fonts.size()));
    uint32_t at = static_cast<uint32_t>(12 + 4 * fonts.size());
    std::vector<Bytes> bodies;
    for (const auto& f : fonts) {
        Be32(out, at);
        bodies.push_back(Font(f, at));
        at += static_cast<uint32_t>(bodies.back().size());
    }
    for (const Bytes& b : bodies) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The substitution list and its saveable flag are globals, so both are reset before and after each
// test.
class FontSubstTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FontSubst_Free(&g_fontSubstList);
        g_fontSubstListSaveable = false;
    }
    void TearDown() override {
        FontSubst_Free(&g_fontSubstList);
        g_fontSubstListSaveable = false;
        Ui_Reset();
        MachineTest::TearDown();
    }
    // Writes a file into the machine's fonts folder; returns its Windows path.
    std::u16string AddFont(const std::string& file, const Bytes& bytes) {
        const std::u16string path = u"C:\\Windows\\Fonts\\" + Widen(file);
        // The stream closes when the function returns, so the file is complete before any reader
        // opens it.
        std::ofstream out(Host(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::vector<std::u16string> Read(const std::string& file, const Bytes& bytes, int* result) {
        std::vector<std::u16string> names;
        *result = Fonts_ReadTrueTypeFullNames(AddFont(file, bytes).c_str(), &names);
        return names;
    }
    std::string SubstHostPath() {
        WCHAR path[MAX_PATH];
        EXPECT_TRUE(FontSubst_GetFilePath(path));
        return Host(path);
    }
    // Face name and substitute of each record, in list order.
    std::vector<std::pair<std::u16string, int>> Entries() {
        std::vector<std::pair<std::u16string, int>> out;
        for (DWORD i = 0; i < g_fontSubstList.count; ++i)
            out.emplace_back(g_fontSubstList.records[i].szFaceName, g_fontSubstList.records[i].sSubstitute);
        return out;
    }
};

TEST_F(FontSubstTest, FullNamesOfFontFiles) {
    struct Case {
        const char* what;
        std::string file;
        Bytes bytes;
        int result;
        std::vector<std::u16string> names;
    };
    // Dropping the last 4 bytes leaves the name table's declared length running past the end of
    // the file.
    Bytes truncated = Font({Windows(u"Cut Short")});
    truncated.resize(truncated.size() - 4);
    // A 12-byte collection header whose count is 0xFFFFFFFF, with no offsets after it.
    Bytes hugeCollection{'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes pastTheEnd = Font({Windows(u"Far")});
    // Byte 20 is 12 (header) + 8 (tag and checksum), the first byte of the table record's
    // big-endian offset, so the offset becomes at least 0x7F000000.
    pastTheEnd[12 + 8] = 0x7F;  // the name table's offset points far outside the file
    const Case cases[] = {
        {"one font", "a.ttf", Font({Windows(u"Arial")}), 1, {u"Arial"}},
        {"extension case", "B.TTF", Font({Windows(u"Arial Bold")}), 1, {u"Arial Bold"}},
        {"three in a collection", "c.ttc", Collection({{Windows(u"One")}, {Windows(u"Two")}, {Windows(u"Three")}}), 3,
         {u"One", u"Two", u"Three"}},
        {"the last qualifying record wins", "d.ttf",
         Font({Windows(u"First"), {3, 1, 0x0407, 4, Utf16Be(u"German")}, {0, 3, 0, 4, Utf16Be(u"Unicode")}}), 1,
         {u"Unicode"}},
        {"a Macintosh name, one byte a character", "e.ttf", Font({{1, 0, 0, 4, {'M', 'a', 'c'}}}), 1, {u"Mac"}},
        {"other name ids are not full names", "f.ttf", Font({{3, 1, 0x0409, 1, Utf16Be(u"Family")}}), 1, {}},
        {"a Simplified Chinese name drops the file", "g.ttf", Font({Windows(u"Latin"), Windows(u"Chinese", 0x0804)}),
         0, {}},
        {"another outline version", "h.ttf", Font({Windows(u"OpenType")}, 0, 0x4F54544F), 0, {}},
        {"another extension", "i.otf", Font({Windows(u"Other")}), 0, {}},
        {"a cut file", "j.ttf", truncated, 0, {}},
        {"a collection claiming too many fonts", "k.ttc", hugeCollection, 0, {}},
        {"a table outside the file", "l.ttf", pastTheEnd, 0, {}},
        {"an empty file", "m.ttf", {}, 0, {}},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a reader which never sets the result is caught.
        int result = -1;
        EXPECT_EQ(Read(c.file, c.bytes, &result), c.names) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
    std::vector<std::u16string> none;
    // A file that does not exist reads as 0 and yields no names.
    EXPECT_EQ(Fonts_ReadTrueTypeFullNames(u"C:\\Windows\\Fonts\\missing.ttf", &none), 0);
}

TEST_F(FontSubstTest, NamesSortByCodeUnitWithTheUnderscoreRule) {
    std::vector<std::u16string> names{u"arial", u"Zeta", u"Arial", u"A_b", u"AB", u"_x", u"Ab"};
    Fonts_SortNames(names);
    // "A_b" sorts ahead of "AB" although '_' (0x5F) is above 'B' (0x42), while a leading '_' keeps
    // code-unit order: "_x" follows "Zeta" and precedes lowercase "arial".
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A_b", u"AB", u"Ab", u"Arial", u"Zeta", u"_x", u"arial"}));
}

// The scan skips the text file, lists Arial only once although two files name it, and sorts the
// names. Resolving then gives each name its printer-font row, with 0 for Zeta Sans, which has no
// match.
TEST_F(FontSubstTest, FirstBuildListsInstalledFontsWithTheirPrinterFonts) {
    AddFont("times.ttf", Font({Windows(u"Times New Roman")}));
    AddFont("arial.ttf", Font({Windows(u"Arial")}));
    AddFont("arialbd.ttf", Font({Windows(u"Arial Bold")}));
    AddFont("copy.ttf", Font({Windows(u"Arial")}));
    AddFont("zeta.ttf", Font({Windows(u"Zeta Sans")}));
    AddFont("readme.txt", {'h', 'i'});
    ASSERT_EQ(Fonts_ScanInstalled(&g_fontSubstList), 1);
    FontSubst_ResolvePrinterFonts(&g_fontSubstList);
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::u16string, int>>{
                             {u"Arial", 6}, {u"Arial Bold", 7}, {u"Times New Roman", 80}, {u"Zeta Sans", 0}}));
    EXPECT_EQ(std::u16string(PrinterFont_Name(0)), u"Soft Fonts");
}

// A Far East font installed on the system: its vertical-writing family
// ("@" and the name) leads the list, before the fonts folder's full names.
TEST_F(FontSubstTest, VerticalWritingFamiliesAreListed) {
    // Liberation Sans claiming the Japanese code page (932) in its OS/2 table.
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
    std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must exist and hold at least an offset table; the reads below depend on it.
    ASSERT_GT(font.size(), 12u);
    // Reads a big-endian unsigned value of 1 to 4 bytes at the given offset.
    const auto be = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(font[at + static_cast<size_t>(i)]);
        return v;
    };
    bool patched = false;
    // The table count is at offset 4 and records are 16 bytes from offset 12; bytes 8 to 11 of a
    // record hold the table's offset.
    for (uint32_t t = 0; t < be(4, 2); ++t) {
        const size_t record = 12 + 16 * t;
        if (font.compare(record, 4, "OS/2") != 0) continue;
        // The 32-bit field at OS/2 offset 78 is big-endian, so its second byte (79) holds bits 23
        // to 16, and 0x02 there sets bit 17.
        font[be(record + 8, 4) + 78 + 1] = static_cast<char>(font[be(record + 8, 4) + 78 + 1] | 0x02);  // bit 17
        patched = true;
    }
    ASSERT_TRUE(patched);
    // The font lives outside the fonts folder, so only its installed family, not the folder scan,
    // can put Liberation Sans on the list.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Extra", nullptr));
    std::ofstream(Host(u"C:\\Extra\\gothic.ttf"), std::ios::binary) << font;
    ASSERT_EQ(AddFontResourceW(u"C:\\Extra\\gothic.ttf"), 1);
    AddFont("zeta.ttf", Font({Windows(u"Zeta Sans")}));
    Fonts_FreeProcessFamilies();  // the family list is built again
    ASSERT_EQ(Fonts_ScanInstalled(&g_fontSubstList), 1);
    // The vertical family "@Liberation Sans" comes first, then the plain family, then Zeta Sans
    // from the fonts folder.
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::u16string, int>>{
                             {u"@Liberation Sans", 0}, {u"Liberation Sans", 0}, {u"Zeta Sans", 0}}));
    // Removes the font and frees the family list again, so later tests do not see it.
    EXPECT_TRUE(RemoveFontResourceW(u"C:\\Extra\\gothic.ttf"));
    Fonts_FreeProcessFamilies();
}

TEST_F(FontSubstTest, FileRoundTripAndBoundedReading) {
    ASSERT_TRUE(FontSubst_SetNames(&g_fontSubstList, {u"Arial", u"Courier New", u"Wingdings"}));
    g_fontSubstList.records[0].sSubstitute = 6;
    g_fontSubstList.records[1].sSubstitute = 24;
    ASSERT_EQ(FontSubst_SaveFile(&g_fontSubstList), 1);
    const std::string bytes = ReadHostFile(SubstHostPath());
    ASSERT_EQ(bytes.size(), 4 + 3 * sizeof(FONTSUBSTRECORD));
    // The count 3 is stored little-endian.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\0\0\0", 4));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes.substr(4 + i * 1026 + 514, 512), std::string(512, '\0')) << "reserved bytes of record " << i;
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(FontSubst_GetFilePath(path));
    // The saved file is hidden, and the next save must still succeed over it.
    EXPECT_TRUE(GetFileAttributesW(path) & FILE_ATTRIBUTE_HIDDEN);
    // Saved again over the hidden file.
    ASSERT_EQ(FontSubst_SaveFile(&g_fontSubstList), 1);

    FontSubstList loaded;
    ASSERT_EQ(FontSubst_LoadFile(&loaded), 1);
    ASSERT_EQ(loaded.count, 3u);
    EXPECT_EQ(std::u16string(loaded.records[1].szFaceName), u"Courier New");
    EXPECT_EQ(loaded.records[1].sSubstitute, 24);
    FontSubst_Free(&loaded);

    // A file that claims more records than it holds, an unterminated name
    // and substitutes outside the printer's table.
    std::string bad(4 + 2 * 1026 + 100, '\0');
    // Claims 100000 records, but the buffer holds only two whole records plus 100 bytes, so two
    // are loaded.
    const uint32_t claimed = 100000;
    std::memcpy(bad.data(), &claimed, 4);
    // 256 'W' units fill the name field with no terminator; it loads as 255 units, leaving room
    // for one.
    for (int i = 0; i < 256; ++i) bad[4 + 2 * i] = 'W';
    // 400 and -3 lie outside the printer table and both load as 0.
    const int16_t wild = 400, negative = -3;
    std::memcpy(bad.data() + 4 + 512, &wild, 2);
    bad[4 + 1026] = 'B';
    std::memcpy(bad.data() + 4 + 1026 + 512, &negative, 2);
    {
        std::ofstream out(SubstHostPath(), std::ios::binary | std::ios::trunc);
        out << bad;
    }
    ASSERT_EQ(FontSubst_LoadFile(&loaded), 1);
    ASSERT_EQ(loaded.count, 2u);
    EXPECT_EQ(std::u16string(loaded.records[0].szFaceName), std::u16string(255, u'W'));
    EXPECT_EQ(loaded.records[0].sSubstitute, 0);
    EXPECT_EQ(loaded.records[1].sSubstitute, 0);
    FontSubst_Free(&loaded);

    // A failed save keeps the stored table.
    const std::string before = ReadHostFile(SubstHostPath());
    // Writes to the file named with ".dat.new" fail, so the save returns 0 and the stored file
    // must stay byte for byte as before.
    Files_InjectWriteFailure(u".dat.new", 0);
    EXPECT_EQ(FontSubst_SaveFile(&g_fontSubstList), 0);
    Files_InjectWriteFailure(u"", 0);
    EXPECT_EQ(ReadHostFile(SubstHostPath()), before);
}

// ---------------------------------------------------------------------------
// The dialog, opened as the device page opens it.

class FontDialogTest : public FontSubstTest {
protected:
    // Loads the UI module from the driver folder and points g_hModule at it before loading the
    // language module (0 means success). The dialog takes its strings from hResDll. Fonts are
    // added out of order so that the list's sorting shows.
    void SetUp() override {
        FontSubstTest::SetUp();
        InstallDriver();
        plugin_ = LoadLibraryW((KnownFolder_DriverDir() + u"\\QM-L740ui.dll").c_str());
        ASSERT_NE(plugin_, nullptr);
        g_hModule = plugin_;
        ASSERT_EQ(Sheet_LoadResourceDll(&lang_), 0u);
        context_.hResDll = lang_;
        AddFont("arial.ttf", Font({Windows(u"Arial")}));
        AddFont("zeta.ttf", Font({Windows(u"Zeta Sans")}));
        AddFont("arialbd.ttf", Font({Windows(u"Arial Bold")}));
    }
    void TearDown() override {
        Ui_Reset();
        Dialog_Clear();
        // Frees the modules in reverse order of loading.
        if (lang_) FreeLibrary(lang_);
        g_hModule = nullptr;
        if (plugin_) FreeLibrary(plugin_);
        FontSubstTest::TearDown();
    }
    // The script runs inside the dialog; the result is the dialog's end value, 1 for OK and 0 for
    // Cancel, as the tests show.
    INT_PTR Run(std::function<void(HWND)> script) {
        Dialog_Script(std::move(script));
        return DialogBoxParamW(lang_, MAKEINTRESOURCEW(1056), nullptr, FontSubstitutionDlgProc,
                               reinterpret_cast<LPARAM>(&context_));
    }
    HMODULE plugin_ = nullptr;
    HMODULE lang_ = nullptr;
    SheetContext context_{};
};

TEST_F(FontDialogTest, OkWritesTheEditedTableAndCancelDoesNot) {
    // Arial's combo selection 6 is the row resolved at the first build, and Zeta Sans shows 0
    // until row 20 is chosen. OK writes record 2 as 20 while record 0 keeps 6.
    EXPECT_EQ(Run([](HWND dlg) {
                  ControlState list = Ui_State(GetDlgItem(dlg, 1446));
                  EXPECT_EQ(list.items, (std::vector<std::u16string>{u"Arial", u"Arial Bold", u"Zeta Sans"}));
                  ControlState combo = Ui_State(GetDlgItem(dlg, 1009));
                  ASSERT_EQ(combo.items.size(), 94u);
                  EXPECT_EQ(combo.items[0], u"Download as Soft Font");
                  EXPECT_EQ(combo.items[6], u"Arial");
                  EXPECT_EQ(combo.selection, 6);  // Arial's own
                  EXPECT_EQ(Ui_Text(dlg), u"Font Substitution...");  // string 136
                  // Zeta Sans is printed with Courier (row 20).
                  EXPECT_TRUE(Ui_Select(GetDlgItem(dlg, 1446), 2));
                  EXPECT_EQ(Ui_State(GetDlgItem(dlg, 1009)).selection, 0);
                  EXPECT_TRUE(Ui_Select(GetDlgItem(dlg, 1009), 20));
                  EXPECT_TRUE(Ui_ClickId(dlg, IDOK));
              }),
              1);
    FontSubstList stored;
    ASSERT_EQ(FontSubst_LoadFile(&stored), 1);
    ASSERT_EQ(stored.count, 3u);
    EXPECT_EQ(stored.records[2].sSubstitute, 20);
    EXPECT_EQ(stored.records[0].sSubstitute, 6);
    FontSubst_Free(&stored);
    EXPECT_TRUE(g_fontSubstListSaveable);

    // Cancelled edits stay off the file and may not be saved later.
    const std::string before = ReadHostFile(SubstHostPath());
    // The second run loads the saved table again, so Arial shows 6. Cancel leaves the file as it
    // was and clears the saveable flag.
    EXPECT_EQ(Run([](HWND dlg) {
                  EXPECT_EQ(Ui_State(GetDlgItem(dlg, 1009)).selection, 6);  // reloaded from the file
                  EXPECT_TRUE(Ui_Select(GetDlgItem(dlg, 1009), 0));
                  EXPECT_TRUE(Ui_ClickId(dlg, IDCANCEL));
              }),
              0);
    EXPECT_EQ(ReadHostFile(SubstHostPath()), before);
    EXPECT_FALSE(g_fontSubstListSaveable);
    EXPECT_EQ(g_fontSubstList.records[0].sSubstitute, 0);  // the edit stays in memory only
}

// Defaults on an untouched table keeps Arial at 6. Only three clicks in a row in the corner copy
// record 0's substitute to all records; a click elsewhere restarts the count, so 2 + 2 corner
// clicks change nothing. Defaults then restores the first build's rows.
TEST_F(FontDialogTest, DefaultsAndTheCornerGesture) {
    Run([](HWND dlg) {
        HWND combo = GetDlgItem(dlg, 1009);
        // Defaults on untouched substitutes changes nothing.
        EXPECT_TRUE(Ui_ClickId(dlg, 1064));
        EXPECT_EQ(g_fontSubstList.records[0].sSubstitute, 6);
        // Three clicks in the bottom-left corner copy the first entry's
        // substitute to every entry.
        RECT client{};
        GetClientRect(dlg, &client);
        // 5 pixels in from the left and bottom edges of the client area.
        const LPARAM corner = MAKELPARAM(5, client.bottom - 5);
        for (int i = 0; i < 2; ++i) SendMessageW(dlg, WM_LBUTTONDOWN, 0, corner);
        SendMessageW(dlg, WM_LBUTTONDOWN, 0, MAKELPARAM(100, 5));  // elsewhere: counting starts again
        for (int i = 0; i < 2; ++i) SendMessageW(dlg, WM_LBUTTONDOWN, 0, corner);
        EXPECT_EQ(g_fontSubstList.records[2].sSubstitute, 0);
        SendMessageW(dlg, WM_LBUTTONDOWN, 0, corner);
        for (DWORD i = 0; i < g_fontSubstList.count; ++i) EXPECT_EQ(g_fontSubstList.records[i].sSubstitute, 6);
        // Defaults then gives the first build's substitutes back.
        EXPECT_TRUE(Ui_ClickId(dlg, 1064));
        EXPECT_EQ(g_fontSubstList.records[1].sSubstitute, 7);
        EXPECT_EQ(g_fontSubstList.records[2].sSubstitute, 0);
        EXPECT_EQ(Ui_State(combo).selection, 6);
        Help_Clear();
        // The help button and context help on the combo make calls with different data values.
        EXPECT_TRUE(Ui_ClickId(dlg, 1112));
        ASSERT_EQ(Help_Calls().size(), 1u);
        EXPECT_EQ(Help_Calls()[0].data, 6100u);
        EXPECT_TRUE(Ui_Help(GetDlgItem(dlg, 1009)));
        EXPECT_EQ(Help_Calls().back().data, 1201u);
        Ui_Paint(dlg);  // the owner-drawn list draws without trouble
        EXPECT_TRUE(Ui_ClickId(dlg, IDCANCEL));
    });
}

// The table set in the dialog decides the font of a printed job.
TEST_F(FontDialogTest, SubstitutionReachesThePrintedJob) {
    Run([](HWND dlg) {
        EXPECT_TRUE(Ui_Select(GetDlgItem(dlg, 1446), 0));  // Arial
        EXPECT_TRUE(Ui_Select(GetDlgItem(dlg, 1009), 20));  // Courier
        EXPECT_TRUE(Ui_ClickId(dlg, IDOK));
    });
    // The devmode comes from the application path, with TrueTypeDownload cleared before the DC is
    // made from it.
    std::vector<BYTE> dm = ApplicationDevmode(kQueue, [](DEVMODEW*) {});
    ASSERT_FALSE(dm.empty());
    reinterpret_cast<UIDEVMODE*>(dm.data())->dmPrivate.TrueTypeDownload = 0;
    HDC dc = CreateDCW(u"WINSPOOL", kQueue, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof di, u"Substitution", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &di);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    LOGFONTW lf{};
    lf.lfHeight = -100;
    wcscpy_s16(lf.lfFaceName, 32, u"Arial");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    // Text in "Arial" should come out in the substitute set above: one SetFont op naming Courier,
    // padded with trailing spaces.
    EXPECT_TRUE(TextOutW(dc, 600, 600, u"Hi", 2));
    SelectObject(dc, old);
    DeleteObject(font);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    std::string bytes;
    ASSERT_TRUE(Spooler_JobBytes(static_cast<DWORD>(job), bytes));
    pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(decoded.OpsNamed("SetFont").size(), 1u);
    EXPECT_EQ(decoded.OpsNamed("SetFont")[0]->Find("FontName")->value.Text(), "Courier         ");
}

}  // namespace
