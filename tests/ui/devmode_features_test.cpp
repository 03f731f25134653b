// Feature access by name and public fields by DM_* code.
#include <cstring>
#include <vector>

#include "devmode_fixture.h"

namespace {

// One expected row of the feature table: the slot index into ctx->features, the exact name lookups
// must match, the byte count a get or set must pass, and the byte offset from ctx->pPrivate where
// the value lives.
struct ExpectedSlot {
    int slot;
    const char* name;
    DWORD size;
    DWORD offset;
};

// The feature table as the settings format defines it.
const ExpectedSlot kTable[] = {
    {0, "OutputSize", 4, 268},         {1, "ScaleFlag", 4, 272},          {2, "ScaleRadio", 4, 276},
    {4, "FeedOrient", 2, 300},         {5, "PosterPrint", 2, 290},        {6, "MultipleUp", 2, 280},
    {7, "PageOrder", 2, 282},          {8, "PageBorder", 2, 284},         {9, "MixedOrient", 2, 286},
    {10, "PosterType", 2, 292},        {11, "CropMarks", 2, 294},         {12, "BookletPrint", 2, 306},
    {13, "BookletBinding", 2, 308},    {14, "BookletSubsets", 2, 310},    {15, "BookletSheets", 2, 312},
    {16, "BookletGutter", 2, 314},     {17, "BookletAutoFit", 2, 316},    {18, "BoookletMargins", 2, 318},
    {19, "Rotate", 2, 298},            {20, "ImageShift", 2, 320},        {21, "MarginsAutoFit", 2, 322},
    {22, "Side", 2, 324},              {23, "PrintPosition", 2, 328},     {24, "AdjustPrintPosition", 2, 330},
    {25, "LeftRight", 2, 332},         {26, "UpDown", 2, 334},            {29, "FavoriteName", 512, 336},
    {30, "FavoriteIndex", 2, 848},     {31, "FirstPageOnly", 2, 1958},    {32, "WatermarkData", 816, 1960},
    {33, "OverlayFlag", 2, 2780},      {34, "OverlayFileName", 520, 2782}, {35, "HeaderBold", 2, 3368},
    {36, "HeaderItalic", 2, 3370},     {37, "HeaderFontSize", 2, 3366},   {38, "HeaderFontName", 64, 3302},
    {39, "PrintItems", 24, 3378},      {40, "CustomPaperSize", 1440, 3404}, {41, "SourceTray", 2, 296},
    {42, "ManualDuplex", 2, 302},      {45, "DuplexIndex", 2, 8},         {46, "HeaderColor", 4, 3372},
    {47, "HeaderColorIndex", 2, 3376}, {48, "Side2", 2, 326},             {49, "TonerSavingMode", 2, 1946},
    {50, "ScreenType", 2, 1944},       {51, "Duplex", 2, 6},              {52, "ColorMode", 2, 4},
    {54, "ImageAdjustMode", 2, 850},   {55, "ImageType", 4, 852},         {56, "ApplyElements", 2, 856},
    {57, "DocumentElement", 2, 858},   {58, "Brightness", 8, 860},        {59, "Constrast", 8, 868},
    {60, "AdjustBalance", 2, 884},     {61, "TargetColor", 2, 886},       {62, "Highlights", 8, 888},
    {63, "Midtones", 8, 896},          {64, "Shadows", 8, 904},           {65, "Profile", 2, 912},
    {66, "ColorTemperature", 2, 914},  {67, "GammaCorrection", 2, 916},   {68, "Monitor", 512, 920},
    {69, "InputImage", 512, 1432},     {70, "Saturation", 8, 876},        {71, "ImageInputIndex", 2, 918},
    {72, "Mismatch", 2, 304},          {73, "Rotate180", 2, 1948},        {74, "Mirror", 2, 1950},
    {75, "Thickness", 2, 1952},        {76, "Negative", 2, 1954},
};

class FeatureTest : public MachineTest {};

// Checks every slot listed in kTable for name, size and offset. It also checks that the slots not
// listed (3, 27, 28, 43, 44 and 53) are zero in every byte. Every slot number in kTable must be
// below kFeatureSlots, because it indexes named.
TEST_F(FeatureTest, TableHoldsEveryFeatureAtItsSlotAndEmptySlotsAreZero) {
    auto ctx = MakeDefaultContext();
    // Marks the slots that kTable covers, so the gap loop below also proves that none of the six
    // empty slots was listed by mistake.
    std::vector<bool> named(kFeatureSlots, false);
    for (const ExpectedSlot& e : kTable) {
        const FEATUREENTRY& f = ctx->features[e.slot];
        EXPECT_STREQ(f.name, e.name) << e.slot;
        EXPECT_EQ(f.size, e.size) << e.name;
        EXPECT_EQ(f.offset, e.offset) << e.name;
        named[e.slot] = true;
    }
    // A value-initialised entry; memcmp compares raw bytes, so an empty slot must have a null name
    // pointer and zero size and offset.
    const FEATUREENTRY zero{};
    for (int slot : {3, 27, 28, 43, 44, 53}) {
        EXPECT_FALSE(named[slot]);
        EXPECT_EQ(std::memcmp(&ctx->features[slot], &zero, sizeof zero), 0) << slot;
    }
}

// For each feature, a set must land at pPrivate plus offset, and a get must return the same bytes
// and write no more than size bytes. A size one below or one above the entry's size must fail,
// with both the devmode and the caller's buffer left as they were.
TEST_F(FeatureTest, EveryFeatureRoundTripsAndAWrongSizeChangesNothing) {
    auto ctx = MakeDefaultContext();
    for (const ExpectedSlot& e : kTable) {
        SCOPED_TRACE(e.name);
        // Byte i is (slot*7 + i + 1) mod 256, so the starting byte differs from slot to slot. For
        // example, MultipleUp at slot 6 gets 43, 44, and a write to a neighbour's offset would
        // show. The extra byte is never passed.
        std::vector<BYTE> value(e.size + 1);
        for (DWORD i = 0; i < value.size(); ++i) value[i] = static_cast<BYTE>(e.slot * 7 + i + 1);
        ASSERT_EQ(Devmode_SetFeature(ctx.get(), e.name, value.data(), e.size), S_OK);
        const BYTE* priv = reinterpret_cast<const BYTE*>(ctx->pPrivate);
        EXPECT_EQ(std::memcmp(priv + e.offset, value.data(), e.size), 0);

        // The 0xEE canary in the extra byte shows whether the get wrote past e.size.
        std::vector<BYTE> out(e.size + 1, 0xEE);
        ASSERT_EQ(Devmode_GetFeature(ctx.get(), e.name, out.data(), e.size), S_OK);
        EXPECT_EQ(std::memcmp(out.data(), value.data(), e.size), 0);
        EXPECT_EQ(out[e.size], 0xEE);

        // A snapshot of the whole UIDEVMODE, so the memcmp below proves that the four failing
        // calls wrote nothing anywhere.
        const UIDEVMODE before = ctx->devmode;
        std::vector<BYTE> other(e.size + 1, 0x5A);
        // Every entry has a size of at least 2, so the DWORD e.size - 1 cannot wrap to a huge
        // value.
        for (DWORD size : {e.size - 1, e.size + 1}) {
            EXPECT_EQ(Devmode_SetFeature(ctx.get(), e.name, other.data(), size), static_cast<HRESULT>(0x8007007A));
            EXPECT_EQ(Devmode_GetFeature(ctx.get(), e.name, other.data(), size), static_cast<HRESULT>(0x8007007A));
        }
        EXPECT_EQ(std::memcmp(&before, &ctx->devmode, sizeof before), 0);
        // The get calls failed too, so other must still hold only 0x5A. The call with size e.size
        // + 1 fits exactly in its e.size + 1 bytes.
        EXPECT_EQ(std::vector<BYTE>(e.size + 1, 0x5A), other);
    }
}

// Lookup takes only the exact spellings in kTable. Other case, a trailing space, a corrected
// spelling, or a name with no entry returns E_INVALIDARG for both set and get, and so does a null
// name on get. The table's own spelling "Constrast" writes its four SHORTs.
TEST_F(FeatureTest, NamesAreExactAndCaseSensitive) {
    auto ctx = MakeDefaultContext();
    SHORT v = 4;
    // Signature and ReverseOrder are fields of the private block, used elsewhere through pPrivate,
    // but they have no table entry, so they cannot be reached by name.
    for (const char* name : {"multipleup", "Contrast", "BookletMargins", "MultipleUp ", "Signature", "ReverseOrder"}) {
        EXPECT_EQ(Devmode_SetFeature(ctx.get(), name, &v, 2), E_INVALIDARG) << name;
        EXPECT_EQ(Devmode_GetFeature(ctx.get(), name, &v, 2), E_INVALIDARG) << name;
    }
    EXPECT_EQ(Devmode_GetFeature(ctx.get(), nullptr, &v, 2), E_INVALIDARG);
    SHORT c[4] = {1, 2, 3, 4};
    // 8 bytes is four SHORTs, so element 3 receives the last value, 4.
    EXPECT_EQ(Devmode_SetFeature(ctx.get(), "Constrast", c, 8), S_OK);
    EXPECT_EQ(ctx->pPrivate->Constrast[3], 4);

    // An empty name matches the first empty slot; size 0 copies nothing.
    const UIDEVMODE before = ctx->devmode;
    EXPECT_EQ(Devmode_SetFeature(ctx.get(), "", &v, 0), S_OK);
    EXPECT_EQ(Devmode_GetFeature(ctx.get(), "", &v, 0), S_OK);
    // The empty slot has size 0, so asking for 2 bytes gives the size-mismatch code rather than
    // E_INVALIDARG.
    EXPECT_EQ(Devmode_GetFeature(ctx.get(), "", &v, 2), static_cast<HRESULT>(0x8007007A));
    EXPECT_EQ(std::memcmp(&before, &ctx->devmode, sizeof before), 0);
    // v is unchanged, so the size-0 get copied nothing into it.
    EXPECT_EQ(v, 4);
}

// The two calls answer a missing context differently: get returns E_PENDING and set returns
// E_FAIL. A context whose pPrivate is null gets the same answers as a null context.
TEST_F(FeatureTest, MissingContextResults) {
    SHORT v = 0;
    EXPECT_EQ(Devmode_GetFeature(nullptr, "MultipleUp", &v, 2), E_PENDING);
    EXPECT_EQ(Devmode_SetFeature(nullptr, "MultipleUp", &v, 2), E_FAIL);
    auto ctx = MakeDefaultContext();
    ctx->pPrivate = nullptr;
    EXPECT_EQ(Devmode_SetFeature(ctx.get(), "MultipleUp", &v, 2), E_FAIL);
    EXPECT_EQ(Devmode_GetFeature(ctx.get(), "MultipleUp", &v, 2), E_PENDING);
}

// The private block starts at byte 220, right after the public part. It begins with "PRIV", and
// MultipleUp sits 280 bytes into it, the same offset that kTable gives.
TEST_F(FeatureTest, SignatureReadsPrivInMemoryOrder) {
    UIDEVMODE dm = DefaultDevmode();
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&dm);
    EXPECT_EQ(std::memcmp(bytes + 220, "PRIV", 4), 0);
    // The default MultipleUp is 1.
    EXPECT_EQ(bytes[220 + 280], 1);  // MultipleUp, little-endian
    EXPECT_EQ(bytes[220 + 281], 0);
}

// Reading a public field: {code, value stored in the DEVMODE, answer, value
// left in the DEVMODE}.  "Not answered" leaves the cell at its sentinel.
struct GetCase {
    DWORD code;
    // stored is a LONG so that dmMediaType, a DWORD, can hold values that do not fit a SHORT.
    // after is what Load reads back once the get has run.
    LONG stored;
    SHORT answer;
    LONG after;
};

// Puts v into the field that code selects, truncating to SHORT for the 16-bit fields. Code
// 0x404000 goes to the private ReverseOrder; any other code does nothing.
void Store(SheetContext* ctx, DWORD code, LONG v) {
    DEVMODEW* dm = ctx->pPublic;
    switch (code) {
        case DM_ORIENTATION: dm->dmOrientation = SHORT(v); break;
        case DM_PAPERSIZE: dm->dmPaperSize = SHORT(v); break;
        case DM_PAPERLENGTH: dm->dmPaperLength = SHORT(v); break;
        case DM_PAPERWIDTH: dm->dmPaperWidth = SHORT(v); break;
        case DM_SCALE: dm->dmScale = SHORT(v); break;
        case DM_COPIES: dm->dmCopies = SHORT(v); break;
        case DM_DEFAULTSOURCE: dm->dmDefaultSource = SHORT(v); break;
        case DM_PRINTQUALITY: dm->dmPrintQuality = SHORT(v); break;
        case DM_DUPLEX: dm->dmDuplex = SHORT(v); break;
        case DM_YRESOLUTION: dm->dmYResolution = SHORT(v); break;
        case DM_COLLATE: dm->dmCollate = SHORT(v); break;
        case 0x404000: ctx->pPrivate->ReverseOrder = SHORT(v); break;
        // A negative v wraps here; for example, -2 is stored as 0xFFFFFFFE.
        case DM_MEDIATYPE: dm->dmMediaType = DWORD(v); break;
    }
}

// Mirrors Store, so the after column compares the same field the case wrote.
LONG Load(const SheetContext* ctx, DWORD code) {
    const DEVMODEW* dm = ctx->pPublic;
    switch (code) {
        case DM_ORIENTATION: return dm->dmOrientation;
        case DM_PAPERSIZE: return dm->dmPaperSize;
        case DM_PAPERLENGTH: return dm->dmPaperLength;
        case DM_PAPERWIDTH: return dm->dmPaperWidth;
        case DM_SCALE: return dm->dmScale;
        case DM_COPIES: return dm->dmCopies;
        case DM_DEFAULTSOURCE: return dm->dmDefaultSource;
        case DM_PRINTQUALITY: return dm->dmPrintQuality;
        case DM_DUPLEX: return dm->dmDuplex;
        case DM_YRESOLUTION: return dm->dmYResolution;
        case DM_COLLATE: return dm->dmCollate;
        case 0x404000: return ctx->pPrivate->ReverseOrder;
        // Cast back to LONG, so 0xFFFFFFFE reads as -2 and compares as signed.
        case DM_MEDIATYPE: return LONG(dm->dmMediaType);
    }
    return 0;
}

// Preloaded into the cell before each get. No case expects -12345 as a real answer, so seeing it
// means the getter never wrote the cell.
constexpr SHORT kUntouched = -12345;

// The getter may clamp the answer and may also repair the stored field. Orientation 3 answers 1
// and is rewritten to 1, and copies 1000 answers 1 and is rewritten to 1. Scale 150 answers 100
// but stays 150, media type 265 falls back to 1 while 264 is kept, and ReverseOrder -3 becomes 0.
// Print quality, duplex and Y resolution return S_OK without answering.
TEST_F(FeatureTest, PublicFieldGetAnswersAndRepairs) {
    const GetCase cases[] = {
        {DM_ORIENTATION, 2, 2, 2},        {DM_ORIENTATION, 0, 0, 0},        {DM_ORIENTATION, 3, 1, 1},
        {DM_ORIENTATION, -1, 1, 1},       {DM_PAPERSIZE, 300, 300, 300},    {DM_PAPERLENGTH, -5, -5, -5},
        {DM_PAPERWIDTH, 2100, 2100, 2100}, {DM_SCALE, 150, 100, 150},       {DM_SCALE, 0, 100, 0},
        {DM_COPIES, 0, 1, 1},             {DM_COPIES, 999, 999, 999},       {DM_COPIES, 1000, 1, 1},
        {DM_DEFAULTSOURCE, 258, 258, 258}, {DM_COLLATE, -1, 0, 0},          {DM_COLLATE, 7, 7, 7},
        {0x404000, 1, 1, 1},              {0x404000, -3, 0, 0},             {DM_MEDIATYPE, 0, 1, 1},
        {DM_MEDIATYPE, 265, 1, 1},        {DM_MEDIATYPE, 264, 264, 264},    {DM_MEDIATYPE, 1, 1, 1},
        {DM_PRINTQUALITY, 600, kUntouched, 600}, {DM_DUPLEX, 3, kUntouched, 3},
        {DM_YRESOLUTION, 1200, kUntouched, 1200},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " stored " << c.stored);
        // A fresh context for each case, so a field repaired in one case cannot carry into the
        // next.
        auto ctx = MakeDefaultContext();
        Store(ctx.get(), c.code, c.stored);
        SHORT cell = kUntouched;
        EXPECT_EQ(Devmode_GetPublicField(ctx.get(), c.code, &cell), S_OK);
        EXPECT_EQ(cell, c.answer);
        EXPECT_EQ(Load(ctx.get(), c.code), c.after);
    }
    auto ctx = MakeDefaultContext();
    const UIDEVMODE before = ctx->devmode;
    // Codes with no getter branch return S_OK, leave the cell at its sentinel and change nothing
    // in the devmode.
    for (DWORD code : {DWORD(0x7FFF), DWORD(DM_FORMNAME), DWORD(DM_COLOR), DWORD(0x40)}) {
        SHORT cell = kUntouched;
        EXPECT_EQ(Devmode_GetPublicField(ctx.get(), code, &cell), S_OK) << code;
        EXPECT_EQ(cell, kUntouched) << code;
    }
    EXPECT_EQ(std::memcmp(&before, &ctx->devmode, sizeof before), 0);
}

// Set stores the cell as given: 1234 would be out of range for orientation or copies, yet it is
// kept. Code 0x404000 reaches the private ReverseOrder.
TEST_F(FeatureTest, PublicFieldSetStoresByCode) {
    for (DWORD code : {DWORD(DM_ORIENTATION), DWORD(DM_PAPERSIZE), DWORD(DM_PAPERLENGTH), DWORD(DM_PAPERWIDTH),
                       DWORD(DM_COPIES), DWORD(DM_DEFAULTSOURCE), DWORD(DM_PRINTQUALITY), DWORD(DM_DUPLEX),
                       DWORD(DM_YRESOLUTION), DWORD(DM_COLLATE), DWORD(0x404000)}) {
        auto ctx = MakeDefaultContext();
        SHORT v = 1234;
        EXPECT_EQ(Devmode_SetPublicField(ctx.get(), code, &v), S_OK) << code;
        EXPECT_EQ(Load(ctx.get(), code), 1234) << code;
    }
    auto ctx = MakeDefaultContext();
    SHORT v = 150;
    // DM_SCALE is the only code checked here that writes a second place, the private ScalePercent.
    EXPECT_EQ(Devmode_SetPublicField(ctx.get(), DM_SCALE, &v), S_OK);
    EXPECT_EQ(ctx->pPublic->dmScale, 150);
    EXPECT_EQ(ctx->pPrivate->ScalePercent, 150);

    v = -2;  // 16-bit input, sign-extended into the 32-bit field
    EXPECT_EQ(Devmode_SetPublicField(ctx.get(), DM_MEDIATYPE, &v), S_OK);
    // The SHORT -2 widened to 32 bits.
    EXPECT_EQ(ctx->pPublic->dmMediaType, 0xFFFFFFFEu);

    // 0x7FFF adds the form and size flags and nothing else; the cell is not read.
    UIDEVMODE before = ctx->devmode;
    // A null cell is accepted because this code never reads it.
    EXPECT_EQ(Devmode_SetPublicField(ctx.get(), 0x7FFF, nullptr), S_OK);
    EXPECT_EQ(ctx->pPublic->dmFields, before.dmPublic.dmFields | 0x1000Cu);
    // The same flags are added to the snapshot, so the memcmp proves that nothing but dmFields
    // changed.
    before.dmPublic.dmFields |= 0x1000C;
    EXPECT_EQ(std::memcmp(&before, &ctx->devmode, sizeof before), 0);

    v = 1;
    // Set fails with E_FAIL for DM_COLOR and for unknown codes, while get on DM_COLOR returned
    // S_OK. In both cases the devmode keeps the state checked above.
    EXPECT_EQ(Devmode_SetPublicField(ctx.get(), DM_COLOR, &v), E_FAIL);
    EXPECT_EQ(Devmode_SetPublicField(ctx.get(), 0x12345, &v), E_FAIL);
    EXPECT_EQ(std::memcmp(&before, &ctx->devmode, sizeof before), 0);
}

// The form name cannot be set through the SHORT-cell path and needs Devmode_SetFormName. A
// 40-character name is cut to 31 characters plus a terminator, which fills dmFormName's 32 WCHARs
// exactly.
TEST_F(FeatureTest, FormNameIsAStringOfAtMost31Characters) {
    auto ctx = MakeDefaultContext();
    SHORT cell = 'X';
    EXPECT_EQ(Devmode_SetPublicField(ctx.get(), DM_FORMNAME, &cell), E_INVALIDARG);
    // The default form name follows the default paper: code 9 gives "A4", any other gives
    // "Letter".
    EXPECT_EQ(std::u16string(ctx->pPublic->dmFormName), ctx->pPublic->dmPaperSize == 9 ? u"A4" : u"Letter");

    EXPECT_EQ(Devmode_SetFormName(ctx.get(), u"Custom 3"), S_OK);
    EXPECT_EQ(std::u16string(ctx->pPublic->dmFormName), u"Custom 3");

    std::u16string longName(40, u'w');
    const WORD logPixelsBefore = ctx->pPublic->dmLogPixels;
    EXPECT_EQ(Devmode_SetFormName(ctx.get(), longName.c_str()), S_OK);
    EXPECT_EQ(std::u16string(ctx->pPublic->dmFormName), longName.substr(0, 31));
    EXPECT_EQ(ctx->pPublic->dmLogPixels, logPixelsBefore);  // the field after it is untouched
}

}  // namespace
