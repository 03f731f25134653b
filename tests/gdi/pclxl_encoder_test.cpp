// The PCL XL writers: exact bytes of every writer, and every sample read back
// by the tests' own PCL XL reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_device_double.h"

namespace {

class PclxlEncoder : public ::testing::Test {
protected:
    // Each test starts from a fresh capture double and a re-zeroed PDEV with unit scale terms, so
    // state a test sets, such as debug flags or the aborted flag, does not reach the next test.
    void SetUp() override { ResetDevice(); }

    // The error report the device keeps ("" when none).
    static std::string Reported() { return TestPdev()->job.szErrorText; }

    // The bytes the writer call produces.
    static Bytes Run(const std::function<void(PDEV*)>& write)
    {
        // Flushes whatever earlier writes left in the output buffer and discards it, so bytes from
        // setup calls or an earlier Run do not show up in this call's result.
        CapturedBytes();
        g_device.out.clear();
        write(TestPdev());
        // A second flush pushes the writer's buffered bytes to the capture route; the reference is
        // copied into the returned Bytes before the next Run clears it.
        return CapturedBytes();
    }

    // The reader's listing of prefix + bytes + suffix as a bare stream piece
    // inside a page; fails the test when the reader finds an error.
    static std::string ReadBack(const Bytes& prefix, const Bytes& bytes, const Bytes& suffix, const std::string& name)
    {
        // The sample bytes alone are often not a whole operator, for example an attribute without
        // its operator or a data length without its data, so the prefix and suffix complete the
        // piece before the reader sees it.
        pxl::Job job = pxl::DecodeFragment(Cat({prefix, bytes, suffix}));
        // EXPECT rather than ASSERT keeps the loop over samples going after one failure; the
        // listing is appended to show how far the reader got.
        EXPECT_TRUE(job.Ok()) << name << ": " << job.ErrorText() << pxl::Listing(job);
        return pxl::Listing(job);
    }
};

// Emits the float's four IEEE bits lowest byte first whatever the host order, as the reals appear
// in the expected streams: 1.0f has bits 0x3F800000 and becomes 00 00 80 3F, as in the unscaled
// page-scale sample.
Bytes Float(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

// Reused in several samples, as prefix or suffix, to complete a VendorUnique operator around the
// bytes under test.
const Bytes kVuExtension = {0xC2, 0x02, 0x20, 0x70, 0x68, 0xF8, 0x91};
// Precedes the character-code samples so that the reader lists them inside BeginChar
// FontName="Arial".
const Bytes kFontArial = Cat({{0xC8, 0xC1, 0x05, 0x00}, Text("Arial"), {0xF8, 0xA8}});

// One writer call with its exact expected bytes; prefix and suffix only feed the reader, and a
// null listing means the sample is checked for acceptance only.
struct Sample {
    const char* name;
    std::function<void(PDEV*)> write;
    Bytes expected;
    Bytes prefix, suffix;  // around the bytes to make a complete piece of stream
    const char* listing;   // the reader's listing of the whole piece
};

std::vector<Sample> Samples()
{
    // Fixed inputs captured by value into the sample lambdas; the points include a negative x and
    // a coordinate above one byte, each expected in two bytes of line-path data.
    const POINTL three[] = {{10, 20}, {-30, 40}, {300, 5}};
    const RECTL box = {1, 2, 300, 400};
    // Lengths on either side of where the expected encodings grow: the 255 data length takes two
    // bytes and the 256 one takes five, and the 255-element array header takes three bytes against
    // four for 256.
    Bytes bytes255(255, 0x61), bytes256(256, 0x62);
    return {
        {"WriteOp", [](PDEV* p) { EXPECT_EQ(Pclxl_WriteOp(p, PXO_NewPath), 1); }, {0x85}, {}, {}, "NewPath\n"},
        {"WriteAttr ubyte", [](PDEV* p) { Pclxl_WriteAttr(p, 1, PXA_FillMode, PXS_UBYTE); },
         {0xC0, 0x01, 0xF8, 0x46}, {}, {0x6E}, "SetFillMode FillMode=eEvenOdd\n"},
        {"WriteAttr uint16", [](PDEV* p) { Pclxl_WriteAttr(p, 0x10203, PXA_PageCopies, PXS_UINT16); },
         {0xC1, 0x03, 0x02, 0xF8, 0x31}, {}, {0x44}, "EndPage PageCopies=515\n"},
        {"WriteAttr uint32", [](PDEV* p) { Pclxl_WriteAttr(p, 0x68702002, PXA_VUExtension, PXS_UINT32); },
         kVuExtension, {}, {0x46}, "VendorUnique VUExtension=1752178690\n"},
        {"WriteAttr sint16", [](PDEV* p) { Pclxl_WriteAttr(p, -90, PXA_PageAngle, PXS_SINT16); },
         {0xC3, 0xA6, 0xFF, 0xF8, 0x29}, {}, {0x76}, "SetPageRotation PageAngle=-90\n"},
        {"WriteAttr sint32", [](PDEV* p) { Pclxl_WriteAttr(p, -70000, PXA_VUAttr1, PXS_SINT32); },
         {0xC4, 0x90, 0xEE, 0xFE, 0xFF, 0xF8, 0x93}, {}, Cat({kVuExtension, {0x46}}),
         "VendorUnique VUAttr1=-70000 VUExtension=1752178690\n"},
        {"WriteAttrXY ubyte_xy", [](PDEV* p) { Pclxl_WriteAttrXY(p, 1, 2, PXA_PageScale, PXS_UBYTE_XY); },
         {0xD0, 0x01, 0x02, 0xF8, 0x2B}, {}, {0x77}, "SetPageScale PageScale=(1,2)\n"},
        {"WriteAttrXY uint16_xy", [](PDEV* p) { Pclxl_WriteAttrXY(p, 300, 400, PXA_PageOrigin, PXS_UINT16_XY); },
         {0xD1, 0x2C, 0x01, 0x90, 0x01, 0xF8, 0x2A}, {}, {0x75}, "SetPageOrigin PageOrigin=(300,400)\n"},
        {"WriteAttrXY uint32_xy", [](PDEV* p) { Pclxl_WriteAttrXY(p, 70000, 5, PXA_VUAttr1, PXS_UINT32_XY); },
         {0xD2, 0x70, 0x11, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0xF8, 0x93}, {}, Cat({kVuExtension, {0x46}}),
         "VendorUnique VUAttr1=(70000,5) VUExtension=1752178690\n"},
        {"WriteAttrXY sint16_xy", [](PDEV* p) { Pclxl_WriteAttrXY(p, -5, 7, PXA_Point, PXS_SINT16_XY); },
         {0xD3, 0xFB, 0xFF, 0x07, 0x00, 0xF8, 0x4C}, {}, {0x6B}, "SetCursor Point=(-5,7)\n"},
        {"WriteAttrXY sint32_xy", [](PDEV* p) { Pclxl_WriteAttrXY(p, -70000, 1, PXA_VUAttr1, PXS_SINT32_XY); },
         {0xD4, 0x90, 0xEE, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xF8, 0x93}, {}, Cat({kVuExtension, {0x46}}),
         "VendorUnique VUAttr1=(-70000,1) VUExtension=1752178690\n"},
        {"WriteDataLength 255", [](PDEV* p) { Pclxl_WriteDataLength(p, 255); }, {0xFB, 0xFF},
         Cat({kVuExtension, {0x46}}), bytes255, "VendorUnique VUExtension=1752178690 [data 255 bytes]\n"},
        {"WriteDataLength 256", [](PDEV* p) { Pclxl_WriteDataLength(p, 256); }, {0xFA, 0x00, 0x01, 0x00, 0x00},
         Cat({kVuExtension, {0x46}}), bytes256, "VendorUnique VUExtension=1752178690 [data 256 bytes]\n"},
        {"WriteDataLength 0", [](PDEV* p) { Pclxl_WriteDataLength(p, 0); }, {0xFB, 0x00},
         Cat({kVuExtension, {0x46}}), {}, "VendorUnique VUExtension=1752178690 [data 0 bytes]\n"},
        {"WriteArrayHeader 255", [](PDEV* p) { EXPECT_TRUE(Pclxl_WriteArrayHeader(p, PXT_UByteArray, 255)); },
         {0xC8, 0xC0, 0xFF}, {}, Cat({bytes255, {0xF8, 0xAB, 0xA8}}), nullptr},
        {"WriteArrayHeader 256", [](PDEV* p) { EXPECT_TRUE(Pclxl_WriteArrayHeader(p, PXT_UByteArray, 256)); },
         {0xC8, 0xC1, 0x00, 0x01}, {}, Cat({bytes256, {0xF8, 0xAB, 0xA8}}), nullptr},
        {"WriteArrayHeader uint16", [](PDEV* p) { Pclxl_WriteArrayHeader(p, PXT_UInt16Array, 2); },
         {0xC9, 0xC0, 0x02}, {}, {0x41, 0x00, 0x42, 0x01, 0xF8, 0xAB, 0xA8}, "Text TextData=[65 322]\n"},
        {"WriteArrayHeader sint16", [](PDEV* p) { Pclxl_WriteArrayHeader(p, PXT_SInt16Array, 1); },
         {0xCB, 0xC0, 0x01}, {0xC8, 0xC0, 0x01, 0x41, 0xF8, 0xAB}, {0xF6, 0xFF, 0xF8, 0xAF, 0xA8},
         "Text TextData=\"A\" XSpacingData=[-10]\n"},
        {"NewPath", [](PDEV* p) { Pclxl_NewPath(p); }, {0x85}, {}, {}, "NewPath\n"},
        {"SetCursor", [](PDEV* p) { Pclxl_SetCursor(p, 100, -200); },
         {0xD3, 0x64, 0x00, 0x38, 0xFF, 0xF8, 0x4C, 0x6B}, {}, {}, "SetCursor Point=(100,-200)\n"},
        {"WriteBoundingBox", [box](PDEV* p) { Pclxl_WriteBoundingBox(p, &box); },
         {0xE3, 0x01, 0x00, 0x02, 0x00, 0x2C, 0x01, 0x90, 0x01, 0xF8, 0x42}, {}, {0xA1},
         "RectanglePath BoundingBox=(1,2,300,400)\n"},
        {"SetClipRectangle", [box](PDEV* p) { Pclxl_SetClipRectangle(p, &box); },
         {0x85, 0xE3, 0x01, 0x00, 0x02, 0x00, 0x2C, 0x01, 0x90, 0x01, 0xF8, 0x42, 0xA1, 0xC0, 0x00, 0xF8, 0x53, 0x62},
         {}, {}, "NewPath\nRectanglePath BoundingBox=(1,2,300,400)\nSetClipReplace ClipRegion=eInterior\n"},
        {"SetPageOrigin", [](PDEV* p) { Pclxl_SetPageOrigin(p, 4800, -6600); },
         {0xD3, 0xC0, 0x12, 0x38, 0xE6, 0xF8, 0x2A, 0x75}, {}, {}, "SetPageOrigin PageOrigin=(4800,-6600)\n"},
        {"SetPageRotation", [](PDEV* p) { Pclxl_SetPageRotation(p, 270); }, {0xC3, 0x0E, 0x01, 0xF8, 0x29, 0x76},
         {}, {}, "SetPageRotation PageAngle=270\n"},
        {"SetPageScale unscaled", [](PDEV* p) { Pclxl_SetPageScale(p, 0); },
         {0xD5, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0xF8, 0x2B, 0x77}, {}, {},
         "SetPageScale PageScale=(1,1)\n"},
        {"WriteRgbColor", [](PDEV* p) { Pclxl_WriteRgbColor(p, 0x00332211); },
         {0xC8, 0xC1, 0x03, 0x00, 0x11, 0x22, 0x33, 0xF8, 0x0B}, {}, {0x63}, "SetBrushSource RGBColor=[17 34 51]\n"},
        {"WriteColorVendorUnique", [](PDEV* p) { Pclxl_WriteColorVendorUnique(p); },
         Cat({kVuExtension, {0xC0, 0x00, 0xF8, 0x93, 0x46}}), {}, {},
         "VendorUnique VUExtension=1752178690 VUAttr1=0\n"},
        {"WriteCharCode ubyte", [](PDEV* p) { Pclxl_WriteCharCode(p, 0x41, PXCC_TAG); }, {0xC0, 0x41, 0xF8, 0xA2},
         Cat({kFontArial, {0x52}}), {0xC1, 0x02, 0x00, 0xF8, 0xA3, 0x53, 0xFB, 0x02, 0x00, 0x00, 0x54},
         "BeginChar FontName=\"Arial\"\nReadChar CharCode=65 CharDataSize=2 [data 2 bytes]\nEndChar\n"},
        {"WriteCharCode uint16", [](PDEV* p) { Pclxl_WriteCharCode(p, 0x4101, PXCC_TAG | PXCC_WORD); },
         {0xC1, 0x41, 0x01, 0xF8, 0xA2}, Cat({kFontArial, {0x52}}),
         {0xC1, 0x02, 0x00, 0xF8, 0xA3, 0x53, 0xFB, 0x02, 0x00, 0x00, 0x54},
         "BeginChar FontName=\"Arial\"\nReadChar CharCode=321 CharDataSize=2 [data 2 bytes]\nEndChar\n"},
        {"WriteCharCode text bytes",
         [](PDEV* p) {
             // Text mode appends bare character bytes, one per call; the prefix holds the array
             // header and the suffix closes the Text operator.
             Pclxl_WriteCharCode(p, 'H', PXCC_TEXT);
             Pclxl_WriteCharCode(p, 'i', PXCC_TEXT);
         },
         {0x48, 0x69}, {0xC8, 0xC0, 0x02}, {0xF8, 0xAB, 0xA8}, "Text TextData=\"Hi\"\n"},
        {"WriteCharCode text words",
         [](PDEV* p) {
             // The expected bytes put the high byte first (0x4800 becomes 48 00). The reader takes
             // each pair low byte first, so it lists 72, and 0x0301 lists as 259.
             Pclxl_WriteCharCode(p, 0x4800, PXCC_TEXT | PXCC_WORD);
             Pclxl_WriteCharCode(p, 0x0301, PXCC_TEXT | PXCC_WORD);
         },
         {0x48, 0x00, 0x03, 0x01}, {0xC9, 0xC0, 0x02}, {0xF8, 0xAB, 0xA8}, "Text TextData=[72 259]\n"},
        {"WriteFontName with TrueType prefix",
         [](PDEV* p) { EXPECT_EQ(Pclxl_WriteFontName(p, "Arial", 105, PXFN_PREFIX), 8u); },
         Cat({{0xC8, 0xC1, 0x08, 0x00}, Text("5TTArial"), {0xF8, 0xA8}}), {}, {0x55},
         "RemoveFont FontName=\"5TTArial\"\n"},
        {"WriteFontName without prefix", [](PDEV* p) { EXPECT_EQ(Pclxl_WriteFontName(p, "Courier", 105, 1), 7u); },
         Cat({{0xC8, 0xC1, 0x07, 0x00}, Text("Courier"), {0xF8, 0xA8}}), {}, {0x55},
         "RemoveFont FontName=\"Courier\"\n"},
        {"RemoveFont bitmap", [](PDEV* p) { Pclxl_RemoveFont(p, "Arial", 1234, PXFN_PREFIX | PXFN_BITMAP); },
         Cat({{0xC8, 0xC1, 0x0B, 0x00}, Text("1134BMArial"), {0xF8, 0xA8, 0x55}}), {}, {},
         "RemoveFont FontName=\"1134BMArial\"\n"},
        {"BeginImage", [](PDEV* p) { Pclxl_BeginImage(p, 0, 2, 10, 20, 40, 30, 4, 2); },
         {0xD3, 0x0A, 0x00, 0x14, 0x00, 0xF8, 0x4C, 0x6B, 0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1,
          0x04, 0x00, 0xF8, 0x6C, 0xC1, 0x02, 0x00, 0xF8, 0x6B, 0xD1, 0x28, 0x00, 0x1E, 0x00, 0xF8, 0x67, 0xB0},
         {},
         {0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x02, 0x00, 0xF8, 0x63, 0xC0, 0x00, 0xF8, 0x65, 0xB1, 0xFB, 0x08, 1, 2,
          3, 4, 5, 6, 7, 8, 0xB2},
         "SetCursor Point=(10,20)\n"
         "BeginImage ColorMapping=eDirectPixel ColorDepth=e8Bit SourceWidth=4 SourceHeight=2 "
         "DestinationSize=(40,30)\n"
         "ReadImage StartLine=0 BlockHeight=2 CompressMode=eNoCompression [data 8 bytes]\n"
         "EndImage\n"},
        {"ReadImage", [](PDEV* p) { Pclxl_ReadImage(p, 1, 1, PXE_eRLECompression, 2); },
         {0xC1, 0x01, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63, 0xC0, 0x01, 0xF8, 0x65, 0xB1, 0xFA, 0x02, 0x00,
          0x00, 0x00},
         {0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x00, 0xF8, 0x62, 0xC1, 0x08, 0x00, 0xF8, 0x6C, 0xC1, 0x02, 0x00, 0xF8, 0x6B,
          0xD1, 0x08, 0x00, 0x02, 0x00, 0xF8, 0x67, 0xB0, 0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x01, 0x00, 0xF8, 0x63,
          0xC0, 0x00, 0xF8, 0x65, 0xB1, 0xFB, 0x04, 0xAA, 0, 0, 0},
         {0xFD, 0x55, 0xB2}, nullptr},
        {"BeginRastPattern and ReadRastPattern",
         [](PDEV* p) {
             // Both pattern calls go in one Run: the expected output is the two stored fragments
             // with the per-call bytes between them. The suffix supplies 32 data bytes, 8 rows of
             // 4 for the 1-bit 8-by-8 source, and the closing operator.
             Pclxl_BeginRastPattern(p, 1, 0, 8, 8, 32, 32, 7, 1);
             Pclxl_ReadRastPattern(p, 8);
         },
         Cat({Bytes(g_PclxlPattern1Bit32, g_PclxlPattern1Bit32 + 25), {0xC3, 0x07, 0x00, 0xF8, 0x69, 0xC0, 0x01, 0xF8,
                                                                          0x68, 0xB3},
              Bytes(g_PclxlPatternRows, g_PclxlPatternRows + 15)}),
         {}, Cat({{0xFB, 0x20}, Bytes(32, 0x55), {0xB5}}),
         "BeginRastPattern ColorMapping=eIndexedPixel ColorDepth=e1Bit SourceWidth=8 SourceHeight=8 "
         "DestinationSize=(32,32) PatternDefineID=7 PatternPersistence=ePagePattern\n"
         "ReadRastPattern StartLine=0 BlockHeight=8 CompressMode=eNoCompression [data 32 bytes]\n"
         "EndRastPattern\n"},
        {"WriteLinePath", [three](PDEV* p) { Pclxl_WriteLinePath(p, three, 3, PXO_LinePath); },
         {0xC1, 0x03, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B, 0xFB, 0x0C, 0x0A, 0x00, 0x14, 0x00, 0xE2, 0xFF,
          0x28, 0x00, 0x2C, 0x01, 0x05, 0x00},
         {}, {}, "LinePath NumberOfPoints=3 PointType=eSInt16 [data 12 bytes]\n"},
        {"WriteRelLinePath single point", [](PDEV* p) {
             // A single point is expected to produce a cursor move to it and a one-point relative
             // path whose only step is zero.
             POINTL one = {10, 20};
             Pclxl_WriteRelLinePath(p, 1, &one);
         },
         {0xD3, 0x0A, 0x00, 0x14, 0x00, 0xF8, 0x4C, 0x6B, 0xC1, 0x01, 0x00, 0xF8, 0x4D, 0xC0, 0x01, 0xF8, 0x50, 0x9D,
          0xFB, 0x02, 0x00, 0x00},
         {}, {}, "SetCursor Point=(10,20)\nLineRelPath NumberOfPoints=1 PointType=eSByte [data 2 bytes]\n"},
    };
}

TEST_F(PclxlEncoder, WritesExactBytesThatTheReaderAccepts)
{
    // All samples run on the same PDEV without a reset between them, so state one writer leaves
    // behind affects later samples. The final check requires that no sample recorded an error.
    for (const auto& sample : Samples()) {
        Bytes bytes = Run(sample.write);
        EXPECT_EQ(HexOf(bytes), HexOf(sample.expected)) << sample.name;
        // The captured bytes are read back, not the expected ones, so a byte mismatch and a
        // rejection by the reader are reported separately.
        std::string listing = ReadBack(sample.prefix, bytes, sample.suffix, sample.name);
        if (sample.listing) {
            EXPECT_EQ(listing, sample.listing) << sample.name;
        }
    }
    EXPECT_EQ(Reported(), "");
}

TEST_F(PclxlEncoder, StoredFragmentsAreWellFormed)
{
    // Checks the shared byte tables on their own: the first two literally, the pattern headers by
    // reading them back with a common tail and matching data rows.
    auto bytesOf = [](const BYTE* p, size_t n) { return Bytes(p, p + n); };
    EXPECT_EQ(bytesOf(g_PclxlUel, 9), Text("\x1B%-12345X"));
    EXPECT_EQ(bytesOf(g_PclxlQuote, 1), Text("\""));
    // Shared completion for both pattern headers, so only the header fragment and the rows differ
    // between the two reads.
    const Bytes patternTail = {0xC3, 0x01, 0x00, 0xF8, 0x69, 0xC0, 0x00, 0xF8, 0x68, 0xB3};
    // 1-bit patterns: rows of 4 bytes; the 8-bit one in RGB: rows of 24 bytes.
    std::string one = ReadBack(bytesOf(g_PclxlPattern1Bit64, 25), patternTail,
                               Cat({bytesOf(g_PclxlPatternRows32, 17), Bytes(32, 0xF0), {0xB5}}), "1-bit 64");
    EXPECT_NE(one.find("DestinationSize=(64,64)"), std::string::npos);
    // Extra bytes precede the 8-bit header; its data is 8 rows of 24 bytes, hence the 192-byte
    // length fragment and 192 data bytes.
    std::string rgb = ReadBack(Cat({{0xC0, 0x02, 0xF8, 0x03, 0x6A}, bytesOf(g_PclxlPattern8Bit32, 25)}), patternTail,
                               Cat({bytesOf(g_PclxlPatternRows, 15), bytesOf(g_PclxlLength192, 2), Bytes(192, 7), {0xB5}}),
                               "8-bit 32");
    EXPECT_NE(rgb.find("ColorMapping=eDirectPixel ColorDepth=e8Bit"), std::string::npos);
    // The clip fragment is a whole operator, so it reads back with no prefix or suffix.
    EXPECT_EQ(ReadBack({}, bytesOf(g_PclxlClipReplace, 5), {}, "clip"), "SetClipReplace ClipRegion=eInterior\n");
}

TEST_F(PclxlEncoder, UnknownSelectorIsReportedAndWrittenAsSint16)
{
    // Selector 7 is not one of the sample types, yet the expected bytes equal the sint16 sample's;
    // likewise selector 3 gives the sint16_xy form. An unknown selector thus still writes, but it
    // records a report.
    EXPECT_EQ(HexOf(Run([](PDEV* p) { Pclxl_WriteAttr(p, -90, PXA_PageAngle, 7); })), "C3 A6 FF F8 29");
    // The report text is compared whole, so any change to its format breaks this check.
    EXPECT_EQ(Reported(), "File:pclxl Line:441\n");
    EXPECT_EQ(HexOf(Run([](PDEV* p) { Pclxl_WriteAttrXY(p, 1, -1, PXA_Point, 3); })), "D3 01 00 FF FF F8 4C");
    // Reported is not cleared between the two Runs, so this also requires the new report to
    // replace the first one rather than be appended to it.
    EXPECT_EQ(Reported(), "File:pclxl Line:399\n");
}

TEST_F(PclxlEncoder, PageScaleUsesTheSmallerShiftFactorAndTheScaleTerms)
{
    // A 1-up Letter page shifted 104 dots beyond its margin from a side edge,
    // reducing the page: its width shrinks to (4908 - 104) / 4908.
    PDEV* pdev = TestPdev();
    // The devmode gets its defaults and is copied to rmMaster before the edits below, so only the
    // job copy carries the shift and n-up settings.
    Devmod2_InitDevMode(&pdev->job.rmJob, nullptr);
    pdev->rmMaster = pdev->job.rmJob;
    RENDERPRIVDEVMODE& p = pdev->job.rmJob.dmPrivate;
    pdev->job.rmJob.dmPublic.dmPaperSize = DMPAPER_LETTER;
    pdev->job.rmJob.dmPublic.dmOrientation = DMORIENT_PORTRAIT;
    p.bNupNum = 1, p.wShiftSide = 7, p.bShiftMode = 1, p.ISFSet = 0, p.SRatio = 100, p.wShiftFront = 200;
    // A width of 5100 less two 96-dot margins gives the 4908 in the expected ratio; the 104-dot
    // shift reduces it to 4804.
    pdev->job.placement.geometry = PAPERGEOMETRY{5100, 6600, 96, 96, 96, 96};
    pdev->job.placement.nJobOrientation = DMORIENT_PORTRAIT;
    pdev->job.counters.nPage = 1;
    // The terms are not 1, so each one shows up in the product: x is 2 * 0.5 * f * 1.5 = 1.5f,
    // about 1.4682, and y is 2 * 0.25 * f * 1.5 = 0.75f, about 0.7341.
    SetScaleTerms(2, 0.5, 0.25, 1.5);
    Bytes bytes = Run([](PDEV* p) { Pclxl_SetPageScale(p, 1); });
    const double f = 4804.0 / 4908;
    // Computed in double and narrowed once, so the exact byte comparison passes only if the writer
    // arrives at the same floats.
    float x = static_cast<float>(2 * 0.5 * f * 1.5), y = static_cast<float>(2 * 0.25 * f * 1.5);
    EXPECT_EQ(HexOf(bytes), HexOf(Cat({{0xD5}, Float(x), Float(y), {0xF8, 0x2B, 0x77}})));
    // Also decoded, so the reals the reader recovers must equal the same floats.
    pxl::Job job = pxl::DecodeFragment(bytes);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_FLOAT_EQ(job.ops[0].attrs[0].value.Real(0), x);
    EXPECT_FLOAT_EQ(job.ops[0].attrs[0].value.Real(1), y);
}

// Points of a polyline from a start and its steps.
std::vector<POINTL> Polyline(POINTL start, const std::vector<POINTL>& steps)
{
    // Each point is the previous one plus the step: start (0,0) with steps (10,0),(0,10) gives
    // (0,0),(10,0),(10,10).
    std::vector<POINTL> points = {start};
    for (const auto& d : steps) points.push_back({points.back().x + d.x, points.back().y + d.y});
    return points;
}

TEST_F(PclxlEncoder, RelativePolylinesUseSignedBytesWhereStepsFit)
{
    struct Case {
        const char* name;
        std::vector<POINTL> points;
        const char* listing;
        // Expected x,y step bytes of the relative operator, negative steps in two's complement (-3
        // as FD, -128 as 80); left empty, the relative data is not compared.
        Bytes relPairs;
    };
    // Steps are checked against the signed-byte range -128..127. The second case uses both ends,
    // 127 and -128, as relative steps. A step of 200 falls outside the range, and from there the
    // expected output switches to absolute points.
    const std::vector<Case> cases = {
        {"third step wide: all absolute", Polyline({0, 0}, {{10, 0}, {0, 10}, {200, 0}, {5, 5}}),
         "SetCursor Point=(0,0)\nLinePath NumberOfPoints=4 PointType=eSInt16 [data 16 bytes]\n", {}},
        {"sixth step wide: five relative, rest absolute",
         Polyline({5, 5}, {{1, 2}, {-3, 4}, {127, -128}, {6, 0}, {0, 7}, {200, 0}, {1, 1}}),
         "SetCursor Point=(5,5)\nLineRelPath NumberOfPoints=5 PointType=eSByte [data 10 bytes]\n"
         "LinePath NumberOfPoints=2 PointType=eSInt16 [data 8 bytes]\n",
         {1, 2, 0xFD, 4, 127, 0x80, 6, 0, 0, 7}},
        {"zero steps skipped", Polyline({0, 0}, {{0, 0}, {5, 5}, {0, 0}, {1, -1}}),
         "SetCursor Point=(0,0)\nLineRelPath NumberOfPoints=2 PointType=eSByte [data 4 bytes]\n",
         {5, 5, 1, 0xFF}},
        {"only zero steps", Polyline({3, 4}, {{0, 0}, {0, 0}}),
         "SetCursor Point=(3,4)\nLineRelPath NumberOfPoints=1 PointType=eSByte [data 2 bytes]\n", {0, 0}},
    };
    for (const auto& c : cases) {
        // c.points holds the start plus the end of every step; each expected listing begins with a
        // SetCursor to the start.
        Bytes bytes = Run([&](PDEV* p) { Pclxl_WriteRelLinePath(p, static_cast<DWORD>(c.points.size()), c.points.data()); });
        pxl::Job job = pxl::DecodeFragment(bytes);
        ASSERT_TRUE(job.Ok()) << c.name << ": " << job.ErrorText();
        EXPECT_EQ(pxl::Listing(job), c.listing) << c.name;
        auto rel = job.OpsNamed("LineRelPath");
        if (!c.relPairs.empty()) {
            ASSERT_EQ(rel.size(), 1u) << c.name;
            EXPECT_EQ(HexOf(rel[0]->data), HexOf(c.relPairs)) << c.name;
        }
        // The absolute part continues with the points after the relative ones.
        auto line = job.OpsNamed("LinePath");
        if (!line.empty()) {
            // n is the absolute run's NumberOfPoints, and the run covers the last n points, so its
            // first x must be points[size - n].x. In the second case, 8 points and n = 2 give
            // points[6] = (336,-110).
            size_t n = line[0]->attrs[0].value.Int();
            const POINTL& first = c.points[c.points.size() - n];
            // Only two data bytes are joined, as an unsigned value, which matches because every
            // such x in these cases is positive.
            EXPECT_EQ(line[0]->data[0] | (line[0]->data[1] << 8), first.x) << c.name;
        }
    }
    // An empty point list must write nothing at all, not even a cursor move.
    EXPECT_EQ(HexOf(Run([](PDEV* p) { Pclxl_WriteRelLinePath(p, 0, nullptr); })), "");
}

TEST_F(PclxlEncoder, LongRelativePolylineGoesOutWhole)
{
    std::vector<POINTL> points = {{0, 0}};
    // Steps alternate (1,3) and (1,-3), all within a signed byte, so all 2000 steps are expected
    // in one relative operator of 4000 data bytes.
    for (int i = 1; i <= 2000; ++i) points.push_back({i, (i % 2) * 3});
    Bytes bytes = Run([&](PDEV* p) { Pclxl_WriteRelLinePath(p, 2001, points.data()); });
    pxl::Job job = pxl::DecodeFragment(bytes);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_EQ(pxl::Listing(job),
              "SetCursor Point=(0,0)\nLineRelPath NumberOfPoints=2000 PointType=eSByte [data 4000 bytes]\n");
}

TEST_F(PclxlEncoder, PointRunsBeyondTheFieldsAreSplitIntoSeveralOperators)
{
    std::vector<POINTL> points;
    // x cycles through 0..4999 and y counts the rows 0..3, so the last point is (4999,3).
    for (int i = 0; i < 20000; ++i) points.push_back({i % 5000, i / 5000});
    Bytes bytes = Run([&](PDEV* p) { Pclxl_WriteLinePath(p, points.data(), 20000, PXO_LinePath); });
    pxl::Job job = pxl::DecodeFragment(bytes);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    // Expected split: 16383 points of 4 bytes make 65532 data bytes in the first operator, and the
    // remaining 20000 - 16383 = 3617 points make 14468.
    EXPECT_EQ(pxl::Listing(job),
              "LinePath NumberOfPoints=16383 PointType=eSInt16 [data 65532 bytes]\n"
              "LinePath NumberOfPoints=3617 PointType=eSInt16 [data 14468 bytes]\n");
    const auto& last = job.ops[1].data;
    // Each point is x then y, two little-endian bytes each, so the last x starts 4 bytes from the
    // end; 4999 shows the points kept their order across the split.
    EXPECT_EQ(last[last.size() - 4] | (last[last.size() - 3] << 8), 4999);
}

TEST_F(PclxlEncoder, ArrayCountTheFormatCannotHoldIsRefused)
{
    // 65536 must be refused: the call returns false, writes no bytes and leaves an error report,
    // while 65535 is still accepted.
    EXPECT_EQ(HexOf(Run([](PDEV* p) { EXPECT_FALSE(Pclxl_WriteArrayHeader(p, PXT_UByteArray, 65536)); })), "");
    EXPECT_NE(Reported(), "");
    EXPECT_EQ(HexOf(Run([](PDEV* p) { EXPECT_TRUE(Pclxl_WriteArrayHeader(p, PXT_UByteArray, 65535)); })),
              "C8 C1 FF FF");
}

TEST_F(PclxlEncoder, TextDataCharactersGoToTheTextLogUnderTheDebugFlag)
{
    auto write = [](PDEV* p) {
        // Six byte codes, two word codes and one tag code; the tag call's bytes still go out, but
        // its code is not logged.
        for (WORD code : {0x41, 0x91, 0x93, 0x94, 0x96, 0xE9}) Pclxl_WriteCharCode(p, code, PXCC_TEXT);
        Pclxl_WriteCharCode(p, 0x0042, PXCC_TEXT | PXCC_WORD);
        Pclxl_WriteCharCode(p, 0x4300, PXCC_TEXT | PXCC_WORD);
        Pclxl_WriteCharCode(p, 0x44, PXCC_TAG);  // not text data: never logged
    };
    // First pass with the debug flag still clear from SetUp, so nothing is logged. textLog is not
    // reset between passes, so the check after the second pass sees only that pass's text.
    Run(write);
    EXPECT_EQ(g_device.textLog, "");
    TestPdev()->job.rmJob.dmPrivate.dwDebugFlags = PXDBG_TEXT_LOG;
    Bytes bytes = Run(write);
    // The expected log has nine characters, one of them a zero byte, so the string is built with
    // an explicit length. Codes 0x91 to 0xE9 appear as this string's characters, not as their raw
    // values.
    EXPECT_EQ(g_device.textLog, std::string("A'\"\"-XBC\0", 9));
    // Logging leaves the output unchanged: byte codes as given, word codes high byte first, then
    // the tag attribute.
    EXPECT_EQ(HexOf(bytes), "41 91 93 94 96 E9 00 42 43 00 C0 44 F8 A2");
}

TEST_F(PclxlEncoder, WritesToAnAbortedJobAreDropped)
{
    // This byte is already in the output buffer when the job is marked aborted.
    Pclxl_WriteOp(TestPdev(), PXO_NewPath);  // buffered before the abort
    TestPdev()->dwJobFlags |= JF_ABORTED;
    // Writes after the flag return 0; the empty capture below shows that even the earlier NewPath
    // byte never reaches the route.
    EXPECT_EQ(Pclxl_WriteOp(TestPdev(), PXO_EndPage), 0);
    // A compound writer is dropped as well, adding nothing to the capture.
    Pclxl_SetPageScale(TestPdev(), 0);
    EXPECT_TRUE(CapturedBytes().empty());
}

}  // namespace
