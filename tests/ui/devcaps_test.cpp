// What an application learns from DeviceCapabilitiesW (the spooler loads the
// queue's UI plug-in and asks DrvDeviceCapabilities), and what the XPS print
// path gets from MxdcGetPDEVAdjustment.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devmode_fixture.h"
#include "tools/driver_setup.h"
#include "ui/ui/devcaps.h"
#include "ui/ui/stores.h"

using namespace winsim;

namespace {

// The built-in papers in the order the answers list them, with the name's
// string id and the paper's own size in tenths of a millimetre (inch sizes
// x 254; Executive's 1841.5 rounds up).
struct BuiltinPaper {
    WORD code;
    UINT nameId;
    LONG width, length;
};
// The order matters: each answer is compared entry by entry against this table, so the table must
// follow the order the answers use.
const BuiltinPaper kPapers[] = {
    {1, 108, 2159, 2794},    // Letter, 8.5 x 11 in
    {9, 116, 2100, 2970},    // A4
    {5, 110, 2159, 3556},    // Legal, 8.5 x 14 in
    {13, 118, 1820, 2570},   // JIS B5
    {37, 123, 984, 1905},    // Envelope Monarch, 3.875 x 7.5 in
    {27, 120, 1100, 2200},   // Envelope DL
    {28, 121, 1620, 2290},   // Envelope C5
    {20, 122, 1048, 2413},   // Envelope #10, 4.125 x 9.5 in
    {11, 119, 1480, 2100},   // A5
    {43, 4063, 1000, 1480},  // Japanese postcard
    {250, 4064, 1950, 2700}, {245, 4065, 1850, 2600}, {252, 4067, 1350, 1950}, {246, 4068, 1300, 1850},
    {70, 340, 1050, 1480},   // A6
    {34, 4069, 1760, 2500},  // Envelope B5
    {7, 111, 1842, 2667},    // Executive, 7.25 x 10.5 in
    {14, 109, 2159, 3302},   // Folio, 8.5 x 13 in
    {243, 4070, 2160, 3430},
    {6, 411, 1397, 2159},    // Statement, 5.5 x 8.5 in
    {31, 4072, 1140, 1620},  // Envelope C6
    {242, 4073, 1200, 2300}, {241, 4074, 1250, 1760}, {240, 270, 2100, 12000}, {276, 6001, 1050, 2350},
    {277, 6002, 1480, 2000}, {278, 6003, 1200, 2350}, {279, 6004, 1200, 2350}, {280, 6005, 1140, 1620},
};
// The static_assert keeps the count in step with the table.
constexpr int kBuiltin = 29;
static_assert(sizeof kPapers / sizeof kPapers[0] == kBuiltin);

// The custom papers a test stores, codes from 288: 2480 x 3508 dots (105 x
// 148.5 mm), larger by 300 dots (12.7 mm) for each step of the code mod 5.
CustomPaperEntry CustomPaper(int i) {
    CustomPaperEntry e{};
    e.wWidthDots = static_cast<WORD>(2480 + 300 * (i % 5));
    e.wLengthDots = static_cast<WORD>(3508 + 300 * (i % 5));
    // Names are "Card 0", "Card 1" and so on. Only the fields the answers read are filled.
    std::u16string name = u"Card " + Widen(std::to_string(i));
    wcscpy_s16(e.szName, 25, name.c_str());
    e.lPaperId = 288 + i;
    e.lUnit = 1;
    return e;
}
// Its size in tenths of a millimetre.
POINT CustomTenths(LONG paperId) {
    // Each step of 300 dots at 600 per inch is 12.7 mm, or 127 tenths. For example, 289 gives 1177
    // x 1612, named "117 x 161mm".
    const LONG step = 127 * ((paperId - 288) % 5);
    return {1050 + step, 1485 + step};
}

// The fill for unused buffer bytes; any byte that changes shows a write past the answer.
constexpr BYTE kGuard = 0xCD;

class DevcapsFixture : public MachineTest {
protected:
    // Saves n custom papers, then keeps them in the order the store lists them. The answers follow
    // that listing, not the save order.
    void StoreCustomPapers(int n) {
        CustomPaperStore store;
        ASSERT_EQ(store.Open(), 1);
        for (int i = 0; i < n; ++i) {
            CustomPaperEntry e = CustomPaper(i);
            ASSERT_EQ(store.Save(e.szName, &e, sizeof e), 1);
        }
        // The order the answers follow: the store's own listing.
        NameList names{};
        ASSERT_TRUE(NameList_Create(&names));
        int listed = store.List(&names, kNameListCount);
        for (int i = 0; i < listed; ++i) {
            CustomPaperEntry e{};
            ASSERT_EQ(store.Load(names.items[i], &e, sizeof e), 1);
            listed_.push_back(e);
        }
        NameList_Free(&names);
        ASSERT_EQ(static_cast<int>(listed_.size()), n);
    }

    // With a null out, DeviceCapabilitiesW only returns the count; with a buffer it also fills it.
    int Caps(WORD index, void* out = nullptr, const DEVMODEW* dm = nullptr) {
        return DeviceCapabilitiesW(queue_.c_str(), u"USB001", index, static_cast<LPWSTR>(out), dm);
    }

    // The count call, then the filled call into a buffer of exactly that
    // many entries followed by a guard that must stay untouched.
    std::vector<BYTE> Filled(WORD index, size_t entryBytes, const DEVMODEW* dm = nullptr) {
        // A negative count fails the check and gives an empty buffer. The filled call gets exactly
        // count entries plus 512 guard bytes, and then must return the same count.
        const int count = Caps(index, nullptr, dm);
        EXPECT_GE(count, 0) << index;
        if (count < 0) return {};
        const size_t used = static_cast<size_t>(count) * entryBytes;
        std::vector<BYTE> buf(used + 512, kGuard);
        EXPECT_EQ(Caps(index, buf.data(), dm), count) << index;
        for (size_t i = used; i < buf.size(); ++i) {
            if (buf[i] != kGuard) {
                ADD_FAILURE() << "capability " << index << " wrote past its " << count << " entries at byte " << i;
                break;
            }
        }
        buf.resize(used);
        return buf;
    }

    // Splits the answer into fixed cells. Each name must end inside its cell, and the text up to
    // the first zero is kept.
    std::vector<std::u16string> Names(WORD index, size_t cells, const DEVMODEW* dm = nullptr) {
        std::vector<BYTE> raw = Filled(index, cells * sizeof(WCHAR), dm);
        std::vector<std::u16string> names;
        for (size_t off = 0; off + cells * sizeof(WCHAR) <= raw.size(); off += cells * sizeof(WCHAR)) {
            const WCHAR* cell = reinterpret_cast<const WCHAR*>(raw.data() + off);
            size_t n = 0;
            while (n < cells && cell[n]) ++n;
            EXPECT_LT(n, cells) << "a name without its end";
            names.emplace_back(cell, n);
        }
        return names;
    }

    // A text of the English language library, as an application would read it.
    std::u16string LibraryText(UINT id, int cells) {
        // Loads the English language library directly, as an application would, and frees it after
        // reading one string. A failed load or a missing string gives an empty text.
        HMODULE lib = LoadLibraryW((KnownFolder_DriverDir() + u"\\QM-L740enus.dll").c_str());
        EXPECT_NE(lib, nullptr);
        std::vector<WCHAR> buf(static_cast<size_t>(cells), 0);
        int n = lib ? LoadStringW(lib, id, buf.data(), cells) : 0;
        if (lib) FreeLibrary(lib);
        return std::u16string(buf.data(), static_cast<size_t>(n > 0 ? n : 0));
    }

    // An application's devmode for the queue with the given orientation, marked in dmFields.
    std::vector<BYTE> AppDevmode(short orientation) {
        return ApplicationDevmode(queue_, [&](DEVMODEW* d) {
            d->dmOrientation = orientation;
            d->dmFields |= DM_ORIENTATION;
        });
    }

    std::u16string queue_ = kQueue;
    std::vector<CustomPaperEntry> listed_;
};

// ---------------------------------------------------------------------------
// The whole answer table with 0, 2 and 25 stored custom papers, in an A4 and
// a Letter locale.

struct TableCase {
    int country;
    int customPapers;
};
// Test names and ctest's list show the case, not its bytes.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << "country " << c.country << ", " << c.customPapers << " custom papers";
}

class DevcapsTable : public DevcapsFixture, public ::testing::WithParamInterface<TableCase> {
protected:
    void SetUp() override {
        // The country is set before MachineTest::SetUp so the locale holds from the start; stored
        // papers are added after the driver is installed.
        settings_.countryCode = GetParam().country;
        MachineTest::SetUp();
        InstallDriver();
        StoreCustomPapers(GetParam().customPapers);
    }
};

TEST_P(DevcapsTable, EveryCapabilityAnswersAsDocumented) {
    // At most 20 custom papers are listed, so the 25-paper case lists 29 + 20 = 49 papers.
    const int listedCustom = std::min(GetParam().customPapers, 20);
    const int papers = kBuiltin + listedCustom;

    struct Value {
        WORD index;
        DWORD answer;
    };
    const Value values[] = {
        {DC_FIELDS, 0xBF1F},     {DC_MINEXTENT, MAKELONG(762, 1270)}, {DC_MAXEXTENT, MAKELONG(2159, 3556)},
        {DC_DUPLEX, 1},          {DC_SIZE, 220},                      {DC_EXTRA, 4860},
        {DC_VERSION, 0x401},     {DC_DRIVER, 0x600},                  {DC_TRUETYPE, 0},
        {DC_ORIENTATION, 90},    {DC_COPIES, 999},                    {DC_BINADJUST, 0},
        {DC_COLLATE, 1},         {DC_STAPLE, 0},                      {DC_PRINTRATEPPM, 0},
        {DC_COLORDEVICE, 0},     {DC_NUP, 0xFFFFFFFF},                {DC_MEDIATYPES, 0xFFFFFFFF},
        {DC_MEDIATYPENAMES, 0xFFFFFFFF}, {DC_EMF_COMPLIANT, 0xFFFFFFFF}, {0, 0xFFFFFFFF},
        {1000, 0xFFFFFFFF},
    };
    // Answers are compared as DWORD, so a -1 result matches 0xFFFFFFFF. Unknown indexes, such as 0
    // and 1000, give -1.
    for (const Value& v : values) EXPECT_EQ(static_cast<DWORD>(Caps(v.index)), v.answer) << "capability " << v.index;

    // Paper codes: the built-in list, then the custom papers' codes.
    std::vector<BYTE> raw = Filled(DC_PAPERS, sizeof(WORD));
    ASSERT_EQ(raw.size(), papers * sizeof(WORD));
    const WORD* codes = reinterpret_cast<const WORD*>(raw.data());
    for (int i = 0; i < kBuiltin; ++i) EXPECT_EQ(codes[i], kPapers[i].code) << i;
    for (int i = 0; i < listedCustom; ++i) EXPECT_EQ(codes[kBuiltin + i], listed_[i].lPaperId) << i;

    // Sizes in tenths of a millimetre, portrait.
    raw = Filled(DC_PAPERSIZE, sizeof(POINT));
    ASSERT_EQ(raw.size(), papers * sizeof(POINT));
    const POINT* sizes = reinterpret_cast<const POINT*>(raw.data());
    for (int i = 0; i < kBuiltin; ++i) {
        EXPECT_EQ(sizes[i].x, kPapers[i].width) << kPapers[i].code;
        EXPECT_EQ(sizes[i].y, kPapers[i].length) << kPapers[i].code;
    }
    EXPECT_EQ(sizes[1].x, 2100);
    EXPECT_EQ(sizes[1].y, 2970);
    for (int i = 0; i < listedCustom; ++i) {
        EXPECT_EQ(sizes[kBuiltin + i].x, CustomTenths(listed_[i].lPaperId).x) << i;
        EXPECT_EQ(sizes[kBuiltin + i].y, CustomTenths(listed_[i].lPaperId).y) << i;
    }

    // Names: the language library's, then "<name> (<w> x <l>mm)".
    std::vector<std::u16string> names = Names(DC_PAPERNAMES, 64);
    ASSERT_EQ(static_cast<int>(names.size()), papers);
    for (int i = 0; i < kBuiltin; ++i) EXPECT_EQ(names[i], LibraryText(kPapers[i].nameId, 64)) << kPapers[i].code;
    // Custom names use whole millimetres by integer division, so 1485 tenths shows as 148.
    EXPECT_EQ(names[1], u"A4 (210 x 297 mm)");
    for (int i = 0; i < listedCustom; ++i) {
        const CustomPaperEntry& e = listed_[i];
        std::u16string expected = std::u16string(e.szName) + u" (" +
                                  Widen(std::to_string(CustomTenths(e.lPaperId).x / 10)) + u" x " +
                                  Widen(std::to_string(CustomTenths(e.lPaperId).y / 10)) + u"mm)";
        EXPECT_EQ(names[kBuiltin + i], expected) << i;
    }
    // Media-ready lists only the built-in papers, with the same names as the first 29 paper names.
    std::vector<std::u16string> ready = Names(DC_MEDIAREADY, 64);
    ASSERT_EQ(ready.size(), size_t{kBuiltin});
    EXPECT_EQ(ready, std::vector<std::u16string>(names.begin(), names.begin() + kBuiltin));

    // Trays.
    raw = Filled(DC_BINS, sizeof(WORD));
    ASSERT_EQ(raw.size(), 3 * sizeof(WORD));
    const WORD* bins = reinterpret_cast<const WORD*>(raw.data());
    EXPECT_EQ(bins[0], DMBIN_AUTO);
    EXPECT_EQ(bins[1], DMBIN_UPPER);
    EXPECT_EQ(bins[2], DMBIN_MANUAL);
    // The bin names come from ids 4017, 4019 and 4018, in the order of the codes auto, upper,
    // manual.
    std::vector<std::u16string> binNames = Names(DC_BINNAMES, 24);
    ASSERT_EQ(binNames.size(), 3u);
    EXPECT_EQ(binNames[0], LibraryText(4017, 24));
    EXPECT_EQ(binNames[1], LibraryText(4019, 24));
    EXPECT_EQ(binNames[2], LibraryText(4018, 24));
    EXPECT_EQ(binNames[1], u"Tray 1");

    // Resolutions: 600 x 600 and 1200 x 600 dpi.
    raw = Filled(DC_ENUMRESOLUTIONS, 2 * sizeof(LONG));
    ASSERT_EQ(raw.size(), 4 * sizeof(LONG));
    const LONG* dpi = reinterpret_cast<const LONG*>(raw.data());
    EXPECT_EQ(std::vector<LONG>(dpi, dpi + 4), (std::vector<LONG>{600, 600, 1200, 600}));

    // No file dependencies: an empty list.
    std::vector<BYTE> deps(128, kGuard);
    EXPECT_EQ(Caps(DC_FILEDEPENDENCIES, deps.data()), 0);
    EXPECT_EQ(reinterpret_cast<const WCHAR*>(deps.data())[0], 0);

    // Every spooler handle opened for the answers must be closed.
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, DevcapsTable,
                         ::testing::Values(TableCase{49, 0}, TableCase{49, 2}, TableCase{49, 25}, TableCase{1, 0},
                                           TableCase{1, 2}, TableCase{1, 25}),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             // The test names read the case: country 1 is the Letter locale, any
                             // other is A4, followed by the number of custom papers.
                             return std::string(info.param.country == 1 ? "Letter" : "A4") + "Locale" +
                                    std::to_string(info.param.customPapers) + "Custom";
                         });

// ---------------------------------------------------------------------------

class Devcaps : public DevcapsFixture {
protected:
    void SetUp() override {
        settings_.countryCode = 49;
        MachineTest::SetUp();
        InstallDriver();
    }
};

TEST_F(Devcaps, LandscapeSwapsOnlyCustomPapersAndTheExtents) {
    StoreCustomPapers(2);
    std::vector<BYTE> landscape = AppDevmode(DMORIENT_LANDSCAPE);
    ASSERT_FALSE(landscape.empty());
    const DEVMODEW* dm = reinterpret_cast<const DEVMODEW*>(landscape.data());

    // 31 papers: the 29 built-in ones plus the 2 stored.
    EXPECT_EQ(Caps(DC_PAPERS, nullptr, dm), 31);
    std::vector<BYTE> raw = Filled(DC_PAPERSIZE, sizeof(POINT), dm);
    ASSERT_EQ(raw.size(), 31 * sizeof(POINT));
    const POINT* sizes = reinterpret_cast<const POINT*>(raw.data());
    EXPECT_EQ(sizes[1].x, 2100);  // A4 stays upright
    EXPECT_EQ(sizes[1].y, 2970);
    // listed_[0] is 1050 x 1485 tenths upright, so in landscape it is given as 1485 x 1050. Its
    // name stays "105 x 148mm", taken from the upright size.
    EXPECT_EQ(sizes[29].x, 1485);  // 2480 x 3508 dots, turned
    EXPECT_EQ(sizes[29].y, 1050);
    EXPECT_EQ(static_cast<DWORD>(Caps(DC_MINEXTENT, nullptr, dm)), static_cast<DWORD>(MAKELONG(1270, 762)));
    EXPECT_EQ(static_cast<DWORD>(Caps(DC_MAXEXTENT, nullptr, dm)), static_cast<DWORD>(MAKELONG(3556, 2159)));

    std::vector<std::u16string> names = Names(DC_PAPERNAMES, 64, dm);
    ASSERT_EQ(names.size(), 31u);
    EXPECT_EQ(names[29], std::u16string(listed_[0].szName) + u" (105 x 148mm)");
}

TEST_F(Devcaps, StoredNamesAreBoundedAndTerminated) {
    // A custom paper written by some other tool: its name fills all 25 cells
    // with no end.
    CustomPaperStore store;
    ASSERT_EQ(store.Open(), 1);
    CustomPaperEntry full = CustomPaper(0);
    // The name fills all 25 cells with no end, and the field after it is not zero either. A read
    // that ran past the name would show that field's character. The answer keeps only 24
    // characters of the name.
    for (WCHAR& c : full.szName) c = u'W';
    full.wReserved = u'X';
    ASSERT_EQ(store.Save(u"Full", &full, sizeof full), 1);
    CustomPaperEntry normal = CustomPaper(1);
    ASSERT_EQ(store.Save(normal.szName, &normal, sizeof normal), 1);

    std::vector<std::u16string> names = Names(DC_PAPERNAMES, 64);
    ASSERT_EQ(names.size(), 31u);
    EXPECT_EQ(names[29], std::u16string(24, u'W') + u" (105 x 148mm)");
    // Card 1's code is 289, one step larger: 1177 x 1612 tenths, named 117 x 161 mm.
    EXPECT_EQ(names[30], u"Card 1 (117 x 161mm)");
}

TEST_F(Devcaps, NamesNeedTheLanguageLibrary) {
    // Without any language library beside the plug-in, the named answers with
    // a buffer are 0 and their counts still stand.
    std::string dir;
    ASSERT_TRUE(MapPath(KnownFolder_DriverDir(), dir, nullptr));
    // Deletes every file in the driver folder that shares the plug-in's name prefix, except the
    // two named libraries, which removes the language libraries.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("QM-L740", 0) == 0 && file != "QM-L740ui.dll" && file != "QM-L740dr.dll")
            std::filesystem::remove(entry.path());
    }
    // With a buffer, the bin and paper name answers give 0. Their counts, 3 and 29, still come
    // back without a buffer.
    std::vector<BYTE> buf(64 * 2 * 40, kGuard);
    EXPECT_EQ(Caps(DC_BINNAMES), 3);
    EXPECT_EQ(Caps(DC_BINNAMES, buf.data()), 0);
    EXPECT_EQ(Caps(DC_PAPERNAMES), 29);
    EXPECT_EQ(Caps(DC_PAPERNAMES, buf.data()), 0);
    EXPECT_EQ(Caps(DC_MEDIAREADY), 29);
    EXPECT_EQ(Caps(DC_MEDIAREADY, buf.data()), 0);
    EXPECT_EQ(Caps(DC_PAPERS), 29);  // needs no text
}

TEST_F(Devcaps, ColourOnlyForPublisher) {
    // Colour is 1 only when the running executable's file name is exactly mspub.exe, in any case
    // and any folder. A suffix after it or a prefix before it gives 0.
    for (const char* exe : {"C:\\Program Files\\Office\\MSPUB.EXE", "C:\\Office\\mspub.exe"}) {
        Machine_Settings().exeName = exe;
        EXPECT_EQ(Caps(DC_COLORDEVICE), 1) << exe;
    }
    for (const char* exe : {"C:\\Office\\winword.exe", "C:\\Office\\mspub.exe.bak", "C:\\Windows\\notmspub.exe"}) {
        Machine_Settings().exeName = exe;
        EXPECT_EQ(Caps(DC_COLORDEVICE), 0) << exe;
    }
}

TEST_F(Devcaps, UnknownQueueOrDriverIsAnError) {
    // An unknown queue gives -1 and sets a last error. A null device gives -1 too, and no spooler
    // handle may stay open.
    SetLastError(0);
    EXPECT_EQ(DeviceCapabilitiesW(u"No such printer", nullptr, DC_COPIES, nullptr, nullptr), -1);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(DeviceCapabilitiesW(nullptr, nullptr, DC_COPIES, nullptr, nullptr), -1);
    EXPECT_EQ(Spooler_OpenHandleCount(), 0u);
}

// ---------------------------------------------------------------------------
// MxdcGetPDEVAdjustment

struct Property {
    // The name is owned here, and record.propertyName points into it. Properties are copied by
    // value, so Adjust sets that pointer again just before each call.
    std::u16string name;
    PrintNamedProperty record{};
};

class Mxdc : public PluginTest {
protected:
    void SetUp() override {
        // country_ is read before PluginTest::SetUp; MxdcLetter changes it in its constructor,
        // which runs before SetUp.
        settings_.countryCode = country_;
        PluginTest::SetUp();
        adjust_ = Export<PFN_MxdcGetPDEVAdjustment>("MxdcGetPDEVAdjustment");
    }

    // A collection over the given records (names point into the records).
    HRESULT Adjust(std::vector<Property>& props, const void* dm, ULONG cbDevMode) {
        // Builds the collection over copies of the records and copies them back after the call, so
        // tests see the values written.
        std::vector<PrintNamedProperty> records;
        for (Property& p : props) {
            p.record.propertyName = p.name.data();
            records.push_back(p.record);
        }
        PrintPropertiesCollection collection{static_cast<ULONG>(records.size()), records.data()};
        HRESULT hr = adjust_(nullptr, cbDevMode, static_cast<const DEVMODEW*>(dm), 0, nullptr, sizeof collection,
                             &collection);
        for (size_t i = 0; i < props.size(); ++i) props[i].record = records[i];
        return hr;
    }

    // 16 bytes hold the four LONGs of the area. Other sizes or types test the checks on the area.
    static Property Area(LONG* rect, DWORD bytes = 16, EPrintPropertyType type = kPropertyTypeBuffer) {
        Property p{u"MxdcImageableArea"};
        p.record.propertyValue.ePropertyType = type;
        p.record.propertyValue.value.propertyBlob.cbBuf = bytes;
        p.record.propertyValue.value.propertyBlob.pBuf = rect;
        return p;
    }
    static Property Int(const char16_t* name, LONG value, EPrintPropertyType type = kPropertyTypeInt32) {
        Property p{name};
        p.record.propertyValue.ePropertyType = type;
        p.record.propertyValue.value.propertyInt32 = value;
        return p;
    }

    std::vector<LONG> AreaFor(const void* dm, ULONG cbDevMode) {
        std::vector<LONG> rect(4, -1);
        std::vector<Property> props{Area(rect.data())};
        EXPECT_EQ(Adjust(props, dm, cbDevMode), S_OK);
        return rect;
    }

    // The page less 4 mm on every side, in micrometres, for a size in tenths.
    static std::vector<LONG> Expected(LONG width, LONG length) {
        // The four values are left, top, right and bottom edges. For A4, 2100 x 2970 gives 4000,
        // 4000, 206000, 293000.
        return {4000, 4000, (width - 40) * 100, (length - 40) * 100};
    }

    int country_ = 49;
    PFN_MxdcGetPDEVAdjustment adjust_ = nullptr;
};

TEST_F(Mxdc, ImageableAreaOfEveryPaperInBothOrientations) {
    for (const BuiltinPaper& paper : kPapers) {
        // Both orientations must give the same portrait area.
        for (short orientation : {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE}) {
            UIDEVMODE dm = DefaultDevmode();
            dm.dmPublic.dmPaperSize = static_cast<short>(paper.code);
            dm.dmPublic.dmOrientation = orientation;
            EXPECT_EQ(AreaFor(&dm, sizeof dm), Expected(paper.width, paper.length))
                << paper.code << " orientation " << orientation;
            // Without the private part the table still gives the size.
            DEVMODEW pub = dm.dmPublic;
            pub.dmDriverExtra = 0;
            EXPECT_EQ(AreaFor(&pub, sizeof pub), Expected(paper.width, paper.length)) << paper.code;
        }
    }
    UIDEVMODE a4 = DefaultDevmode();
    a4.dmPublic.dmPaperSize = DMPAPER_A4;
    EXPECT_EQ(AreaFor(&a4, sizeof a4), (std::vector<LONG>{4000, 4000, 206000, 293000}));
}

TEST_F(Mxdc, CustomAndUnknownPapers) {
    CustomPaperStore store;
    ASSERT_EQ(store.Open(), 1);
    CustomPaperEntry card = CustomPaper(0);
    card.lPaperId = 300;
    ASSERT_EQ(store.Save(card.szName, &card, sizeof card), 1);

    UIDEVMODE dm = DefaultDevmode();
    dm.dmPublic.dmPaperSize = 300;
    // Code 300 is stored with Card 0's 2480 x 3508 dots, so its area is that of 1050 x 1485
    // tenths.
    EXPECT_EQ(AreaFor(&dm, sizeof dm), Expected(1050, 1485));
    // A custom code that is not stored: A4.
    dm.dmPublic.dmPaperSize = 301;
    EXPECT_EQ(AreaFor(&dm, sizeof dm), Expected(2100, 2970));
    // Without a private part (or a size that does not hold one), and for
    // codes nobody knows: the locale's paper, A4 here.
    dm.dmPublic.dmPaperSize = 300;
    EXPECT_EQ(AreaFor(&dm, sizeof(DEVMODEW)), Expected(2100, 2970));
    DEVMODEW pub = dm.dmPublic;
    pub.dmDriverExtra = 0;
    EXPECT_EQ(AreaFor(&pub, sizeof pub), Expected(2100, 2970));
    // Codes outside the built-in table and not stored, including 0 and negative codes, all give
    // the locale's paper.
    for (short code : {0, 8, 200, 287, 320, 351, -5}) {
        dm.dmPublic.dmPaperSize = code;
        EXPECT_EQ(AreaFor(&dm, sizeof dm), Expected(2100, 2970)) << code;
    }
}

class MxdcLetter : public Mxdc {
protected:
    MxdcLetter() { country_ = 1; }
};

TEST_F(MxdcLetter, UnknownPapersTakeTheLocalesPaper) {
    UIDEVMODE dm = DefaultDevmode();
    dm.dmPublic.dmPaperSize = 200;
    // In the Letter locale, unknown codes and a custom code without its private part give Letter,
    // 2159 x 2794.
    EXPECT_EQ(AreaFor(&dm, sizeof dm), Expected(2159, 2794));
    dm.dmPublic.dmPaperSize = 290;
    DEVMODEW pub = dm.dmPublic;
    pub.dmDriverExtra = 0;
    EXPECT_EQ(AreaFor(&pub, sizeof pub), Expected(2159, 2794));
}

TEST_F(Mxdc, CompressionAndResolution) {
    UIDEVMODE dm = DefaultDevmode();
    // With DMRES_HIGH, compression is set to 0 and the DPI to 600. A property with an unknown name
    // keeps its value.
    dm.dmPublic.dmPrintQuality = -4;  // DMRES_HIGH
    std::vector<Property> props{Int(u"MxdcImageCompressionType", 3), Int(u"MxdcDotsPerInch", 300),
                                Int(u"SomethingElse", 7)};
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), S_OK);
    EXPECT_EQ(props[0].record.propertyValue.value.propertyInt32, 0);
    EXPECT_EQ(props[1].record.propertyValue.value.propertyInt32, 600);
    EXPECT_EQ(props[2].record.propertyValue.value.propertyInt32, 7);

    // A real print quality keeps the converter's value and answers nothing.
    dm.dmPublic.dmPrintQuality = 1200;
    // With a quality in dots, the DPI property keeps the converter's 300 and the call returns
    // E_NOTIMPL.
    props = {Int(u"MxdcDotsPerInch", 300)};
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), E_NOTIMPL);
    EXPECT_EQ(props[0].record.propertyValue.value.propertyInt32, 300);
}

TEST_F(Mxdc, WalkStopsAtTheFirstMismatch) {
    UIDEVMODE dm = DefaultDevmode();
    dm.dmPublic.dmPrintQuality = 0;
    // Five values, one more than an area, so a write of any length shows up.
    std::vector<LONG> rect(5, -1);

    // A known name of the wrong type first: nothing is filled.
    std::vector<Property> props{Int(u"MxdcDotsPerInch", 300, kPropertyTypeString),
                                Int(u"MxdcImageCompressionType", 3), Area(rect.data())};
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), E_NOTIMPL);
    EXPECT_EQ(props[1].record.propertyValue.value.propertyInt32, 3);
    EXPECT_EQ(rect, std::vector<LONG>(5, -1));

    // After a filled property: the result so far.
    props = {Int(u"MxdcImageCompressionType", 3), Area(rect.data(), 20), Int(u"MxdcDotsPerInch", 300)};
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), S_OK);
    EXPECT_EQ(props[0].record.propertyValue.value.propertyInt32, 0);
    EXPECT_EQ(rect, std::vector<LONG>(5, -1));
    EXPECT_EQ(props[2].record.propertyValue.value.propertyInt32, 300);

    // The area also needs its buffer and a DEVMODE.
    props = {Area(nullptr), Int(u"MxdcImageCompressionType", 3)};
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), E_NOTIMPL);
    EXPECT_EQ(props[1].record.propertyValue.value.propertyInt32, 3);
    props = {Area(rect.data()), Int(u"MxdcImageCompressionType", 3)};
    EXPECT_EQ(Adjust(props, nullptr, 0), E_NOTIMPL);
    props = {Area(rect.data(), 16, kPropertyTypeInt64)};
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), E_NOTIMPL);
    EXPECT_EQ(rect, std::vector<LONG>(5, -1));

    // An empty collection.
    props.clear();
    EXPECT_EQ(Adjust(props, &dm, sizeof dm), E_NOTIMPL);
    // A null collection pointer with zero size also gives E_NOTIMPL.
    EXPECT_EQ(adjust_(nullptr, sizeof dm, &dm.dmPublic, 0, nullptr, 0, nullptr), E_NOTIMPL);
}

}  // namespace
