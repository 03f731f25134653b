// Merging a DEVMODE into the settings, and the size-aware copies.
#include <cstring>
#include <vector>

#include "devmode_fixture.h"
#include "ui/ui/paper.h"

namespace {

// With country code 49, every paper fallback in these tests is A4: code 9, 2100 x 2970.
class MergeTest : public MachineTest {
protected:
    void SetUp() override {
        settings_.countryCode = 49;  // A4 locale
        MachineTest::SetUp();
    }
};

// An application's copy of our settings with a few changes.
UIDEVMODE Source() {
    // Copies 3, orientation 2 and MultipleUp 4 differ from the defaults, so each shows whether the
    // public or private part was taken.
    UIDEVMODE s = DefaultDevmode(u"Office printer");
    s.dmPublic.dmCopies = 3;
    s.dmPublic.dmOrientation = 2;
    s.dmPrivate.MultipleUp = 4;
    return s;
}

// A source with dmSize 212 or 224, an empty device name, no field flags or a zero spec version is
// refused, and the destination stays byte-identical. A destination with a zero spec version is
// refused too, while a null source returns true and changes nothing.
TEST_F(MergeTest, RefusedSourcesLeaveTheDestinationUnchanged) {
    const UIDEVMODE start = DefaultDevmode();
    struct Case {
        const char* what;
        void (*spoil)(UIDEVMODE&);
    } cases[] = {
        {"dmSize 212", [](UIDEVMODE& s) { s.dmPublic.dmSize = 212; }},
        {"dmSize 224", [](UIDEVMODE& s) { s.dmPublic.dmSize = 224; }},
        {"empty name", [](UIDEVMODE& s) { s.dmPublic.dmDeviceName[0] = 0; }},
        {"no fields", [](UIDEVMODE& s) { s.dmPublic.dmFields = 0; }},
        {"dmSpecVersion 0", [](UIDEVMODE& s) { s.dmPublic.dmSpecVersion = 0; }},
    };
    for (const Case& c : cases) {
        UIDEVMODE src = Source();
        c.spoil(src);
        UIDEVMODE dst = start;
        EXPECT_FALSE(Devmode_Merge(&dst, &src.dmPublic)) << c.what;
        EXPECT_EQ(std::memcmp(&dst, &start, sizeof dst), 0) << c.what;
    }
    UIDEVMODE dst = start;
    UIDEVMODE src = Source();
    dst.dmPublic.dmSpecVersion = 0;  // the destination's own version
    EXPECT_FALSE(Devmode_Merge(&dst, &src.dmPublic));
    EXPECT_TRUE(Devmode_Merge(&dst, nullptr));
    EXPECT_EQ(dst.dmPublic.dmCopies, 1);
}

// A source of the same spec and driver version, with the signature, brings its private block,
// which is then validated. ScaleRadio 500 comes out as 100. The destination keeps its own name and
// header values.
TEST_F(MergeTest, OwnDevmodeBringsItsPrivatePartValidated) {
    UIDEVMODE dst = DefaultDevmode();
    UIDEVMODE src = Source();
    src.dmPrivate.ScaleRadio = 500;
    ASSERT_TRUE(Devmode_Merge(&dst, &src.dmPublic));
    EXPECT_EQ(dst.dmPublic.dmCopies, 3);
    EXPECT_EQ(dst.dmPublic.dmOrientation, 2);
    EXPECT_EQ(dst.dmPrivate.MultipleUp, 4);
    EXPECT_EQ(dst.dmPrivate.ScaleRadio, 100);
    // The destination keeps its device name and header.
    EXPECT_EQ(std::u16string(dst.dmPublic.dmDeviceName), u"Vorna QM-L740P Series PCL6");
    EXPECT_EQ(dst.dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(dst.dmPublic.dmDriverVersion, 0x600);
    EXPECT_EQ(dst.dmPublic.dmSize, 220);
    EXPECT_EQ(dst.dmPublic.dmDriverExtra, 4860);
}

// A changed driver version, a missing signature or another spec version each make the merge take
// the public fields only, so the private bytes stay identical.
TEST_F(MergeTest, ForeignDevmodeChangesOnlyPublicFields) {
    struct Case {
        const char* what;
        void (*make)(UIDEVMODE&);
    } cases[] = {
        {"other driver version", [](UIDEVMODE& s) { s.dmPublic.dmDriverVersion = 0x500; }},
        {"no signature", [](UIDEVMODE& s) { s.dmPrivate.Signature = 0; }},
        {"other dmSpecVersion", [](UIDEVMODE& s) { s.dmPublic.dmSpecVersion = 0x400; }},
    };
    for (const Case& c : cases) {
        UIDEVMODE dst = DefaultDevmode();
        const UIPRIVDEVMODE privBefore = dst.dmPrivate;
        UIDEVMODE src = Source();
        c.make(src);
        ASSERT_TRUE(Devmode_Merge(&dst, &src.dmPublic)) << c.what;
        EXPECT_EQ(dst.dmPublic.dmCopies, 3) << c.what;
        EXPECT_EQ(std::memcmp(&dst.dmPrivate, &privBefore, sizeof privBefore), 0) << c.what;
    }
    // A public-only DEVMODE of another driver: nothing is read behind it.
    std::vector<BYTE> buffer(sizeof(DEVMODEW));
    DEVMODEW* pub = reinterpret_cast<DEVMODEW*>(buffer.data());
    *pub = Source().dmPublic;
    pub->dmDriverExtra = 0;
    pub->dmDriverVersion = 0x100;
    UIDEVMODE dst = DefaultDevmode();
    ASSERT_TRUE(Devmode_Merge(&dst, pub));
    EXPECT_EQ(dst.dmPublic.dmCopies, 3);
}

// A field is taken only when it is flagged in both source and destination. Out-of-range values
// keep the destination's own value, while dmScale 250 and dmPrintQuality 300 are taken.
// dmMediaType ignores the flags, and an empty device name makes the call return 0 and change
// nothing.
TEST_F(MergeTest, PublicFieldRules) {
    UIDEVMODE src = Source();
    DEVMODEW& s = src.dmPublic;

    // Fields are taken only when both carry their flag.
    UIDEVMODE dst = DefaultDevmode();
    s.dmFields &= ~DM_COPIES;
    s.dmCopies = 5;
    dst.dmPublic.dmFields &= ~DM_ORIENTATION;
    // Copies is unflagged in the source and orientation in the destination, so both keep the
    // defaults of 1.
    ASSERT_EQ(Devmode_MergePublic(&dst.dmPublic, &s), 1);
    EXPECT_EQ(dst.dmPublic.dmCopies, 1);
    EXPECT_EQ(dst.dmPublic.dmOrientation, 1);

    // Out-of-range values are ignored; colour always becomes monochrome.
    src = Source();
    s.dmOrientation = 3;
    s.dmCopies = 1000;
    s.dmDefaultSource = 0;
    s.dmCollate = 2;
    s.dmDuplex = 4;
    s.dmColor = 2;
    s.dmScale = 250;
    s.dmPrintQuality = 300;
    s.dmMediaType = 0;
    dst = DefaultDevmode();
    // The destination is set to colour first, so a result of 1 shows that the merge forces it
    // rather than keeping either side.
    dst.dmPublic.dmColor = 2;
    // Preset to 7, so the ignored media type 0 shows as 7 surviving.
    dst.dmPublic.dmMediaType = 7;
    Devmode_MergePublic(&dst.dmPublic, &s);
    EXPECT_EQ(dst.dmPublic.dmOrientation, 1);
    EXPECT_EQ(dst.dmPublic.dmCopies, 1);
    EXPECT_EQ(dst.dmPublic.dmDefaultSource, 7);
    EXPECT_EQ(dst.dmPublic.dmCollate, 0);
    EXPECT_EQ(dst.dmPublic.dmDuplex, 2);
    EXPECT_EQ(dst.dmPublic.dmColor, 1);
    EXPECT_EQ(dst.dmPublic.dmScale, 250);
    EXPECT_EQ(dst.dmPublic.dmPrintQuality, 300);
    EXPECT_EQ(dst.dmPublic.dmMediaType, 7u);

    // The media type is taken whatever the flags.
    src = Source();
    s.dmFields = DM_COPIES;
    s.dmMediaType = 260;
    dst = DefaultDevmode();
    Devmode_MergePublic(&dst.dmPublic, &s);
    EXPECT_EQ(dst.dmPublic.dmMediaType, 260u);

    // An empty device name: nothing happens.
    src = Source();
    s.dmDeviceName[0] = 0;
    dst = DefaultDevmode();
    const UIDEVMODE before = dst;
    // Returns 0 here, against 1 for an accepted source above.
    EXPECT_EQ(Devmode_MergePublic(&dst.dmPublic, &s), 0);
    EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);
}

// A Y resolution of 1200 arrives as 600, and the source keeps 1200, so the merge does not
// normalise in place. A Y resolution of 300 is not taken at all, and the destination keeps 450.
TEST_F(MergeTest, YResolution1200BecomesSixHundredAndTheSourceIsNotWritten) {
    UIDEVMODE src = Source();
    src.dmPublic.dmYResolution = 1200;
    UIDEVMODE dst = DefaultDevmode();
    dst.dmPublic.dmYResolution = 300;
    ASSERT_TRUE(Devmode_Merge(&dst, &src.dmPublic));
    EXPECT_EQ(dst.dmPublic.dmYResolution, 600);
    EXPECT_EQ(src.dmPublic.dmYResolution, 1200);

    src.dmPublic.dmYResolution = 300;  // ignored
    dst.dmPublic.dmYResolution = 450;
    Devmode_MergePublic(&dst.dmPublic, &src.dmPublic);
    EXPECT_EQ(dst.dmPublic.dmYResolution, 450);
}

// MergePublic takes only public pointers, yet dmDuplex 5 also carries the private Duplex word that
// lies behind the source's public part into the destination's. With dmDuplex 3 the private word is
// not copied, so 3 from the first call stays.
TEST_F(MergeTest, DuplexFiveBringsThePrivateDuplexWord) {
    UIDEVMODE src = Source();
    src.dmPublic.dmDuplex = 5;
    src.dmPrivate.Duplex = 3;
    UIDEVMODE dst = DefaultDevmode();
    Devmode_MergePublic(&dst.dmPublic, &src.dmPublic);
    EXPECT_EQ(dst.dmPublic.dmDuplex, 5);
    EXPECT_EQ(dst.dmPrivate.Duplex, 3);

    src.dmPublic.dmDuplex = 3;
    src.dmPrivate.Duplex = 4;
    Devmode_MergePublic(&dst.dmPublic, &src.dmPublic);
    EXPECT_EQ(dst.dmPublic.dmDuplex, 3);
    EXPECT_EQ(dst.dmPrivate.Duplex, 3);
}

TEST_F(MergeTest, DuplexFiveKeepsTheSettingsDuplexWhenTheSourcesIsOutOfRange) {
    // Another driver version: the private block is not taken whole, only the
    // duplex word that goes with dmDuplex 5, and only when it is 1..5.
    for (SHORT bad : {0, 6, -1}) {
        UIDEVMODE src = Source();
        src.dmPublic.dmDriverVersion = 0x0100;
        src.dmPublic.dmDuplex = 5;
        src.dmPrivate.Duplex = bad;
        UIDEVMODE dst = DefaultDevmode();
        ASSERT_TRUE(Devmode_Merge(&dst, &src.dmPublic));
        EXPECT_EQ(dst.dmPublic.dmDuplex, 5);
        // 1 is the default private Duplex, so a rejected word leaves it as it was.
        EXPECT_EQ(dst.dmPrivate.Duplex, 1) << bad;
    }
}

// Code 250 gives 1950 x 2700 and code 240 gives 2100 x 12000. Unknown codes and 0 fall back to A4.
// Stored custom code 300 turns its 3000 x 6000 dots into 1270 x 2540, the same ratio as A4's 4960
// x 7015 dots to 2100 x 2970. Code 320 has a stored entry, yet it still falls back.
TEST_F(MergeTest, PaperCodesAndSizes) {
    SeamProviders seams;
    CustomPaperEntry stored{};
    stored.wWidthDots = 3000;
    stored.wLengthDots = 6000;
    stored.lPaperId = 300;
    seams.customPapers[300] = stored;
    seams.customPapers[320] = stored;

    struct Case {
        SHORT code;
        SHORT size, width, length;
    } cases[] = {
        {250, 250, 1950, 2700},  // 195 x 270 mm
        {1, 1, 2159, 2794},      // Letter from the table
        {240, 240, 2100, 12000},
        {256, 9, 2100, 2970},  // unknown: the locale's default (A4)
        {0, 9, 2100, 2970},
        {300, 300, 1270, 2540},  // stored custom paper
        {301, 301, 2100, 2970},  // custom code with no stored entry: 4960 x 7015 dots
        {319, 319, 2100, 2970},
        {320, 9, 2100, 2970},  // custom codes above 319 are not taken
    };
    for (const Case& c : cases) {
        UIDEVMODE src = Source();
        src.dmPublic.dmPaperSize = c.code;
        src.dmPublic.dmFields = DM_PAPERSIZE | DM_COPIES;  // any one of the size flags
        UIDEVMODE dst = DefaultDevmode();
        dst.dmPublic.dmPaperSize = 5;
        // 12 bytes is "Legal" plus its terminator. The paper changes in every case below, yet the
        // form name is never rewritten.
        std::memcpy(dst.dmPublic.dmFormName, u"Legal", 12);
        ASSERT_TRUE(Devmode_Merge(&dst, &src.dmPublic)) << c.code;
        EXPECT_EQ(dst.dmPublic.dmPaperSize, c.size) << c.code;
        EXPECT_EQ(dst.dmPublic.dmPaperWidth, c.width) << c.code;
        EXPECT_EQ(dst.dmPublic.dmPaperLength, c.length) << c.code;
        EXPECT_EQ(std::u16string(dst.dmPublic.dmFormName), u"Legal") << c.code;
    }
    // No size flag on one side: the paper stays.
    UIDEVMODE src = Source();
    src.dmPublic.dmPaperSize = 250;
    UIDEVMODE dst = DefaultDevmode();
    // With every size flag cleared on the destination, the source's paper 250 is ignored and the
    // default 9 remains.
    dst.dmPublic.dmFields &= ~(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
    Devmode_Merge(&dst, &src.dmPublic);
    EXPECT_EQ(dst.dmPublic.dmPaperSize, 9);
}

TEST_F(MergeTest, LetterLocaleDefaultPaper) {
    // Country code 1 switches the fallback for unknown code 256 to Letter, code 1, 2159 x 2794.
    winsim::Machine_Settings().countryCode = 1;
    UIDEVMODE src = Source();
    src.dmPublic.dmPaperSize = 256;
    UIDEVMODE dst = DefaultDevmode();
    Devmode_Merge(&dst, &src.dmPublic);
    EXPECT_EQ(dst.dmPublic.dmPaperSize, 1);
    EXPECT_EQ(dst.dmPublic.dmPaperWidth, 2159);
    EXPECT_EQ(dst.dmPublic.dmPaperLength, 2794);
}

// Only sizes 192, 216 and 224 map to a spec version. Every other size, 220 included, returns the
// DEVMODE's own dmSpecVersion, and a null pointer returns 0.
TEST_F(MergeTest, SpecVersionForSize) {
    DEVMODEW dm{};
    dm.dmSpecVersion = 0x123;
    const struct {
        WORD size, version;
    } cases[] = {{192, 0x320}, {216, 0x400}, {224, 0x401}, {220, 0x123}, {188, 0x123}, {0, 0x123}};
    for (auto c : cases) {
        dm.dmSize = c.size;
        EXPECT_EQ(Devmode_SpecVersionForSize(&dm), c.version) << c.size;
    }
    EXPECT_EQ(Devmode_SpecVersionForSize(nullptr), 0);
}

TEST_F(MergeTest, ConvertCopiesPublicAndMatchingPrivateBytes) {
    const UIDEVMODE src = Source();
    UIDEVMODE dst;
    // Filled with 0x77 so that any byte Convert leaves unwritten breaks the whole-struct memcmp.
    std::memset(&dst, 0x77, sizeof dst);
    Devmode_SetPublicDefaults(&dst.dmPublic, u"x");
    // Same shape on both sides: the whole 220 + 4860 = 5080 bytes are copied and 5080 is returned.
    EXPECT_EQ(Devmode_Convert(&dst.dmPublic, sizeof dst, &src.dmPublic), 5080);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);

    // Driver extras differ: the public part is copied, the private zero-filled.
    std::vector<BYTE> out(220 + 100, 0x77);
    DEVMODEW* o = reinterpret_cast<DEVMODEW*>(out.data());
    Devmode_SetPublicDefaults(o, u"x");
    o->dmDriverExtra = 100;
    o->dmDriverVersion = 0x700;
    // With a different driver extra and driver version, only the 220 public bytes are copied,
    // including the device name. The destination keeps its dmDriverExtra and dmDriverVersion, and
    // its 100 private bytes are zeroed.
    EXPECT_EQ(Devmode_Convert(o, out.size(), &src.dmPublic), 220);
    EXPECT_EQ(std::u16string(o->dmDeviceName), u"Office printer");
    EXPECT_EQ(o->dmCopies, 3);
    EXPECT_EQ(o->dmDriverExtra, 100);
    EXPECT_EQ(o->dmDriverVersion, 0x700);
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 220, out.end()), std::vector<BYTE>(100, 0));

    // A destination without a driver version takes the source's shape ...
    UIDEVMODE whole{};
    // An all-zero destination has no spec version either, and nothing is converted.
    EXPECT_EQ(Devmode_Convert(&whole.dmPublic, sizeof whole, &src.dmPublic), 0);  // no version at all
    whole.dmPublic.dmSpecVersion = 0x401;
    EXPECT_EQ(Devmode_Convert(&whole.dmPublic, sizeof whole, &src.dmPublic), 5080);
    EXPECT_EQ(std::memcmp(&whole, &src, sizeof whole), 0);
    // ... but only when it fits the destination's buffer.
    std::vector<BYTE> small(300, 0);
    reinterpret_cast<DEVMODEW*>(small.data())->dmSpecVersion = 0x401;
    const std::vector<BYTE> smallBefore = small;
    // The source's 5080 bytes exceed the 300-byte buffer, so Convert returns 0 and writes nothing.
    EXPECT_EQ(Devmode_Convert(reinterpret_cast<DEVMODEW*>(small.data()), small.size(), &src.dmPublic), 0);
    EXPECT_EQ(small, smallBefore);
}

// A 192-byte 0x320 destination keeps its header and receives the source's bytes from offset 72,
// where dmFields starts, up to 192. Its 112 private bytes are zeroed, and the return value is 192.
TEST_F(MergeTest, ConvertToAnOlderShape) {
    const UIDEVMODE src = Source();
    std::vector<BYTE> out(192 + 112, 0x77);
    DEVMODEW* o = reinterpret_cast<DEVMODEW*>(out.data());
    o->dmSpecVersion = 0x320;
    o->dmDriverVersion = 0x350;
    o->dmSize = 192;
    o->dmDriverExtra = 112;
    EXPECT_EQ(Devmode_Convert(o, out.size(), &src.dmPublic), 192);
    EXPECT_EQ(o->dmSpecVersion, 0x320);
    EXPECT_EQ(o->dmSize, 192);
    EXPECT_EQ(std::memcmp(out.data() + 72, reinterpret_cast<const BYTE*>(&src) + 72, 192 - 72), 0);
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 192, out.end()), std::vector<BYTE>(112, 0));
}

// A null output fails. A null caller DEVMODE copies the whole sheet. A caller DEVMODE with
// dmDriverExtra 0 limits the copy to 220 public bytes, so byte 220 keeps its 0x77. A sheet
// claiming 220 + 60000 bytes is refused.
TEST_F(MergeTest, CopyOut) {
    const UIDEVMODE sheet = Source();
    UIDEVMODE out{};
    EXPECT_FALSE(Devmode_CopyOut(&sheet.dmPublic, nullptr, nullptr));
    EXPECT_TRUE(Devmode_CopyOut(&sheet.dmPublic, nullptr, &out.dmPublic));
    EXPECT_EQ(std::memcmp(&out, &sheet, sizeof out), 0);

    // Sized by the caller's DEVMODE: its smaller public part and driver extra.
    DEVMODEW in = DefaultDevmode().dmPublic;
    in.dmDriverExtra = 0;
    in.dmDriverVersion = 0x600;
    std::memset(&out, 0x77, sizeof out);
    EXPECT_TRUE(Devmode_CopyOut(&sheet.dmPublic, &in, &out.dmPublic));
    EXPECT_EQ(out.dmPublic.dmDriverExtra, 0);
    EXPECT_EQ(out.dmPublic.dmCopies, 3);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(&out)[220], 0x77);  // nothing written behind

    // A sheet header that claims more than a UIDEVMODE is not copied.
    UIDEVMODE bad = sheet;
    bad.dmPublic.dmDriverExtra = 60000;
    EXPECT_FALSE(Devmode_CopyOut(&bad.dmPublic, nullptr, &out.dmPublic));
}

}  // namespace

namespace {

class PaperTest : public MachineTest {};

// Built-in codes return dots and a margin of 95 on all four sides; for example, code 9 gives 4960
// x 7015. Code 290 uses the stored entry only when private settings are passed, and falls back to
// A4 without them. Code 351 with no stored entry also falls back. Code 256 still returns 0 but
// leaves the record as given.
TEST_F(PaperTest, SizesOfBuiltInAndCustomCodes) {
    SeamProviders seams;
    CustomPaperEntry stored{};
    stored.wWidthDots = 2000;
    stored.wLengthDots = 4000;
    stored.lPaperId = 290;
    seams.customPapers[290] = stored;
    const UIDEVMODE dm = DefaultDevmode();
    const struct {
        int code;
        const UIPRIVDEVMODE* priv;
        WORD width, length, margin;
    } cases[] = {
        {9, nullptr, 4960, 7015, 95},      {43, nullptr, 2362, 3496, 95},    {280, nullptr, 2692, 3826, 95},
        {290, &dm.dmPrivate, 2000, 4000, 95}, {290, nullptr, 4960, 7015, 95}, {351, &dm.dmPrivate, 4960, 7015, 95},
        {256, nullptr, 1, 2, 3},  // not in the table: untouched
    };
    for (const auto& c : cases) {
        // Preset to 1, 2 and margins of 3, so any field the call leaves alone is visible.
        PaperSizeRecord r{1, 2, {3, 3, 3, 3}};
        EXPECT_EQ(Paper_GetSize(c.priv, c.code, 1, &r), 0);
        EXPECT_EQ(r.width, c.width) << c.code;
        EXPECT_EQ(r.length, c.length) << c.code;
        for (WORD m : r.margins) EXPECT_EQ(m, c.margin) << c.code;
    }
    int builtIn = 0;
    // The range covers negative codes and codes up to 399, and exactly 29 of them count as
    // built-in.
    for (int code = -5; code < 400; ++code) builtIn += Paper_IsBuiltinCode(code);
    EXPECT_EQ(builtIn, 29);
}

}  // namespace
