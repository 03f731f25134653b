// The tests' PCL XL reader on hand-made jobs: listing, structured result,
// raster rows, and rejection of malformed input with offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pclxl/pclxl_decoder.h"
#include "pclxl_bytes.h"

namespace {

// The fixed pieces of a job, joined by Job and OnePageJob. What the whole reads as is the expected
// listing in ListsAHandMadeJobReadably, from BeginSession through PushGS and from EndPage to
// EndSession.
const Bytes kSessionStart = {0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89,
                             0xC0, 0x03, 0xF8, 0x8F, 0x41, 0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48};
const Bytes kPageStart = Cat({{0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x01, 0xF8, 0x26, 0xC8, 0xC1, 0x05, 0x00},
                              Text("PLAIN"),
                              {0xF8, 0x27, 0xC8, 0xC1, 0x02, 0x00},
                              Text("A4"),
                              {0xF8, 0x25, 0x43, 0x61}});
const Bytes kPageEnd = {0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44};
const Bytes kSessionEnd = {0x49, 0x42};

// A 4 x 2 grey image: rows 1 2 3 4 and 9 9 9 9, RLE-compressed.
const Bytes kImage = {0xD3, 0x64, 0x00, 0xC8, 0x00, 0xF8, 0x4C, 0x6B,                         // SetCursor
                      0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0x04, 0x00, 0xF8, 0x6C,
                      0xC1, 0x02, 0x00, 0xF8, 0x6B, 0xD1, 0x28, 0x00, 0x14, 0x00, 0xF8, 0x67, 0xB0,  // BeginImage
                      0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x02, 0x00, 0xF8, 0x63, 0xC0, 0x01, 0xF8, 0x65,
                      0xB1, 0xFB, 0x07, 0x03, 0x01, 0x02, 0x03, 0x04, 0xFD, 0x09,  // ReadImage
                      0xB2};

Bytes Job(const Bytes& body)
{
    // The frame is: UEL, two PJL lines, a stream header, the session, UEL, @PJL EOJ, UEL. This
    // gives the three UELs and three PJL lines checked in GivesStructuredOperatorsAndRasterRows.
    // The header is taken with an explicit length of 30 so that its zero byte is kept; the listing
    // shows that byte as \x00.
    return Cat({kUel, Text("@PJL COMMENT test\r\n@PJL ENTER LANGUAGE=PCLXL\r\n"),
                Text(std::string_view(") HP-PCL XL;3;0;Comment test\0\n", 30)), kSessionStart, body, kSessionEnd,
                kUel, Text("@PJL EOJ\r\n"), kUel});
}

// A single page: kPageStart, the given body, then kPageEnd, inside the Job frame.
Bytes OnePageJob(const Bytes& pageBody) { return Job(Cat({kPageStart, pageBody, kPageEnd})); }

// A job opened with @PJL JOB, as the driver writes one: it ends with its
// @PJL EOJ and the universal exit.
Bytes NamedJob(const Bytes& job)
{
    // The job must begin with kUel. Those bytes are skipped and replaced by UEL plus a @PJL JOB
    // line, so JOB becomes the first PJL line and the job's own lines follow.
    return Cat({kUel, Text("@PJL JOB NAME=\"test\"\r\n"), Bytes(job.begin() + static_cast<long>(kUel.size()), job.end())});
}

bool HasError(const pxl::Job& job, const std::string& text, size_t* offset = nullptr)
{
    // The first error whose message contains text as a substring counts. Its offset is stored only
    // when offset is not null.
    for (const auto& e : job.errors)
        if (e.message.find(text) != std::string::npos) {
            if (offset) *offset = e.offset;
            return true;
        }
    return false;
}

TEST(PclxlDecoder, ListsAHandMadeJobReadably)
{
    pxl::Job job = pxl::Decode(OnePageJob(kImage));
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    // Expect PJL lines without their CR LF. Embedded data is shown only as a byte count, and the
    // stream header keeps its zero byte as \x00.
    EXPECT_EQ(pxl::Listing(job),
              "UEL\n"
              "@PJL COMMENT test\n"
              "@PJL ENTER LANGUAGE=PCLXL\n"
              "Stream \") HP-PCL XL;3;0;Comment test\\x00\"\n"
              "BeginSession Measure=eInch UnitsPerMeasure=(600,600) ErrorReport=eBackChAndErrPage\n"
              "OpenDataSource SourceType=eDefaultDataSource DataOrg=eBinaryLowByteFirst\n"
              "BeginPage Orientation=ePortraitOrientation MediaSource=eAutoSelect MediaType=\"PLAIN\" "
              "MediaSize=\"A4\"\n"
              "PushGS\n"
              "SetCursor Point=(100,200)\n"
              "BeginImage ColorMapping=eDirectPixel ColorDepth=e8Bit SourceWidth=4 SourceHeight=2 "
              "DestinationSize=(40,20)\n"
              "ReadImage StartLine=0 BlockHeight=2 CompressMode=eRLECompression [data 7 bytes]\n"
              "EndImage\n"
              "EndPage PageCopies=1\n"
              "CloseDataSource\n"
              "EndSession\n"
              "UEL\n"
              "@PJL EOJ\n"
              "UEL\n");
}

TEST(PclxlDecoder, GivesStructuredOperatorsAndRasterRows)
{
    Bytes bytes = OnePageJob(kImage);
    pxl::Job job = pxl::Decode(bytes);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    // The opening UEL, the one before @PJL EOJ and the final one.
    EXPECT_EQ(job.uelCount, 3);
    ASSERT_EQ(job.pjl.size(), 3u);
    // PJL lines are kept in order, without their CR LF.
    EXPECT_EQ(job.pjl[2], "@PJL EOJ");

    auto pages = job.OpsNamed("BeginPage");
    ASSERT_EQ(pages.size(), 1u);
    const pxl::Attribute* media = pages[0]->Find("MediaSize");
    ASSERT_NE(media, nullptr);
    // The value keeps its type tag: 0xC8, the tag named ubyte_array in the malformed cases, read
    // here as the text "A4".
    EXPECT_EQ(media->value.tag, 0xC8);
    EXPECT_EQ(media->value.Text(), "A4");
    // An operator's offset is a position in the bytes given to Decode; here it lands on a byte of
    // value 0x43.
    EXPECT_EQ(bytes[pages[0]->offset], 0x43);

    auto reads = job.OpsNamed("ReadImage");
    ASSERT_EQ(reads.size(), 1u);
    // data keeps the embedded bytes as sent, still RLE-compressed: 7 bytes for 8 pixels.
    EXPECT_EQ(reads[0]->data, (Bytes{0x03, 0x01, 0x02, 0x03, 0x04, 0xFD, 0x09}));

    ASSERT_EQ(job.rasters.size(), 1u);
    const pxl::Raster& image = job.rasters[0];
    EXPECT_EQ(image.bitsPerPixel, 8);
    // 4 pixels of 8 bits make 4 bytes per row; the rows are decompressed.
    EXPECT_EQ(image.rowBytes, 4u);
    EXPECT_EQ(image.rows, (std::vector<Bytes>{{1, 2, 3, 4}, {9, 9, 9, 9}}));
}

TEST(PclxlDecoder, ReadsEveryDataTypeAndBothAttributeIdForms)
{
    // Each value with the operator that takes it; PageAngle given with a 2-byte id.
    const Bytes body = {
        0xC3, 0x5A, 0x00, 0xF9, 0x29, 0x00, 0x76,                                      // sint16, attr_uint16
        0xC5, 0x00, 0x00, 0xC0, 0x3F, 0xF8, 0xB1, 0x7D,                                // real32 1.5
        0xC2, 0x02, 0x20, 0x70, 0x68, 0xF8, 0x91, 0xC4, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x93, 0x46,  // uint32, sint32
        0xD0, 0x01, 0x02, 0xF8, 0x2B, 0x77,                                            // ubyte_xy
        0xD2, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0xF8, 0x93, 0xC2, 0, 0, 0, 0, 0xF8, 0x91, 0x46,  // uint32_xy
        0xD4, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0, 0xF8, 0x93, 0xC2, 0, 0, 0, 0, 0xF8, 0x91, 0x46,  // sint32_xy
        0xD5, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0xF8, 0xA4, 0x65,       // real32_xy
        0xE3, 0x01, 0x00, 0x02, 0x00, 0xFD, 0xFF, 0x04, 0x00, 0xF8, 0x42, 0xA1,       // sint16_box
        0xC9, 0xC0, 0x02, 0x01, 0x00, 0x02, 0x01, 0xF8, 0xAB, 0xCB, 0xC0, 0x02, 0x0A, 0x00, 0xF6, 0xFF, 0xF8, 0xAF,
        0xA8,  // uint16_array TextData, sint16_array XSpacingData
    };
    // DecodeFragment reads operators without a PJL frame, session or page around them.
    pxl::Job job = pxl::DecodeFragment(body);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_EQ(pxl::Listing(job),
              "SetPageRotation PageAngle=90\n"
              "SetCharBoldValue CharBoldValue=1.5\n"
              "VendorUnique VUExtension=1752178690 VUAttr1=-1\n"
              "SetPageScale PageScale=(1,2)\n"
              "VendorUnique VUAttr1=(1,2) VUExtension=0\n"
              "VendorUnique VUAttr1=(-2,3) VUExtension=0\n"
              "SetCharScale CharScale=(1,2)\n"
              "RectanglePath BoundingBox=(1,2,-3,4)\n"
              "Text TextData=[1 258] XSpacingData=[10 -10]\n");
    // Which element type and shape a value was read with stays available alongside its number.
    EXPECT_EQ(job.ops[0].attrs[0].value.elem, pxl::Elem::SInt16);
    EXPECT_EQ(job.ops[7].attrs[0].value.shape, pxl::Shape::Box);
}

TEST(PclxlDecoder, ChecksFontAndStreamBlocks)
{
    const Bytes font = Cat({{0xC8, 0xC0, 0x02}, Text("F1"), {0xF8, 0xA8}});
    // The font header, a character of that font and a stream, each as a Begin/Read/End block,
    // followed by ExecStream of the stream.
    const Bytes body = Cat({font, {0xC0, 0x00, 0xF8, 0xA9, 0x4F, 0xC1, 0x02, 0x00, 0xF8, 0xA7, 0x50, 0xFB, 0x02, 0x01,
                                   0x02, 0x51},
                            font, {0x52, 0xC1, 0x20, 0x00, 0xF8, 0xA2, 0xC1, 0x01, 0x00, 0xF8, 0xA3, 0x53, 0xFB, 0x01,
                                   0xFF, 0x54},
                            {0xC8, 0xC0, 0x01, 'S', 0xF8, 0x8B, 0x5B, 0xC2, 0x01, 0x00, 0x00, 0x00, 0xF8, 0x8C, 0x5C,
                             0xFB, 0x01, 0x85, 0x5D, 0xC8, 0xC0, 0x01, 'S', 0xF8, 0x8B, 0x5E}});
    pxl::Job job = pxl::DecodeFragment(body);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    EXPECT_EQ(pxl::Listing(job),
              "BeginFontHeader FontName=\"F1\" FontFormat=0\n"
              "ReadFontHeader FontHeaderLength=2 [data 2 bytes]\n"
              "EndFontHeader\n"
              "BeginChar FontName=\"F1\"\n"
              "ReadChar CharCode=32 CharDataSize=1 [data 1 bytes]\n"
              "EndChar\n"
              "BeginStream StreamName=\"S\"\n"
              "ReadStream StreamDataLength=1 [data 1 bytes]\n"
              "EndStream\n"
              "ExecStream StreamName=\"S\"\n");

    pxl::Job shortHeader = pxl::DecodeFragment(
        Cat({font, {0xC0, 0x00, 0xF8, 0xA9, 0x4F, 0xC1, 0x04, 0x00, 0xF8, 0xA7, 0x50, 0xFB, 0x01, 0x00, 0x51}}));
    EXPECT_TRUE(HasError(shortHeader, "ReadFontHeader carries 1 data bytes, FontHeaderLength says 4"))
        << shortHeader.ErrorText();
    // A character block is still open when EndPage comes.
    pxl::Job openChar = pxl::DecodeFragment(Cat({font, {0x52, 0x44}}));
    EXPECT_TRUE(HasError(openChar, "EndPage inside the block opened by BeginChar")) << openChar.ErrorText();
    // An End operator with no open block.
    EXPECT_TRUE(HasError(pxl::DecodeFragment({0x54}), "EndChar without its Begin operator"));
}

TEST(PclxlDecoder, ReadsHighByteFirstStreams)
{
    // A stream header with a different binding byte and no PJL frame, followed by a session with
    // no page.
    Bytes bytes = Cat({Text("( HP-PCL XL;2;0;\n"),
                       {0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x02, 0x58, 0x02, 0x58, 0xF8, 0x89, 0x41, 0xC0, 0x00, 0xF8,
                        0x88, 0xC0, 0x00, 0xF8, 0x82, 0x48, 0x49, 0x42}});
    pxl::Job job = pxl::Decode(bytes);
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    // UnitsPerMeasure, the second attribute of BeginSession, must read 600 here, just as it does
    // in the low-byte-first kSessionStart.
    EXPECT_EQ(job.ops[0].attrs[1].value.Int(0), 600);
}

TEST(PclxlDecoder, DecodesEmbeddedDataOfBothLengthForms)
{
    // LinePath with two sint16 points: 0xFB form, then the same with 0xFA.
    const Bytes head = {0xC1, 0x02, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B};
    const Bytes points = {0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28, 0x00};
    pxl::Job job =
        pxl::DecodeFragment(Cat({head, {0xFB, 0x08}, points, head, {0xFA, 0x08, 0x00, 0x00, 0x00}, points}));
    ASSERT_TRUE(job.Ok()) << job.ErrorText();
    ASSERT_EQ(job.ops.size(), 2u);
    EXPECT_EQ(job.ops[0].data, points);
    EXPECT_EQ(job.ops[1].data, points);
}

struct Malformed {
    // Label shown in failure messages.
    const char* name;
    Bytes bytes;
    // True: decoded as a bare fragment; false: decoded as a whole framed job.
    bool fragment;
    // Expected as a substring of some error message.
    const char* message;
    size_t offset;  // SIZE_MAX: not checked
};

TEST(PclxlDecoder, RejectsMalformedInputWithMessageAndOffset)
{
    // Sentinel for cases whose error offset is not compared.
    const size_t any = SIZE_MAX;
    // 300 FillMode attributes before one SetFillMode: the list is kept up to
    // its bound, and what lies past it is said at its first value.
    Bytes longList;
    // Each attribute is 4 bytes, so 300 of them take 1200 bytes before the 0x6E. The error is
    // expected at byte 1020 (255 x 4), the first value of the 256th attribute.
    for (int i = 0; i < 300; ++i) longList = Cat({longList, {0xC0, 0x00, 0xF8, 0x46}});
    longList.push_back(0x6E);
    // Offsets point at the offending byte in bytes, not at the start of its operator. For example,
    // "bad tag" is at 1 because the 0x85 at 0, which the cases show as NewPath, is read without
    // fault.
    const std::vector<Malformed> cases = {
        {"bad tag", {0x85, 0xC7}, true, "bad tag 0xC7", 1},
        {"escape without UEL", {0x85, 0x1B, 0x25}, true, "bad tag 0x1B", 1},
        {"whitespace", {0x85, 0x00}, true, "whitespace byte 0x00", 1},
        {"truncated value", {0x85, 0xC1, 0x01}, true, "truncated uint16 value: needs 2 bytes, 1 left", 1},
        {"truncated array", {0xC8, 0xC1, 0x05, 0x00, 0x41}, true, "truncated ubyte_array value", 0},
        {"bad array length type", {0xC8, 0xC5, 0x05}, true, "array length must be ubyte or uint16", 1},
        {"truncated attribute id", {0xC0, 0x00, 0xF9, 0x28}, true, "truncated attribute id", 2},
        {"truncated data", {0xC1, 0x01, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B, 0xFB, 0x04, 0x01}, true,
         "truncated embedded data: needs 4 bytes, 1 left", 10},
        {"truncated data length", {0x85, 0xFA, 0x01, 0x00}, true, "truncated embedded data length", 1},
        {"attribute list without operator", {0x85, 0xC0, 0x00, 0xF8, 0x28}, true, "attribute list without operator",
         1},
        {"value without id", {0xC0, 0x00, 0x85}, true, "value without attribute id", 0},
        {"id without value", {0xF8, 0x28, 0x85}, true, "attribute id Orientation without a value", 0},
        {"unknown attribute id", {0xC0, 0x00, 0xF8, 0x07, 0x85}, true, "unknown attribute id 0x07", 2},
        {"reserved operator", {0x87}, true, "reserved operator tag 0x87", 0},
        {"foreign attribute", {0xD3, 0, 0, 0, 0, 0xF8, 0x4C, 0xC0, 0x00, 0xF8, 0x28, 0x6B}, true,
         "SetCursor does not take attribute Orientation", 7},
        {"missing attribute", {0x6B}, true, "SetCursor lacks its Point attribute", 0},
        {"wrong type", {0xC0, 0x01, 0xF8, 0x31, 0x44}, true, "PageCopies cannot be ubyte", 0},
        {"bad enumeration", {0xC0, 0x07, 0xF8, 0x46, 0x6E}, true, "bad value 7 for FillMode", 0},
        {"attribute twice", {0xC0, 0x00, 0xF8, 0x46, 0xC0, 0x01, 0xF8, 0x46, 0x6E}, true, "FillMode given twice", 4},
        {"two brush sources", {0xC0, 0x00, 0xF8, 0x09, 0xC0, 0x00, 0xF8, 0x04, 0x63}, true,
         "SetBrushSource takes only one of", 8},
        {"no brush source", {0x63}, true, "SetBrushSource needs one of RGBColor, GrayLevel", 0},
        {"data on a plain operator", {0x85, 0xFB, 0x01, 0x00}, true, "NewPath takes no embedded data", 1},
        {"data without operator", {0xFB, 0x01, 0x00}, true, "embedded data without an operator", 0},
        {"data inside attribute list", {0x85, 0xC0, 0x00, 0xFB, 0x00}, true, "embedded data inside an attribute list",
         3},
        {"missing data", {0xC1, 0x01, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B, 0x85}, true,
         "LinePath without its embedded data", 9},
        {"point data length", {0xC1, 0x01, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x9B, 0xFB, 0x02, 0x00, 0x00},
         true, "LinePath carries 2 data bytes, NumberOfPoints says 4", 10},
        {"ReadImage without BeginImage",
         {0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB1, 0xFB, 0x00}, true,
         "ReadImage without its Begin operator", 14},
        {"operator inside an image",
         Cat({Bytes(kImage.begin(), kImage.begin() + 34), {0x85}}), true,
         "NewPath inside the block opened by BeginImage at offset 33", 34},
        {"image too large to keep",
         {0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0xFF, 0xFF, 0xF8, 0x6C, 0xC1, 0xFF, 0xFF, 0xF8, 0x6B,
          0xD1, 0x01, 0x00, 0x01, 0x00, 0xF8, 0x67, 0xB0, 0xB2},
         true, "BeginImage: 65535 x 65535 is too large for the reader to keep", 25},
        {"EndPage outside a page", Job(Cat({kPageStart, kPageEnd, kPageEnd})), false, "EndPage outside a page", any},
        {"BeginPage inside a page", Job(Cat({kPageStart, kPageStart, kPageEnd})), false, "BeginPage inside a page",
         any},
        {"drawing outside a page", Job({0x85}), false, "NewPath outside a page", any},
        {"stream ends inside a page", Job(kPageStart), false, "EndSession inside a page", any},
        {"second session", Job({0xC0, 0x00, 0xF8, 0x86, 0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0x41}), false,
         "BeginSession inside a session", any},
        {"image never filled", OnePageJob(Cat({Bytes(kImage.begin(), kImage.begin() + 34), {0xB2}})), false,
         "EndImage: row 0 of the image was never sent", any},
        {"bad RLE", OnePageJob(Cat({Bytes(kImage.begin(), kImage.begin() + 49), {0xFB, 0x02, 0x03, 0x01, 0xB2}})),
         false, "ReadImage: RLE literal run of 4 bytes is truncated", any},
        {"job without final UEL", Cat({kUel, Text("@PJL EOJ\r\n")}), false, "job does not end with the universal exit",
         any},
        {"PJL without CR", Cat({kUel, Text("@PJL EOJ\n"), kUel}), false, "PJL line ends with LF instead of CR LF", 9},
        {"job cut before its EOJ", [] {
             const Bytes whole = NamedJob(OnePageJob(kImage));
             // The cut removes the final UEL and the 10 bytes of "@PJL EOJ\r\n", which leaves the
             // job without its EOJ.
             return Bytes(whole.begin(), whole.end() - static_cast<long>(10 + kUel.size()));
         }(),
         false, "job ends without its @PJL EOJ", any},
        {"job going on after its EOJ", Cat({NamedJob(OnePageJob(kImage)), Text("@PJL COMMENT more\r\n"), kUel}), false,
         "job goes on after its @PJL EOJ", any},
        {"PJL without line end", Cat({kUel, Text("@PJL EOJ")}), false, "PJL line without its line end", 9},
        {"garbage in frame", Cat({kUel, Text("hello")}), false, "unexpected byte 0x68 outside the PCL XL stream", 9},
        // Past ASCII only inside a quoted string; a control byte nowhere.
        {"8-bit PJL outside a string", Cat({kUel, Text("@PJL SET JOBOWNER=hv\xFC\r\n"), kUel}), false,
         "PJL line holds the control or non-ASCII byte 0xFC", 9},
        {"control byte in a PJL string", Cat({kUel, Text("@PJL JOB NAME=\"a\x01\"\r\n"), kUel}), false,
         "PJL string holds the control byte 0x01", 9},
        // A string runs to its closing quote: without it, nothing past ASCII.
        {"unclosed PJL string", Cat({kUel, Text("@PJL JOB NAME=\"unclosed \xFC\r\n"), kUel}), false,
         "PJL string without its closing quote", 9},
        {"unclosed PJL string with a tab", Cat({kUel, Text("@PJL JOB NAME=\"a\tb\r\n"), kUel}), false,
         "PJL string without its closing quote", 9},
        // A real32 length far past any: the nearest end of the range, read
        // without undefined behaviour.
        {"real32 data length", {0xC5, 0xCA, 0xF2, 0x49, 0x71, 0xF8, 0xA7, 0x50, 0xFB, 0x01, 0x00}, true,
         "FontHeaderLength says 9223372036854775807", any},
        {"negative real32 point count",
         {0xC5, 0xCA, 0xF2, 0x49, 0xF1, 0xF8, 0x4D, 0xC0, 0x00, 0xF8, 0x50, 0x9B, 0xFB, 0x01, 0x00}, true,
         "NumberOfPoints says -9223372036854775808", any},
        {"ASCII binding", Cat({kUel, Text("@PJL ENTER LANGUAGE=PCLXL\r\n' HP-PCL XL;2;0;\n")}), false,
         "ASCII stream binding is not supported", 36},
        {"no stream header", Cat({kUel, Text("@PJL ENTER LANGUAGE=PCLXL\r\nX")}), false, "bad stream header binding 0x58",
         36},
        {"empty", {}, false, "empty job", 0},
        {"attribute list past its bound", longList, true, "attribute list of more than 255 attributes", 255 * 4},
    };
    for (const auto& c : cases) {
        pxl::Options options;
        // Framed cases go through the full job reader; fragment cases skip the frame.
        options.fragment = c.fragment;
        pxl::Job job = pxl::Decode(c.bytes, options);
        size_t offset = 0;
        EXPECT_TRUE(HasError(job, c.message, &offset))
            << c.name << ": expected \"" << c.message << "\", got:\n" << job.ErrorText();
        if (c.offset != any) {
            EXPECT_EQ(offset, c.offset) << c.name;
        }
        // Each error must also appear in the listing as an "ERROR at " line.
        EXPECT_NE(pxl::Listing(job).find("ERROR at "), std::string::npos) << c.name;
    }
}

// Read as a stream, a job lists line for line as read whole, with the
// errors past the bound counted; while it is read, no more than the item
// handed over is kept.
TEST(PclxlDecoder, ReadAsAStreamListsTheSameAndKeepsOneItem)
{
    // An image, then three errors (values without attribute ids).
    const Bytes bytes = NamedJob(OnePageJob(Cat({kImage, {0xC0, 0x01, 0xC0, 0x02, 0xC0, 0x03, 0x85}})));
    // The image is read whole, and each of the three lone values is an error.
    const pxl::Job whole = pxl::Decode(bytes);
    ASSERT_EQ(whole.errors.size(), 3u) << whole.ErrorText();
    ASSERT_EQ(whole.rasters.size(), 1u);
    const std::string listing = pxl::Listing(whole);
    // All error lines come after the items, so the text up to the first one is the listing of the
    // items alone.
    const std::string items = listing.substr(0, listing.find("ERROR at "));
    // A bound of 0 keeps every error, so all three are kept; 1 keeps one and counts two more; 3
    // keeps all three.
    for (size_t bound : {size_t{0}, size_t{1}, size_t{3}}) {
        SCOPED_TRACE("errors kept: " + std::to_string(bound));
        pxl::Options options;
        options.maxErrors = bound;
        std::string streamed;
        size_t most = 0;
        const pxl::Job job = pxl::DecodeStream(bytes.data(), bytes.size(), options,
                                               [&](const pxl::Job& now, const pxl::Item& item) {
                                                   // most tracks the largest number of operators or PJL
                                                   // lines the job held at any callback. Expecting 1
                                                   // shows that only the item just handed over is kept.
                                                   most = std::max({most, now.ops.size(), now.pjl.size()});
                                                   streamed += pxl::FormatItem(now, item) + '\n';
                                               });
        EXPECT_EQ(most, 1u);
        EXPECT_EQ(streamed, items);
        EXPECT_FALSE(job.Ok());
        // After streaming, neither operators, items nor rasters are left in the job.
        EXPECT_TRUE(job.ops.empty() && job.items.empty() && job.rasters.empty());
        const size_t kept = bound ? bound : 3;
        EXPECT_EQ(job.errors.size(), kept);
        // Errors past the bound are counted in moreErrors instead of being kept.
        EXPECT_EQ(job.moreErrors, 3 - kept);
        const std::string errors = pxl::ErrorLines(job);
        EXPECT_EQ(errors.find("ERROR at "), 0u) << errors;
        if (kept < 3) {
            // When errors were dropped, the error text ends with a count of the ones not kept.
            EXPECT_NE(errors.find("\n... and " + std::to_string(3 - kept) + " more errors\n"), std::string::npos)
                << errors;
        } else {
            // With all three kept, the error lines equal the tail of the whole-job listing.
            EXPECT_EQ(errors, listing.substr(items.size()));
        }
    }
}

// A job of two PCL XL streams, each entered from PJL with a header of its
// own: the listing, read whole or as a stream, shows each stream's header.
TEST(PclxlDecoder, ATwoStreamJobListsEachStreamsOwnHeader)
{
    // The first header is taken with an explicit length of 31 to keep its zero byte; the second
    // has none. Each is entered by its own @PJL ENTER, and the job ends with a single EOJ.
    const Bytes bytes = Cat({kUel, Text("@PJL ENTER LANGUAGE=PCLXL\r\n"),
                             Text(std::string_view(") HP-PCL XL;3;0;Comment first\0\n", 31)), kSessionStart,
                             kSessionEnd, kUel, Text("@PJL ENTER LANGUAGE=PCLXL\r\n"),
                             Text(") HP-PCL XL;2;1;Comment second\n"), kSessionStart, kSessionEnd, kUel,
                             Text("@PJL EOJ\r\n"), kUel});
    const pxl::Job whole = pxl::Decode(bytes);
    ASSERT_TRUE(whole.Ok()) << whole.ErrorText();
    std::string streamed;
    // Default options; the streamed listing is built one formatted item per line.
    pxl::DecodeStream(bytes.data(), bytes.size(), {}, [&](const pxl::Job& now, const pxl::Item& item) {
        streamed += pxl::FormatItem(now, item) + '\n';
    });
    // Both listings must show both headers, the first before the second.
    for (const std::string& listing : {pxl::Listing(whole), streamed}) {
        const size_t first = listing.find("Stream \") HP-PCL XL;3;0;Comment first\\x00\"\n");
        const size_t second = listing.find("Stream \") HP-PCL XL;2;1;Comment second\"\n");
        EXPECT_NE(first, std::string::npos) << listing;
        EXPECT_NE(second, std::string::npos) << listing;
        EXPECT_LT(first, second) << listing;
    }
}

// A PJL string holds any character of the printer's symbol set and tabs.
TEST(PclxlDecoder, APjlStringMayHoldTabsAndBytesPastAscii)
{
    // A tab and bytes past ASCII, all inside the quotes of the JOB name.
    const std::string name = "Gr\xFC\xDF" "e\t\xE5\x86\x99";
    const Bytes bytes = Job(kPageStart);
    pxl::Job job = pxl::Decode(Cat({kUel, Text("@PJL JOB NAME=\"" + name + "\"\r\n"),
                                    Bytes(bytes.begin() + static_cast<long>(kUel.size()), bytes.end())}));
    // No error that mentions PJL at all may be raised.
    EXPECT_FALSE(HasError(job, "PJL")) << job.ErrorText();
    ASSERT_FALSE(job.pjl.empty());
    // The PJL line is kept as read, with its quotes and raw bytes, without CR LF.
    EXPECT_EQ(job.pjl[0], "@PJL JOB NAME=\"" + name + "\"");
}

// A job that opened with @PJL JOB is whole only with its last byte: every
// shorter part of it is refused.
TEST(PclxlDecoder, SurvivesEveryTruncationAndCorruptionOfAJob)
{
    const Bytes bytes = NamedJob(OnePageJob(kImage));
    ASSERT_TRUE(pxl::Decode(bytes).Ok()) << pxl::Decode(bytes).ErrorText();
    // Each proper prefix, including the empty one, must be refused.
    for (size_t n = 0; n < bytes.size(); ++n) {
        pxl::Job job = pxl::Decode(bytes.data(), n);
        EXPECT_FALSE(job.Ok()) << "prefix of " << n << " bytes accepted";
    }
    // A fixed seed, so the same corruptions are tried on every run.
    std::mt19937 random(6);
    for (int round = 0; round < 2000; ++round) {
        Bytes copy = bytes;
        // Three random bytes are overwritten; two can hit the same position.
        for (int k = 0; k < 3; ++k) copy[random() % copy.size()] = static_cast<uint8_t>(random());
        // No result is checked: Decode and Listing need only return on any corrupted input.
        pxl::Job job = pxl::Decode(copy);
        (void)pxl::Listing(job);
    }
}

TEST(PclxlDecoder, DecompressesRleAndDeltaRows)
{
    std::vector<uint8_t> seed;
    std::vector<Bytes> rows;
    // 129 equal bytes, then A B C C C: a run of 128, a literal of 1, literal A B, run C x 3.
    Bytes rle = {0x81, 0x07, 0x00, 0x07, 0x01, 0x0A, 0x0B, 0xFE, 0x0C, 0x80};
    // The first argument selects the method, 1 here and 3 for the delta rows below. 134 is the row
    // length, 129 + 5 bytes, and 1 is the row count. An empty string means success.
    ASSERT_EQ(pxl::DecompressBlock(1, rle, 134, 1, seed, rows), "");
    Bytes want = Cat({Bytes(129, 0x07), {0x0A, 0x0B, 0x0C, 0x0C, 0x0C}});
    EXPECT_EQ(rows[0], want);
    // A row one byte longer than the data fills is refused.
    EXPECT_NE(pxl::DecompressBlock(1, rle, 135, 1, seed, rows), "");

    // Delta rows against a zero seed: a byte at offset 40, the same row again,
    // then a change at offset 286 (offset bytes 255, 0).
    seed.clear();
    Bytes delta = {0x03, 0x00, 0x1F, 0x09, 0x55, 0x00, 0x00, 0x04, 0x00, 0x1F, 0xFF, 0x00, 0x66};
    // Rows of 300 bytes, three of them.
    ASSERT_EQ(pxl::DecompressBlock(3, delta, 300, 3, seed, rows), "");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][40], 0x55);
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(rows[2][286], 0x66);
    EXPECT_EQ(rows[2][40], 0x55);
    // The seed is left equal to the last row, so a following block would take its deltas from it.
    EXPECT_EQ(seed, rows[2]);

    Bytes beyond = {0x03, 0x00, 0x1F, 0x09, 0x55};
    // With 40-byte rows, the byte at offset 40 lies past the row end.
    EXPECT_NE(pxl::DecompressBlock(3, beyond, 40, 1, seed, rows).find("beyond the row end"), std::string::npos);
    // Method 0 with 3 bytes for a 4-byte row returns an error.
    EXPECT_NE(pxl::DecompressBlock(0, {1, 2, 3}, 4, 1, seed, rows), "");
}

}  // namespace
