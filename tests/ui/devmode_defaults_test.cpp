// Defaults by locale, and the validation of the private part.
#include <cstring>
#include <string>

#include "devmode_fixture.h"
#include "support/field_listing.h"
#include "ui/ui/locale.h"

namespace {

// One parameter of the locale suite: the country code the simulated machine reports and whether
// that country should get A4 paper. A negative code stands for a failing locale query, as the name
// generator below shows.
struct LocaleCase {
    int country;
    bool a4;
};
// Test names and ctest's list show the case, not its bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << "country " << c.country << (c.a4 ? ", A4" : ", Letter"); }

class LocaleDefaultsTest : public MachineTest, public testing::WithParamInterface<LocaleCase> {
protected:
    // The country is written into settings_ before MachineTest::SetUp runs, so anything that
    // set-up does with settings_ already sees this case's country.
    void SetUp() override {
        settings_.countryCode = GetParam().country;
        MachineTest::SetUp();
    }
};

// The locale query and the paper fields of the default record must agree with the case. Widths and
// lengths are in tenths of a millimetre, as DEVMODE defines them: 2100 x 2970 is 210 x 297 mm for
// A4, and 2159 x 2794 is 215.9 x 279.4 mm for Letter.
TEST_P(LocaleDefaultsTest, PaperFollowsTheCountry) {
    EXPECT_EQ(Locale_UsesA4Paper(), GetParam().a4 ? TRUE : FALSE);
    UIDEVMODE dm = DefaultDevmode();
    const DEVMODEW& p = dm.dmPublic;
    if (GetParam().a4) {
        // 9 and 1 are the Windows DMPAPER_A4 and DMPAPER_LETTER codes.
        EXPECT_EQ(p.dmPaperSize, 9);
        EXPECT_EQ(p.dmPaperWidth, 2100);
        EXPECT_EQ(p.dmPaperLength, 2970);
        EXPECT_EQ(std::u16string(p.dmFormName), u"A4");
    } else {
        EXPECT_EQ(p.dmPaperSize, 1);
        EXPECT_EQ(p.dmPaperWidth, 2159);
        EXPECT_EQ(p.dmPaperLength, 2794);
        EXPECT_EQ(std::u16string(p.dmFormName), u"Letter");
    }
}

// The cases test values on both sides of each point where the expected paper changes. 59 is Letter
// but 60 is A4, 499 is A4 but 500 is Letter, and 599 is Letter but 600 is A4. The code -1 makes
// the query fail, and that case expects Letter.
INSTANTIATE_TEST_SUITE_P(Countries, LocaleDefaultsTest,
                         testing::Values(LocaleCase{49, true}, LocaleCase{44, true}, LocaleCase{1, false},
                                         LocaleCase{55, false}, LocaleCase{2, false}, LocaleCase{50, false},
                                         LocaleCase{59, false}, LocaleCase{60, true}, LocaleCase{499, true},
                                         LocaleCase{500, false}, LocaleCase{599, false}, LocaleCase{600, true},
                                         LocaleCase{-1, false}),
                         [](const testing::TestParamInfo<LocaleCase>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so the negative code becomes "QueryFails" rather than
                             // "Country-1".
                             return info.param.country < 0 ? std::string("QueryFails")
                                                           : "Country" + std::to_string(info.param.country);
                         });

// A plain machine fixture for the tests that set their own country or need none.
class DefaultsTest : public MachineTest {};

// The fields the defaults name, in the order of the public and private
// defaults' tables; every other byte of the record must be zero.
std::vector<listing::Field> DefaultFields() {
    // Each LISTED entry is placed relative to a base offset. Public fields use pub, and private
    // fields use priv plus their offset inside UIPRIVDEVMODE, so every entry is an absolute offset
    // into the whole UIDEVMODE.
    const size_t pub = offsetof(UIDEVMODE, dmPublic);
    const size_t priv = offsetof(UIDEVMODE, dmPrivate);
    // This order is the order of the lines in the expected text built from kHeader onwards. Moving
    // an entry here without moving its line there breaks the single string comparison.
    std::vector<listing::Field> f = {
        LISTED(DEVMODEW, pub, dmDeviceName),      LISTED(DEVMODEW, pub, dmSpecVersion),
        LISTED(DEVMODEW, pub, dmDriverVersion),   LISTED(DEVMODEW, pub, dmSize),
        LISTED(DEVMODEW, pub, dmDriverExtra),     LISTED(DEVMODEW, pub, dmFields),
        LISTED(DEVMODEW, pub, dmOrientation),     LISTED(DEVMODEW, pub, dmPaperSize),
        LISTED(DEVMODEW, pub, dmPaperWidth),      LISTED(DEVMODEW, pub, dmPaperLength),
        LISTED(DEVMODEW, pub, dmFormName),        LISTED(DEVMODEW, pub, dmScale),
        LISTED(DEVMODEW, pub, dmCopies),          LISTED(DEVMODEW, pub, dmDefaultSource),
        LISTED(DEVMODEW, pub, dmPrintQuality),    LISTED(DEVMODEW, pub, dmYResolution),
        LISTED(DEVMODEW, pub, dmColor),           LISTED(DEVMODEW, pub, dmDuplex),
        LISTED(DEVMODEW, pub, dmTTOption),        LISTED(DEVMODEW, pub, dmCollate),
        LISTED(DEVMODEW, pub, dmMediaType),
        LISTED(UIPRIVDEVMODE, priv, Signature),   LISTED(UIPRIVDEVMODE, priv, ColorMode),
        LISTED(UIPRIVDEVMODE, priv, Duplex),      LISTED(UIPRIVDEVMODE, priv, DuplexIndex),
        LISTED(UIPRIVDEVMODE, priv, ReverseOrder), LISTED(UIPRIVDEVMODE, priv, ScaleRadio),
        LISTED(UIPRIVDEVMODE, priv, ScalePercent), LISTED(UIPRIVDEVMODE, priv, MultipleUp),
        LISTED(UIPRIVDEVMODE, priv, FeedOrient),  LISTED(UIPRIVDEVMODE, priv, MarginsAutoFit),
        LISTED(UIPRIVDEVMODE, priv, FavoriteName), LISTED(UIPRIVDEVMODE, priv, FavoriteIndex),
        LISTED(UIPRIVDEVMODE, priv, ColorTemperature), LISTED(UIPRIVDEVMODE, priv, GammaCorrection),
        LISTED(UIPRIVDEVMODE, priv, Thickness),
    };
    // wm is the absolute offset of the watermark record. The loop takes each field by value and
    // prefixes its name, so its line reads "WatermarkData.sId = 0" as in kRestOfTheDefaults.
    const size_t wm = priv + offsetof(UIPRIVDEVMODE, WatermarkData);
    for (listing::Field w : {LISTED(WatermarkRecord, wm, sId), LISTED(WatermarkRecord, wm, sKind),
                             LISTED(WatermarkRecord, wm, szName), LISTED(WatermarkRecord, wm, szFace),
                             LISTED(WatermarkRecord, wm, sSize), LISTED(WatermarkRecord, wm, sImageScale),
                             LISTED(WatermarkRecord, wm, sPosition), LISTED(WatermarkRecord, wm, sHorzPercent),
                             LISTED(WatermarkRecord, wm, sVertPercent), LISTED(WatermarkRecord, wm, sGreyLevel)}) {
        w.name = "WatermarkData." + w.name;
        f.push_back(w);
    }
    f.push_back(LISTED(UIPRIVDEVMODE, priv, HeaderFontName));
    f.push_back(LISTED(UIPRIVDEVMODE, priv, HeaderFontSize));
    f.push_back(LISTED(UIPRIVDEVMODE, priv, HeaderBold));
    // There are 20 custom paper entries, and entry n starts n * sizeof(CustomPaperEntry) bytes
    // past the array. Entry 2's width is listed as "CustomPaperSize[2].wWidthDots". The count must
    // match the loop in CustomPaperDefaults.
    for (size_t n = 0; n < 20; ++n) {
        const size_t at = priv + offsetof(UIPRIVDEVMODE, CustomPaperSize) + n * sizeof(CustomPaperEntry);
        for (listing::Field c : {LISTED(CustomPaperEntry, at, wWidthDots), LISTED(CustomPaperEntry, at, wLengthDots),
                                 LISTED(CustomPaperEntry, at, szName)}) {
            c.name = "CustomPaperSize[" + std::to_string(n) + "]." + c.name;
            f.push_back(c);
        }
    }
    // The TrueType flags come after the custom paper entries, matching the tail that
    // CustomPaperDefaults appends.
    f.push_back(LISTED(UIPRIVDEVMODE, priv, TrueTypeDownload));
    f.push_back(LISTED(UIPRIVDEVMODE, priv, TrueTypeAsBitmap));
    return f;
}

// The reviewed defaults: public fields by region, then the private part
// without a language library (no favourite name).
const char kHeader[] = R"(dmDeviceName = "Vorna QM-L740P Series PCL6"
dmSpecVersion = 1025 (0x401)
dmDriverVersion = 1536 (0x600)
dmSize = 220
dmDriverExtra = 4860 (0x12FC)
dmFields = 48927 (0xBF1F)
dmOrientation = 1
)";
// Exactly one of the two paper blocks is spliced between kHeader and kRestOfTheDefaults, chosen by
// the case's a4 flag.
const char kA4Paper[] = R"(dmPaperSize = 9
dmPaperWidth = 2100
dmPaperLength = 2970
dmFormName = "A4"
)";
const char kLetterPaper[] = R"(dmPaperSize = 1
dmPaperWidth = 2159
dmPaperLength = 2794
dmFormName = "Letter"
)";
// FavoriteName is empty because no language library supplies text 202 here. The watermark name is
// "No Watermark" whatever the process produced, because the test writes that name itself before
// listing.
const char kRestOfTheDefaults[] = R"(dmScale = 100
dmCopies = 1
dmDefaultSource = 7
dmPrintQuality = 600
dmYResolution = 600
dmColor = 1
dmDuplex = 2
dmTTOption = 1
dmCollate = 0
dmMediaType = 1
Signature = 1447645776 (0x56495250)
ColorMode = 1
Duplex = 1
DuplexIndex = 0
ReverseOrder = 0
ScaleRadio = 100
ScalePercent = 100
MultipleUp = 1
FeedOrient = 1
MarginsAutoFit = 1
FavoriteName = ""
FavoriteIndex = 26
ColorTemperature = 1
GammaCorrection = 3
Thickness = 1
WatermarkData.sId = 0
WatermarkData.sKind = 0
WatermarkData.szName = "No Watermark"
WatermarkData.szFace = "Arial"
WatermarkData.sSize = 54
WatermarkData.sImageScale = 100
WatermarkData.sPosition = 5
WatermarkData.sHorzPercent = 50
WatermarkData.sVertPercent = 50
WatermarkData.sGreyLevel = 1
HeaderFontName = "Times New Roman"
HeaderFontSize = 9
HeaderBold = 1
)";

// Builds the 20 custom paper lines. Each entry has width 4960 and length 7015 dots, and its name
// is one-based: entry 0 is "Custom 1" and entry 19 is "Custom 20". The two TrueType lines follow
// the entries.
std::string CustomPaperDefaults() {
    std::string out;
    for (int n = 0; n < 20; ++n) {
        const std::string at = "CustomPaperSize[" + std::to_string(n) + "].";
        out += at + "wWidthDots = 4960 (0x1360)\n" + at + "wLengthDots = 7015 (0x1B67)\n" + at + "szName = \"Custom " +
               std::to_string(n + 1) + "\"\n";
    }
    return out + "TrueTypeDownload = 1\nTrueTypeAsBitmap = 0\n";
}

// The full record is compared with the reviewed text. Per DefaultFields, every byte outside the
// listed fields must be zero, so a default that leaves one byte of the 0xCD fill fails here.
TEST_P(LocaleDefaultsTest, TheWholeRecordAsReviewed) {
    UIDEVMODE dm = DefaultDevmode();  // over a record filled with 0xCD
    // The built-in "no watermark" record is named the first time the process
    // needs it: by the missing-text fallback, or by the language library when
    // an earlier test of this process had one.
    WCHAR* name = dm.dmPrivate.WatermarkData.szName;
    // The name is copied before the buffer is cleared, so that the check below sees what
    // DefaultDevmode produced.
    const std::u16string wmName = name;
    // Either name is accepted, because which one appears depends on tests that ran earlier in this
    // process. The streamed text shows the actual name on failure.
    EXPECT_TRUE(wmName == u"id:146 missing!" || wmName == u"No Watermark") << winsim::Narrow(wmName);
    // The whole buffer is cleared before the copy. "id:146 missing!" is 15 characters and "No
    // Watermark" only 12, so without this its last three characters would stay past the new
    // terminator and break the all-zero check.
    std::memset(name, 0, sizeof dm.dmPrivate.WatermarkData.szName);
    wcscpy_s16(name, 33, u"No Watermark");

    // Concatenation order is header, paper block, rest, then custom paper lines, the same order as
    // DefaultFields.
    const std::string expected =
        kHeader + std::string(GetParam().a4 ? kA4Paper : kLetterPaper) + kRestOfTheDefaults + CustomPaperDefaults();
    EXPECT_EQ(listing::List(&dm, sizeof dm, DefaultFields()), expected);
}

// On a record filled with 0xAB, a 40-character name is cut to its first 31 characters. A null name
// leaves an empty one. A null record is refused with E_FAIL by the public setter but with
// E_PENDING by the private setter and the validator.
TEST_F(DefaultsTest, DeviceNameAndNullRecords) {
    DEVMODEW dm;
    std::memset(&dm, 0xAB, sizeof dm);
    std::u16string longName(40, u'n');
    ASSERT_EQ(Devmode_SetPublicDefaults(&dm, longName.c_str()), S_OK);
    EXPECT_EQ(std::u16string(dm.dmDeviceName), longName.substr(0, 31));
    ASSERT_EQ(Devmode_SetPublicDefaults(&dm, nullptr), S_OK);
    EXPECT_EQ(dm.dmDeviceName[0], 0);
    EXPECT_EQ(Devmode_SetPublicDefaults(nullptr, u"x"), E_FAIL);
    EXPECT_EQ(Devmode_SetPrivateDefaults(nullptr), E_PENDING);
    EXPECT_EQ(Devmode_ValidatePrivate(nullptr), E_PENDING);
}

// Text 202 from the language library becomes the favourite name. A 300-character text is cut to
// 255, the capacity of the 256-cell FavoriteName minus its terminator.
TEST_F(DefaultsTest, FavoriteNameComesFromTheLanguageLibrary) {
    SeamProviders seams;
    seams.chosenTexts[202] = u"Default Settings";
    UIDEVMODE dm = DefaultDevmode();
    EXPECT_EQ(std::u16string(dm.dmPrivate.FavoriteName), u"Default Settings");

    seams.chosenTexts[202] = std::u16string(300, u'f');  // at most 255 characters
    dm = DefaultDevmode();
    EXPECT_EQ(std::u16string(dm.dmPrivate.FavoriteName), std::u16string(255, u'f'));
}

// For one A4 country (49) and one Letter country (1), validation returns S_OK and leaves every
// byte of a copy of the private defaults as it was. The country is changed between iterations
// before each DefaultDevmode call.
TEST_F(DefaultsTest, DefaultsPassValidationUnchanged) {
    for (int country : {49, 1}) {
        winsim::Machine_Settings().countryCode = country;
        UIDEVMODE dm = DefaultDevmode();
        UIPRIVDEVMODE copy = dm.dmPrivate;
        ASSERT_EQ(Devmode_ValidatePrivate(&copy), S_OK);
        EXPECT_EQ(std::memcmp(&copy, &dm.dmPrivate, sizeof copy), 0);
    }
}

// One validation case: a 16- or 32-bit value written at an offset of the
// private part, and the value validation leaves there.
struct ValidationCase {
    // Label shown in the failure trace; several rows share one label.
    const char* what;
    // Byte offset inside UIPRIVDEVMODE, not inside the whole UIDEVMODE.
    size_t offset;
    // Width in bytes. WriteAt stores 2 bytes for 2 and 4 bytes otherwise.
    int width;
    // Written after truncation to the width, so -1 at width 4 becomes 0xFFFFFFFF.
    long long value;
    // What ReadAt must return after validation, in ReadAt's sign convention.
    long long expected;
};

// Each macro expands to two initialisers, offset then width, filling both ValidationCase members
// at once.
#define AT(field) offsetof(UIPRIVDEVMODE, field), int(sizeof(UIPRIVDEVMODE::field))
// Element i of a 16-bit array sits 2 * i bytes in; Brightness[3] is 6 bytes past Brightness.
#define AT_WORD(field, i) offsetof(UIPRIVDEVMODE, field) + 2 * (i), 2
#define WM(field) offsetof(UIPRIVDEVMODE, WatermarkData) + offsetof(WatermarkRecord, field), \
                  int(sizeof(WatermarkRecord::field))
// Entry i is taken as 72 * i bytes past the array start, so CP(19, ...) lies 1368 bytes in plus
// the field's offset.
#define CP(i, field) offsetof(UIPRIVDEVMODE, CustomPaperSize) + 72 * (i) + offsetof(CustomPaperEntry, field), \
                     int(sizeof(CustomPaperEntry::field))

// Rows often come in pairs at a range edge. ScaleRadio keeps 25 and 400 but turns 24 and 500 into
// 100, so it allows 25 to 400. The replacement depends on the field: 0, 1, 26 for FavoriteIndex,
// 72 for watermark size, 4960 or 7015 for custom paper. Rows labelled "untouched" hold values that
// validation leaves as written.
const ValidationCase kValidation[] = {
    {"OutputSize", AT(OutputSize), -1, 0},            {"OutputSize", AT(OutputSize), 0x7FFFFFFF, 0x7FFFFFFF},
    {"ScaleFlag", AT(ScaleFlag), 2, 2},               {"ScaleFlag", AT(ScaleFlag), 3, 0},
    {"ScaleRadio", AT(ScaleRadio), 24, 100},          {"ScaleRadio", AT(ScaleRadio), 25, 25},
    {"ScaleRadio", AT(ScaleRadio), 400, 400},         {"ScaleRadio", AT(ScaleRadio), 500, 100},
    {"SourceTray", AT(SourceTray), 4, 4},             {"SourceTray", AT(SourceTray), 5, 0},
    {"FeedOrient", AT(FeedOrient), 0, 1},             {"FeedOrient", AT(FeedOrient), 2, 2},
    {"FeedOrient", AT(FeedOrient), 3, 1},             {"ManualDuplex", AT(ManualDuplex), 2, 0},
    {"Rotate", AT(Rotate), 3, 3},                     {"Rotate", AT(Rotate), -1, 0},
    {"PosterPrint", AT(PosterPrint), 2, 0},           {"PosterType", AT(PosterType), 3, 0},
    {"CropMarks", AT(CropMarks), 2, 0},               {"MultipleUp", AT(MultipleUp), 0, 1},
    {"MultipleUp", AT(MultipleUp), 23, 23},           {"MultipleUp", AT(MultipleUp), 24, 1},
    {"PageOrder", AT(PageOrder), 5, 5},               {"PageOrder", AT(PageOrder), 6, 0},
    {"PageBorder", AT(PageBorder), 2, 0},             {"MixedOrient", AT(MixedOrient), 3, 0},
    {"ImageShift", AT(ImageShift), 8, 8},             {"ImageShift", AT(ImageShift), 9, 0},
    {"MarginsAutoFit", AT(MarginsAutoFit), 0, 0},     {"MarginsAutoFit", AT(MarginsAutoFit), 2, 1},
    {"Side", AT(Side), 1181, 1181},                   {"Side", AT(Side), 1182, 0},
    {"Side2", AT(Side2), -1, 0},                      {"PrintPosition", AT(PrintPosition), 5, 0},
    {"AdjustPrintPosition", AT(AdjustPrintPosition), 2, 0},
    {"LeftRight", AT(LeftRight), -1181, -1181},       {"LeftRight", AT(LeftRight), -1182, 0},
    {"UpDown", AT(UpDown), 1182, 0},                  {"FavoriteIndex", AT(FavoriteIndex), 29, 29},
    {"FavoriteIndex", AT(FavoriteIndex), 40, 26},     {"FavoriteIndex", AT(FavoriteIndex), -1, 26},
    {"ImageAdjustMode", AT(ImageAdjustMode), 3, 0},   {"ImageType[0]", AT_WORD(ImageType, 0), 3, 0},
    {"ImageType[1]", AT_WORD(ImageType, 1), 3, 3},    {"ImageType[1]", AT_WORD(ImageType, 1), 4, 0},
    {"ScreenType", AT(ScreenType), 4, 0},             {"TonerSavingMode", AT(TonerSavingMode), 3, 3},
    {"TonerSavingMode", AT(TonerSavingMode), 4, 0},   {"Negative", AT(Negative), 2, 0},
    {"Rotate180", AT(Rotate180), 2, 0},               {"Mirror", AT(Mirror), -1, 0},
    {"Thickness", AT(Thickness), 2, 2},               {"Thickness", AT(Thickness), 3, 1},
    {"ApplyElements", AT(ApplyElements), 2, 0},       {"DocumentElement", AT(DocumentElement), 3, 0},
    {"Brightness[3]", AT_WORD(Brightness, 3), 100, 100}, {"Brightness[3]", AT_WORD(Brightness, 3), 101, 0},
    {"Constrast[0]", AT_WORD(Constrast, 0), -101, 0}, {"Saturation[2]", AT_WORD(Saturation, 2), -100, -100},
    {"AdjustBalance", AT(AdjustBalance), 2, 0},       {"TargetColor", AT(TargetColor), 4, 0},
    {"Highlights[1]", AT_WORD(Highlights, 1), 3, 3},  {"Highlights[1]", AT_WORD(Highlights, 1), 4, 0},
    {"Midtones[0]", AT_WORD(Midtones, 0), -4, 0},     {"Shadows[3]", AT_WORD(Shadows, 3), -3, -3},
    {"Profile", AT(Profile), 3, 0},                   {"ColorTemperature", AT(ColorTemperature), 3, 1},
    {"GammaCorrection", AT(GammaCorrection), 4, 4},   {"GammaCorrection", AT(GammaCorrection), 5, 3},
    {"ImageInputIndex", AT(ImageInputIndex), 3, 0},   {"FirstPageOnly", AT(FirstPageOnly), 2, 0},
    {"wm id", WM(sId), 32, 32},                       {"wm id", WM(sId), 33, 0},
    {"wm kind", WM(sKind), 3, 0},                     {"wm size", WM(sSize), 5, 72},
    {"wm size", WM(sSize), 6, 6},                     {"wm size", WM(sSize), 601, 72},
    {"wm bold", WM(sBold), 2, 0},                     {"wm italic", WM(sItalic), 2, 0},
    {"wm grey frame", WM(sGreyFrame), 2, 0},          {"wm tile", WM(sTile), 2, 0},
    {"wm frame", WM(sFrame), 2, 2},                   {"wm frame", WM(sFrame), 3, 0},
    {"wm angle", WM(sAngle), -90, -90},               {"wm angle", WM(sAngle), 120, 0},
    {"wm image scale", WM(sImageScale), 1001, 0},     {"wm position", WM(sPosition), 10, 10},
    {"wm position", WM(sPosition), 11, 0},            {"wm frame colour", WM(dwFrameColor), 0xFFFFFF, 0xFFFFFF},
    {"wm frame colour", WM(dwFrameColor), 0x1000000, 0x0033FF}, {"wm 808", WM(sReserved808), 8, 0},
    {"wm 802 untouched", WM(sReserved802), 999, 999}, {"wm grey level untouched", WM(sGreyLevel), 99, 99},
    {"wm horz untouched", WM(sHorzPercent), 500, 500},
    {"HeaderBold", AT(HeaderBold), 2, 1},             {"HeaderFontSize", AT(HeaderFontSize), 4, 9},
    {"HeaderFontSize", AT(HeaderFontSize), 24, 24},   {"HeaderFontSize", AT(HeaderFontSize), 25, 9},
    {"HeaderItalic", AT(HeaderItalic), 2, 0},         {"HeaderColor", AT(HeaderColor), 0x1000000, 0},
    {"HeaderColorIndex", AT(HeaderColorIndex), 7, 0}, {"PrintItems shown", AT_WORD(PrintItems, 10), 2, 0},
    {"PrintItems item", AT_WORD(PrintItems, 11), 5, 5}, {"PrintItems item", AT_WORD(PrintItems, 11), 6, 0},
    {"custom width", CP(0, wWidthDots), 1000, 4960}, {"custom width", CP(19, wWidthDots), 1800, 1800},
    {"custom width", CP(3, wWidthDots), 5101, 4960}, {"custom length", CP(5, wLengthDots), 2999, 7015},
    {"custom length", CP(5, wLengthDots), 8400, 8400},
    {"ColorMode", AT(ColorMode), 2, 1},               {"Duplex", AT(Duplex), 5, 5},
    {"Duplex", AT(Duplex), 6, 1},                     {"DuplexIndex", AT(DuplexIndex), 3, 0},
    {"Signature", AT(Signature), 0x12345678, 0x56495250},
    {"TrueTypeDownload", AT(TrueTypeDownload), 2, 1}, {"TrueTypeAsBitmap", AT(TrueTypeAsBitmap), 2, 0},
    {"TrueTypeAsBitmap", AT(TrueTypeAsBitmap), 1, 1},
    {"Mismatch untouched", AT(Mismatch), 99, 99},     {"ReverseOrder untouched", AT(ReverseOrder), -5, -5},
    {"BookletPrint untouched", AT(BookletPrint), 77, 77}, {"ScalePercent untouched", AT(ScalePercent), 999, 999},
    {"OverlayFlag untouched", AT(OverlayFlag), 9, 9}, {"DeviceFontSize untouched", AT(DeviceFontSize), 5000, 5000},
};

// Two-byte fields read back as signed SHORT, so -1181 stays -1181. Other 4-byte fields widen
// without sign, so 0x1000000 reads as 16777216 like the table's value. Only OutputSize, ScaleFlag
// and ScaleRadio are read as signed 32-bit.
long long ReadAt(const UIPRIVDEVMODE& p, size_t offset, int width) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&p) + offset;
    if (width == 2) {
        SHORT v;
        std::memcpy(&v, b, 2);
        return v;
    }
    if (width == 1) return *b;
    DWORD v;
    std::memcpy(&v, b, 4);
    return offset == offsetof(UIPRIVDEVMODE, OutputSize) || offset == offsetof(UIPRIVDEVMODE, ScaleFlag) ||
                   offset == offsetof(UIPRIVDEVMODE, ScaleRadio)
               ? static_cast<LONG>(v)
               : static_cast<long long>(v);
}

// memcpy stores through a byte pointer, so the offset need not be aligned for SHORT or DWORD.
void WriteAt(UIPRIVDEVMODE& p, size_t offset, int width, long long value) {
    BYTE* b = reinterpret_cast<BYTE*>(&p) + offset;
    if (width == 2) {
        SHORT v = static_cast<SHORT>(value);
        std::memcpy(b, &v, 2);
    } else {
        DWORD v = static_cast<DWORD>(value);
        std::memcpy(b, &v, 4);
    }
}

// Each row starts from a fresh copy of the defaults, so rows don't affect one another. The field
// must read back as expected, and the whole private part must equal the defaults with only that
// field set to the expected value.
TEST_F(DefaultsTest, ValidationKeepsValuesInRangeAndReplacesOthers) {
    const UIDEVMODE defaults = DefaultDevmode();
    for (const ValidationCase& c : kValidation) {
        SCOPED_TRACE(testing::Message() << c.what << " = " << c.value);
        UIPRIVDEVMODE p = defaults.dmPrivate;
        WriteAt(p, c.offset, c.width, c.value);
        // ASSERT stops the whole loop on the first validation that returns anything but S_OK.
        ASSERT_EQ(Devmode_ValidatePrivate(&p), S_OK);
        EXPECT_EQ(ReadAt(p, c.offset, c.width), c.expected);
        // Nothing else changed.
        UIPRIVDEVMODE expected = defaults.dmPrivate;
        // The expected record is built the same way, so any byte validation changed outside the
        // tested field shows as a memcmp mismatch.
        WriteAt(expected, c.offset, c.width, c.expected);
        EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0);
    }
}

// The seam gives text 202 a known value, so the favourite name that validation substitutes can be
// checked exactly.
TEST_F(DefaultsTest, ValidationTerminatesTexts) {
    SeamProviders seams;
    seams.chosenTexts[202] = u"Default Settings";
    const UIDEVMODE defaults = DefaultDevmode();

    UIPRIVDEVMODE p = defaults.dmPrivate;
    std::u16string name32(32, u'a');
    // Copies 32 'a' characters plus the terminator, 33 cells or 66 bytes; a terminated name
    // survives validation.
    std::memcpy(p.FavoriteName, name32.c_str(), 33 * 2);
    Devmode_ValidatePrivate(&p);
    EXPECT_EQ(std::u16string(p.FavoriteName), name32);

    // With every cell filled and no terminator, the favourite name is not cut. It is replaced by
    // the language library's text 202.
    std::fill(std::begin(p.FavoriteName), std::end(p.FavoriteName), u'b');  // 256 cells, no NUL
    Devmode_ValidatePrivate(&p);
    EXPECT_EQ(std::u16string(p.FavoriteName), u"Default Settings");

    // Texts that fill their cells get a NUL in the last cell.
    std::fill(std::begin(p.WatermarkData.szName), std::end(p.WatermarkData.szName), u'n');
    std::fill(std::begin(p.WatermarkData.szText), std::end(p.WatermarkData.szText), u't');
    std::fill(std::begin(p.WatermarkData.szFace), std::end(p.WatermarkData.szFace), u'f');
    std::fill(std::begin(p.WatermarkData.szFile), std::end(p.WatermarkData.szFile), u'p');
    std::fill(std::begin(p.HeaderFontName), std::end(p.HeaderFontName), u'h');
    std::fill(std::begin(p.CustomPaperSize[7].szName), std::end(p.CustomPaperSize[7].szName), u'c');
    Devmode_ValidatePrivate(&p);
    // Each fully filled text is cut to one less than its cells. The lengths 32, 64, 31, 259, 31
    // and 24 follow from buffers of 33, 65, 32, 260, 32 and 25 cells.
    EXPECT_EQ(wcslen16(p.WatermarkData.szName), 32u);
    EXPECT_EQ(wcslen16(p.WatermarkData.szText), 64u);
    EXPECT_EQ(wcslen16(p.WatermarkData.szFace), 31u);
    EXPECT_EQ(wcslen16(p.WatermarkData.szFile), 259u);
    EXPECT_EQ(wcslen16(p.HeaderFontName), 31u);
    EXPECT_EQ(wcslen16(p.CustomPaperSize[7].szName), 24u);

    // Monitor and InputImage: a text without its terminator is emptied, a
    // terminated one kept.
    std::fill(std::begin(p.Monitor), std::end(p.Monitor), u'm');
    // InputImage gets 255 characters and a terminator in cell 255, so it is kept. Monitor is
    // filled completely and validation empties it rather than cutting it.
    std::fill(std::begin(p.InputImage), std::end(p.InputImage) - 1, u'i');
    p.InputImage[255] = 0;
    Devmode_ValidatePrivate(&p);
    EXPECT_EQ(p.Monitor[0], 0);
    EXPECT_EQ(wcslen16(p.InputImage), 255u);
}

}  // namespace
