// PCL XL stream encoder.
#include "pcl6/gdi/pclxl.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tonermod.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/gdi/util.h"

namespace {

// A run of points goes out in operators of at most this many points, so that
// NumberOfPoints and the data length always fit their fields.
constexpr DWORD kMaxRunPoints = 16383;
// Segments of a relative polyline kept on the stack; longer ones allocate.
constexpr DWORD kStackSegments = 1500;

// Bytes of one writer, built on the stack, low byte first.
class PxBlock {
public:
    // A byte past the 64 of b_ is dropped instead of written out of bounds, so a block must be
    // built within 64 bytes.
    PxBlock& U8(BYTE v)
    {
        if (n_ < sizeof b_) b_[n_++] = v;
        return *this;
    }
    // Low byte first: U16(0x1234) appends 34 12, and bits above 16 are dropped. U32 is two U16
    // calls, low half first.
    PxBlock& U16(DWORD v) { return U8(static_cast<BYTE>(v)).U8(static_cast<BYTE>(v >> 8)); }
    PxBlock& U32(DWORD v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // The float's bit pattern is sent as a 32-bit value, in the same low-byte-first order.
    PxBlock& F32(float v)
    {
        DWORD bits;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    PxBlock& Id(BYTE attributeId) { return U8(PXT_AttrUByte).U8(attributeId); }
    // Attribute with a value of the given tag.
    PxBlock& Ubyte(BYTE v, BYTE id) { return U8(PXT_UByte).U8(v).Id(id); }
    PxBlock& Uint16(DWORD v, BYTE id) { return U8(PXT_UInt16).U16(v).Id(id); }
    // A negative value goes as its two's-complement low 16 bits, so -2 is sent as FE FF.
    PxBlock& Sint16(LONG v, BYTE id) { return U8(PXT_SInt16).U16(static_cast<DWORD>(v)).Id(id); }
    PxBlock& Uint16XY(DWORD x, DWORD y, BYTE id) { return U8(PXT_UInt16XY).U16(x).U16(y).Id(id); }
    PxBlock& Sint16XY(LONG x, LONG y, BYTE id)
    {
        return U8(PXT_SInt16XY).U16(static_cast<DWORD>(x)).U16(static_cast<DWORD>(y)).Id(id);
    }
    // Lengths under 256 take the 2-byte form (200 gives the tag, then C8). Other lengths take the
    // tag and 4 bytes (300 gives the tag, then 2C 01 00 00).
    PxBlock& DataLength(DWORD length)
    {
        if (length < 256) return U8(PXT_DataLengthByte).U8(static_cast<BYTE>(length));
        return U8(PXT_DataLength).U32(length);
    }
    BOOL Send(PDEV* pdev) const { return Spool_Write(pdev, b_, n_); }
    DWORD Size() const { return n_; }
    const BYTE* Data() const { return b_; }

private:
    BYTE b_[64];
    DWORD n_ = 0;
};

// NumberOfPoints, PointType and the operator with the length of its points.
void WritePointsHeader(PDEV* pdev, DWORD count, BYTE pointType, BYTE op, DWORD dataLength)
{
    // The count goes as uint16 and the data length as passed. Callers keep runs within
    // kMaxRunPoints, so both fit.
    PxBlock b;
    b.Uint16(count, PXA_NumberOfPoints).Ubyte(pointType, PXA_PointType).U8(op).DataLength(dataLength);
    b.Send(pdev);
}

// The text-extraction log's form of a character written as text data.
void LogCharCode(PDEV* pdev, WORD code, DWORD flags)
{
    BYTE text[2];
    DWORD length = 0;
    BYTE high = static_cast<BYTE>(code >> 8), low = static_cast<BYTE>(code);
    // A two-byte code logs its high byte only when that byte is nonzero, then its low byte. A
    // one-byte code logs one character: 0x91 as an apostrophe, 0x93 and 0x94 as a double quote,
    // 0x96 as '-', and any other byte from 0x80 up as 'X'.
    if (flags & PXCC_WORD) {
        if (high != 0) text[length++] = high;
        text[length++] = low;
    } else if (low == 0x91) {
        text[length++] = '\'';
    } else if (low == 0x93 || low == 0x94) {
        text[length++] = '"';
    } else if (low == 0x96) {
        text[length++] = '-';
    } else {
        text[length++] = low >= 0x80 ? 'X' : low;
    }
    Pclxl_LogText(pdev, text, length);
}

}  // namespace

// The PJL universal exit sequence, which opens the PJL header and closes the session.
const BYTE g_PclxlUel[9] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};
const BYTE g_PclxlQuote[1] = {'"'};
const BYTE g_PclxlPattern1Bit32[25] = {0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x00, 0xF8, 0x62, 0xC1, 0x08, 0x00, 0xF8, 0x6C,
                                       0xC1, 0x08, 0x00, 0xF8, 0x6B, 0xD1, 0x20, 0x00, 0x20, 0x00, 0xF8, 0x67};
const BYTE g_PclxlPattern1Bit64[25] = {0xC0, 0x01, 0xF8, 0x64, 0xC0, 0x00, 0xF8, 0x62, 0xC1, 0x08, 0x00, 0xF8, 0x6C,
                                       0xC1, 0x08, 0x00, 0xF8, 0x6B, 0xD1, 0x40, 0x00, 0x40, 0x00, 0xF8, 0x67};
const BYTE g_PclxlPattern8Bit32[25] = {0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0x08, 0x00, 0xF8, 0x6C,
                                       0xC1, 0x08, 0x00, 0xF8, 0x6B, 0xD1, 0x20, 0x00, 0x20, 0x00, 0xF8, 0x67};
const BYTE g_PclxlPatternRows[15] = {0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x08, 0x00,
                                     0xF8, 0x63, 0xC0, 0x00, 0xF8, 0x65, 0xB4};
const BYTE g_PclxlPatternRows32[17] = {0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0x08, 0x00, 0xF8,
                                       0x63, 0xC0, 0x00, 0xF8, 0x65, 0xB4, 0xFB, 0x20};
const BYTE g_PclxlLength192[2] = {0xFB, 0xC0};
const BYTE g_PclxlClipReplace[5] = {0xC0, 0x00, 0xF8, 0x53, 0x62};

// A single operator byte; the result is that of the spool write.
BOOL Pclxl_WriteOp(PDEV* pdev, BYTE op)
{
    return Spool_Write(pdev, &op, 1);
}

// The selector picks the value tag and width, and the value is cut to that width: 300 sent as
// PXS_UBYTE arrives as 44.
void Pclxl_WriteAttr(PDEV* pdev, LONG value, BYTE attributeId, int selector)
{
    DWORD v = static_cast<DWORD>(value);
    PxBlock b;
    switch (selector) {
    case PXS_UBYTE: b.U8(PXT_UByte).U8(static_cast<BYTE>(v)); break;
    case PXS_UINT16: b.U8(PXT_UInt16).U16(v); break;
    case PXS_UINT32: b.U8(PXT_UInt32).U32(v); break;
    case PXS_SINT16: b.U8(PXT_SInt16).U16(v); break;
    case PXS_SINT32: b.U8(PXT_SInt32).U32(v); break;
    // An unknown selector is reported and the value is sent as sint16, so the attribute still
    // reaches the stream.
    default:
        Gx_ReportError(pdev, "pclxl", 441);
        b.U8(PXT_SInt16).U16(v);
        break;
    }
    b.Id(attributeId).Send(pdev);
}

// Works like Pclxl_WriteAttr, with both coordinates cut to the chosen width.
void Pclxl_WriteAttrXY(PDEV* pdev, LONG x, LONG y, BYTE attributeId, int selector)
{
    DWORD vx = static_cast<DWORD>(x), vy = static_cast<DWORD>(y);
    PxBlock b;
    switch (selector) {
    case PXS_UBYTE_XY: b.U8(PXT_UByteXY).U8(static_cast<BYTE>(vx)).U8(static_cast<BYTE>(vy)); break;
    case PXS_UINT16_XY: b.U8(PXT_UInt16XY).U16(vx).U16(vy); break;
    case PXS_UINT32_XY: b.U8(PXT_UInt32XY).U32(vx).U32(vy); break;
    case PXS_SINT16_XY: b.U8(PXT_SInt16XY).U16(vx).U16(vy); break;
    case PXS_SINT32_XY: b.U8(PXT_SInt32XY).U32(vx).U32(vy); break;
    default:
        Gx_ReportError(pdev, "pclxl", 399);
        b.U8(PXT_SInt16XY).U16(vx).U16(vy);
        break;
    }
    b.Id(attributeId).Send(pdev);
}

void Pclxl_WriteReal32(PDEV* pdev, FLOAT value, BYTE attributeId)
{
    PxBlock().U8(PXT_Real32).F32(value).Id(attributeId).Send(pdev);
}

void Pclxl_WriteReal32XY(PDEV* pdev, FLOAT x, FLOAT y, BYTE attributeId)
{
    PxBlock().U8(PXT_Real32XY).F32(x).F32(y).Id(attributeId).Send(pdev);
}

void Pclxl_WriteDataLength(PDEV* pdev, DWORD length)
{
    PxBlock().DataLength(length).Send(pdev);
}

BOOL Pclxl_WriteArrayHeader(PDEV* pdev, BYTE arrayTag, DWORD count)
{
    // More than 0xFFFF elements cannot fit the uint16 length, so the count is reported, nothing is
    // written and the result is FALSE.
    if (count > 0xFFFF) {
        Gx_ReportError(pdev, "pclxl", __LINE__);
        return FALSE;
    }
    PxBlock b;
    b.U8(arrayTag);
    // Counts under 256 go as a ubyte length and others as uint16, so 300 goes as the UInt16 tag,
    // then 2C 01.
    if (count < 256) b.U8(PXT_UByte).U8(static_cast<BYTE>(count));
    else b.U8(PXT_UInt16).U16(count);
    b.Send(pdev);
    return TRUE;
}

void Pclxl_NewPath(PDEV* pdev)
{
    Pclxl_WriteOp(pdev, PXO_NewPath);
}

void Pclxl_SetCursor(PDEV* pdev, LONG x, LONG y)
{
    // Coordinates go as sint16, so only their low 16 bits are sent.
    PxBlock().Sint16XY(x, y, PXA_Point).U8(PXO_SetCursor).Send(pdev);
}

void Pclxl_WriteBoundingBox(PDEV* pdev, const RECTL* box)
{
    PxBlock b;
    b.U8(PXT_SInt16Box);
    b.U16(static_cast<DWORD>(box->left)).U16(static_cast<DWORD>(box->top));
    b.U16(static_cast<DWORD>(box->right)).U16(static_cast<DWORD>(box->bottom));
    b.Id(PXA_BoundingBox).Send(pdev);
}

// The rectangle is drawn on a fresh path, and its interior then replaces the current clip.
void Pclxl_SetClipRectangle(PDEV* pdev, const RECTL* box)
{
    Pclxl_NewPath(pdev);
    Pclxl_WriteBoundingBox(pdev, box);
    PxBlock().U8(PXO_RectanglePath).Ubyte(PXE_eInterior, PXA_ClipRegion).U8(PXO_SetClipReplace).Send(pdev);
}

void Pclxl_SetPageOrigin(PDEV* pdev, LONG x, LONG y)
{
    PxBlock().Sint16XY(x, y, PXA_PageOrigin).U8(PXO_SetPageOrigin).Send(pdev);
}

void Pclxl_SetPageRotation(PDEV* pdev, LONG angle)
{
    PxBlock().Sint16(angle, PXA_PageAngle).U8(PXO_SetPageRotation).Send(pdev);
}

// Without useScale the scale is 1 on both axes.
void Pclxl_SetPageScale(PDEV* pdev, BOOL useScale)
{
    float x = 1.0f, y = 1.0f;
    if (useScale) {
        double xFit = 1.0, yFit = 1.0, k = 1.0, ax = 1.0, ay = 1.0, s = 1.0;
        JobCtrl_ComputeShiftScale(pdev, &xFit, &yFit);
        // The smaller fit factor keeps the aspect. xFit 0.9 and yFit 0.95 give m 0.9, so x = k x
        // ax x 0.9 x s, and y is the same with ay.
        double m = xFit < yFit ? xFit : yFit;
        Pclxl_GetScaleTerms(pdev, &k, &ax, &ay, &s);
        x = static_cast<float>(k * ax * m * s);
        y = static_cast<float>(k * ay * m * s);
    }
    PxBlock().U8(PXT_Real32XY).F32(x).F32(y).Id(PXA_PageScale).U8(PXO_SetPageScale).Send(pdev);
}

// COLORREF keeps red in its low byte, so the three elements go red, green, blue. The array length
// 3 is sent as uint16.
void Pclxl_WriteRgbColor(PDEV* pdev, COLORREF colour)
{
    PxBlock b;
    b.U8(PXT_UByteArray).U8(PXT_UInt16).U16(3);
    b.U8(static_cast<BYTE>(colour)).U8(static_cast<BYTE>(colour >> 8)).U8(static_cast<BYTE>(colour >> 16));
    b.Id(PXA_RGBColor).Send(pdev);
}

void Pclxl_WriteColorVendorUnique(PDEV* pdev)
{
    PxBlock b;
    b.U8(PXT_UInt32).U32(0x68702002).Id(PXA_VUExtension).Ubyte(0, PXA_VUAttr1).U8(PXO_VendorUnique);
    b.Send(pdev);
}

void Pclxl_WriteCharCode(PDEV* pdev, WORD code, DWORD flags)
{
    PxBlock b;
    // PXCC_TAG adds the value tag; without it only the raw code goes, as it does inside a text
    // data array.
    if (flags & PXCC_TAG) b.U8((flags & PXCC_WORD) ? PXT_UInt16 : PXT_UByte);
    // A two-byte code is written high byte first, the reverse of U16.
    if (flags & PXCC_WORD) b.U8(static_cast<BYTE>(code >> 8)).U8(static_cast<BYTE>(code));
    else b.U8(static_cast<BYTE>(code));
    // Text data is written without a CharCode attribute id after it.
    if (!(flags & PXCC_TEXT)) b.Id(PXA_CharCode);
    b.Send(pdev);
    // Only text data is logged, and only when PXDBG_TEXT_LOG is set in the debug flags.
    if ((flags & PXCC_TEXT) && (Pclxl_DebugFlags(pdev) & PXDBG_TEXT_LOG)) LogCharCode(pdev, code, flags);
}

// FontName; the name's length, or -1 when the format cannot hold it (nothing
// is written then).
static LONG WriteFontName(PDEV* pdev, LPCSTR name, LONG fontId, DWORD flags)
{
    char prefix[16] = "";
    if (flags & PXFN_PREFIX)
        std::snprintf(prefix, sizeof prefix, (flags & PXFN_BITMAP) ? "%dBM" : "%dTT", static_cast<int>(fontId - 100));
    size_t prefixLength = std::strlen(prefix);
    size_t nameLength = name ? std::strlen(name) : 0;
    size_t length = prefixLength + nameLength;
    // The combined length must fit the uint16 array length. Otherwise nothing at all is written
    // and the result is -1.
    if (length > 0xFFFF) {
        Gx_ReportError(pdev, "pclxl", __LINE__);
        return -1;
    }
    // The array header, the prefix and the name are spooled separately, and the FontName attribute
    // id closes them.
    PxBlock().U8(PXT_UByteArray).U8(PXT_UInt16).U16(static_cast<DWORD>(length)).Send(pdev);
    Spool_Write(pdev, prefix, static_cast<DWORD>(prefixLength));
    Spool_Write(pdev, name, static_cast<DWORD>(nameLength));
    PxBlock().Id(PXA_FontName).Send(pdev);
    return static_cast<LONG>(length);
}

DWORD Pclxl_WriteFontName(PDEV* pdev, LPCSTR name, LONG fontId, DWORD flags)
{
    LONG length = WriteFontName(pdev, name, fontId, flags);
    // A name that is too long reports length 0.
    return length < 0 ? 0 : static_cast<DWORD>(length);
}

void Pclxl_RemoveFont(PDEV* pdev, LPCSTR name, LONG fontId, DWORD flags)
{
    // RemoveFont is written only when its FontName went out.
    if (WriteFontName(pdev, name, fontId, flags) >= 0) Pclxl_WriteOp(pdev, PXO_RemoveFont);
}

void Pclxl_BeginImage(PDEV* pdev, BYTE colorMapping, BYTE colorDepth, LONG x, LONG y, WORD destWidth,
                      WORD destHeight, WORD sourceWidth, WORD sourceHeight)
{
    // The cursor sets where the image's top-left corner lands.
    Pclxl_SetCursor(pdev, x, y);
    PxBlock b;
    b.Ubyte(colorMapping, PXA_ColorMapping).Ubyte(colorDepth, PXA_ColorDepth);
    b.Uint16(sourceWidth, PXA_SourceWidth).Uint16(sourceHeight, PXA_SourceHeight);
    b.Uint16XY(destWidth, destHeight, PXA_DestinationSize).U8(PXO_BeginImage);
    b.Send(pdev);
}

void Pclxl_ReadImage(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compressMode, DWORD byteCount)
{
    PxBlock b;
    b.Uint16(startLine, PXA_StartLine).Uint16(blockHeight, PXA_BlockHeight).Ubyte(compressMode, PXA_CompressMode);
    // The data length is always the 4-byte form; the caller writes the image bytes after it.
    b.U8(PXO_ReadImage).U8(PXT_DataLength).U32(byteCount);
    b.Send(pdev);
}

void Pclxl_BeginRastPattern(PDEV* pdev, BYTE colorMapping, BYTE colorDepth, WORD sourceWidth, WORD sourceHeight,
                            WORD destWidth, WORD destHeight, SHORT patternId, BYTE persistence)
{
    PxBlock b;
    b.Ubyte(colorMapping, PXA_ColorMapping).Ubyte(colorDepth, PXA_ColorDepth);
    b.Uint16(sourceWidth, PXA_SourceWidth).Uint16(sourceHeight, PXA_SourceHeight);
    b.Uint16XY(destWidth, destHeight, PXA_DestinationSize).Sint16(patternId, PXA_PatternDefineID);
    b.Ubyte(persistence, PXA_PatternPersistence).U8(PXO_BeginRastPattern);
    b.Send(pdev);
}

void Pclxl_ReadRastPattern(PDEV* pdev, WORD blockHeight)
{
    PxBlock b;
    b.Uint16(0, PXA_StartLine).Uint16(blockHeight, PXA_BlockHeight).Ubyte(PXE_eNoCompression, PXA_CompressMode);
    b.U8(PXO_ReadRastPattern).Send(pdev);
}

void Pclxl_WriteLinePath(PDEV* pdev, const POINTL* points, DWORD count, BYTE op)
{
    // Runs hold at most 16383 points, so 40000 points become operators of 16383, 16383 and 7234
    // points, with 4 bytes of data per point.
    while (count > 0) {
        DWORD run = count < kMaxRunPoints ? count : kMaxRunPoints;
        WritePointsHeader(pdev, run, PXE_eSInt16, op, run * 4);
        // Points are packed 64 at a time into 256 bytes and spooled whenever the buffer fills or
        // the run ends.
        BYTE chunk[256];
        DWORD used = 0;
        for (DWORD i = 0; i < run; ++i) {
            // Each coordinate goes as its low 16 bits, low byte first.
            chunk[used++] = static_cast<BYTE>(points[i].x);
            chunk[used++] = static_cast<BYTE>(points[i].x >> 8);
            chunk[used++] = static_cast<BYTE>(points[i].y);
            chunk[used++] = static_cast<BYTE>(points[i].y >> 8);
            if (used == sizeof chunk || i + 1 == run) {
                Spool_Write(pdev, chunk, used);
                used = 0;
            }
        }
        points += run;
        count -= run;
    }
}

void Pclxl_WriteRelLinePath(PDEV* pdev, DWORD count, const POINTL* points)
{
    // No points, or a null array, writes nothing, not even the cursor.
    if (count == 0 || !points) return;
    // The first point only moves the cursor; the n = count - 1 segments after it form the path.
    Pclxl_SetCursor(pdev, points[0].x, points[0].y);
    DWORD n = count - 1;

    signed char local[kStackSegments * 2];
    signed char* pairs = local;
    void* allocated = nullptr;
    // Beyond 1500 segments the pairs buffer is allocated. A failed allocation is reported and
    // nothing more is written.
    if (n > kStackSegments) {
        allocated = Util_Alloc(static_cast<size_t>(n) * 4);
        if (!allocated) {
            Gx_ReportError(pdev, "pclxl", 1722);
            return;
        }
        pairs = static_cast<signed char*>(allocated);
    }

    DWORD j = 0, used = 0;
    // Deltas are gathered while each fits a signed byte. A zero delta is dropped, and the first
    // delta outside -128..127 stops the scan at segment j.
    for (; j < n; ++j) {
        LONG dx = points[j + 1].x - points[j].x;
        LONG dy = points[j + 1].y - points[j].y;
        if (dx < -128 || dx > 127 || dy < -128 || dy > 127) break;
        if (dx == 0 && dy == 0) continue;
        pairs[2 * used] = static_cast<signed char>(dx);
        pairs[2 * used + 1] = static_cast<signed char>(dy);
        ++used;
    }
    // The relative run is used when every segment fitted or more than four did; otherwise j
    // returns to 0 and the whole path goes absolute. For example, (0,0), (10,0), (10,200) stops at
    // j = 1, so both later points go in a LinePath.
    if (j == n || j > 4) {
        // All deltas were zero, so one (0,0) pair is sent and the operator still has a point.
        if (used == 0) {
            pairs[0] = pairs[1] = 0;
            used = 1;
        }
        for (DWORD done = 0; done < used;) {
            DWORD run = used - done < kMaxRunPoints ? used - done : kMaxRunPoints;
            WritePointsHeader(pdev, run, PXE_eSByte, PXO_LineRelPath, run * 2);
            Spool_Write(pdev, pairs + 2 * done, run * 2);
            done += run;
        }
        // Removing the segments of the relative run leaves n for the absolute rest. That rest
        // starts at points[j + 1], the end point of the delta that did not fit.
        n -= j;
    } else {
        j = 0;
    }
    if (n != 0) Pclxl_WriteLinePath(pdev, points + j + 1, n, PXO_LinePath);
    if (allocated) Util_Free(allocated);
}

// ---- Device state --------------------------------------------------------

DWORD Pclxl_DebugFlags(PDEV* pdev)
{
    return pdev->job.rmJob.dmPrivate.dwDebugFlags;
}

// The text log; the encoder's tests put their own in place to watch it.
__attribute__((weak)) void Pclxl_LogText(PDEV* pdev, const BYTE* bytes, DWORD length)
{
    Tx_LogWrite(pdev, pdev->job.tx.hTextLog, bytes, length);
}

// ---- Job frame: PJL header and trailer, session, data source, pages --------

namespace {

const char kCrLf[] = "\r\n";
// Characters of the document name that go into the job name.
constexpr int kJobNameChars = 64;
// The print processor that takes the session block at once.
const char kDirectSessionProcessor[] = "lqm7r2cpps";
const char kStreamHeader[] = ") HP-PCL XL;3;0;Comment Morvath Ilmen Imaging Works Ltd";

struct PaperName {
    SHORT code;
    const char* name;
};
// Paper codes and their MediaSize / PJL PAPER names; the first match wins.
const PaperName kPaperNames[] = {
    {1, "LETTER"},      {5, "LEGAL"},       {14, "FOLIO"},      {7, "EXEC"},        {9, "A4"},
    {13, "JIS B5"},     {11, "A5"},         {27, "DL"},         {28, "C5"},         {20, "COM10"},
    {37, "MONARCH"},    {43, "JPOST"},      {70, "A6"},         {34, "B5"},         {31, "C6"},
    {6, "STATEMENT"},   {250, "BIG16K"},    {252, "BIG32K"},    {245, "16K"},       {246, "32K"},
    {242, "ZL"},        {144, "YOUGATA3"},  {146, "YOUGATA6"},  {150, "NAGAGATA3"}, {149, "KAGUGATA3"},
    {243, "OFICIO"},    {241, "B6"},        {276, "YOUGATA4"},  {277, "JPOSTCARD"}, {278, "YOUNAGA3"},
    {279, "NAGAGATA3"}, {280, "YOUGATA2"},  {240, "LONG"},      {82, "JPOSTD"},     {145, "YOUGATA4"},
    {147, "YOUNAGA3"},  {148, "NAGAGATA4"},
};

// The table is indexed by the media type setting; Pclxl_MediaTypeName checks the range.
const char* const kMediaTypeNames[] = {"PLAIN", "TOUGH", "ENVELOPE", "CARDSTOCK", "LABELS", "TRANSPARENCY", "TISSUE"};

// PCL XL MediaSource of the settings' source index.
BYTE MediaSourceOf(int index) {
    // Indexes 0 to 4 map through the table; any other index gives 0.
    static const BYTE kSources[] = {1, 3, 4, 8, 9};
    return (index >= 0 && index < 5) ? kSources[index] : 0;
}

// Any nonzero bResolutionIndex counts as 1, giving 600 or 1200 units per inch in Pclxl_StartJob.
int ResolutionIndex(const PDEV* pdev) { return pdev->job.rmJob.dmPrivate.bResolutionIndex ? 1 : 0; }

// The size name of a paper code, "A5L" for A5 fed landscape.
const char* SizeNameFor(const PDEV* pdev, int code) {
    const char* name = Pclxl_MediaSizeName(code);
    const RENDERPRIVDEVMODE& p = pdev->job.rmJob.dmPrivate;
    // Both A5 long-edge flags must be 1; otherwise A5 keeps its name.
    if (std::strcmp(name, "A5") == 0 && p.bA5LongEdge == 1 && p.bA5LongEdge2 == 1) return "A5L";
    return name;
}

// A ubyte_array attribute holding a name.
void WriteNameAttr(PDEV* pdev, const char* name, BYTE attributeId, DWORD* head) {
    // *head grows by the bytes this attribute adds to the page head: the array header, the name
    // and the attribute id.
    DWORD length = static_cast<DWORD>(std::strlen(name));
    PxBlock b;
    b.U8(PXT_UByteArray).U8(PXT_UInt16).U16(length);
    b.Send(pdev);
    Spool_Write(pdev, name, length);
    PxBlock tail;
    tail.Id(attributeId).Send(pdev);
    *head += b.Size() + length + tail.Size();
}

bool DuplexJob(const PDEV* pdev) { return Pclxl_IsDuplexJob(pdev) != 0; }

// The master settings bind two-sided sheets on the short edge.
bool MasterShortEdge(const PDEV* pdev) { return pdev->rmMaster.dmPublic.dmDuplex == RDM_DUPLEX_SHORT_EDGE; }

// The job binds on the short edge: the PJL BINDING, and the binding of a
// two-sided job's sheets.
bool ShortEdgeBinding(const PDEV* pdev) {
    const int style = pdev->job.rmJob.dmPrivate.bDocumentStyle;
    // The binding is short edge when the document style says so, or when the master devmode does
    // and the style is not two-pass.
    return RdmStyle_ShortEdge(style) || (MasterShortEdge(pdev) && !RdmStyle_TwoPass(style));
}

// DuplexPageMode and DuplexPageSide eFrontMediaSide: the job's binding on a
// sheet lying as the side's orientation says, and a new sheet.  Horizontal
// binding (0) for short-edge duplex of a portrait sheet.
void AddSheetStart(const PDEV* pdev, bool landscape, PxBlock& b) {
    // 1 binds on the long edge and 0 on the short edge. A landscape side swaps them, so short-edge
    // binding on a landscape sheet gives 1.
    BYTE mode = ShortEdgeBinding(pdev) ? 0 : 1;
    if (landscape) mode = static_cast<BYTE>(1 - mode);
    b.Ubyte(mode, PXA_DuplexPageMode).Ubyte(PXE_eFrontMediaSide, PXA_DuplexPageSide);
}

// The print processor of the job's queue, in the ANSI code page.
void PrintProcessorName(PDEV* pdev, char* out, int capacity) {
    out[0] = 0;
    // The job handle is preferred. With neither handle the name stays empty.
    HANDLE printer = pdev->hJob ? pdev->hJob : pdev->hPrinter;
    if (!printer) return;
    DWORD needed = 0;
    // The first call only learns the buffer size. A size smaller than PRINTER_INFO_2W leaves the
    // name empty.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return;
    BYTE* buffer = static_cast<BYTE*>(Util_Alloc(needed));
    if (!buffer) return;
    if (GetPrinterW(printer, 2, buffer, needed, &needed)) {
        LPCWSTR name = reinterpret_cast<PRINTER_INFO_2W*>(buffer)->pPrintProcessor;
        // A failed conversion leaves an empty name. The last byte is forced to 0, so a cut-off
        // name still ends inside out.
        if (name && WideCharToMultiByte(CP_ACP, 0, name, -1, out, capacity, nullptr, nullptr) == 0) out[0] = 0;
        out[capacity - 1] = 0;
    }
    Util_Free(buffer);
}

}  // namespace

LPCSTR Pclxl_MediaSizeName(int paperCode) {
    for (const PaperName& row : kPaperNames)
        if (row.code == paperCode) return row.name;
    // A code not in the table gives "CUSTOM".
    return "CUSTOM";
}

LPCSTR Pclxl_MediaTypeName(int mediaType) {
    // An out-of-range type gives null, and the callers then write no media type.
    if (mediaType < 0 || mediaType >= static_cast<int>(sizeof kMediaTypeNames / sizeof kMediaTypeNames[0]))
        return nullptr;
    return kMediaTypeNames[mediaType];
}

void Pclxl_PjlText(LPCWSTR text, int maxChars, LPSTR out, int capacity) {
    if (!out || capacity <= 0) return;
    out[0] = 0;
    // No text, or no room for any character, gives an empty string.
    if (!text || maxChars <= 0) return;
    // n counts UTF-16 units up to maxChars, stopping at the terminator.
    int n = 0;
    while (n < maxChars && text[n]) ++n;
    // A quote would end the value, a line end would start a new command; a
    // character past ASCII would show as whatever the printer's symbol set
    // puts there (and a PJL line outside a quoted string holds none): the
    // text is printable ASCII, which every ANSI code page keeps as it is,
    // and one '?' stands for each character outside it.  The text is taken
    // character by character, not byte by byte of its ANSI form: a
    // double-byte code page's trail byte may look like an ASCII letter, and
    // a best-fit conversion may turn a character into one ('A' for U+0100).
    int written = 0;
    // The loop stops one byte short of capacity to leave room for the terminator. Each character
    // adds exactly one byte, so 64 characters need at most 65 bytes.
    for (int i = 0; i < n && written < capacity - 1; ++i) {
        const char16_t c = text[i];
        char b;
        // For example, a quote becomes an apostrophe, a tab becomes a space, and an accented
        // letter becomes '?'.
        if (c == u'"') b = '\'';
        else if (c < 0x20 || c == 0x7F) b = ' ';
        else if (c < 0x7F) b = static_cast<char>(c);
        else b = '?';
        // The two units of a character past the basic plane are one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        out[written++] = b;
    }
    out[written] = 0;
}

int Pclxl_StartJob(PDEV* pdev) {
    // Once the session is marked started, later calls return 1 and write nothing.
    if (pdev->dwJobFlags & JF_SESSION_STARTED) return 1;
    Pclxl_WritePjlHeader(pdev);
    // This returns BeginSession's result, which is 1 unless the direct write-through path returns
    // otherwise.
    int result = Pclxl_BeginSession(pdev, static_cast<WORD>(600 * (1 + ResolutionIndex(pdev))));
    PxBlock b;
    // The data is declared binary, low byte first, which matches PxBlock's byte order.
    b.Ubyte(PXE_eDefaultDataSource, PXA_SourceType).Ubyte(PXE_eBinaryLowByteFirst, PXA_DataOrg).U8(PXO_OpenDataSource);
    b.Send(pdev);
    Gx_SetColorMode(pdev, 0);
    // Only a job that is not two-pass closes its spooled header here and is marked started.
    if (!RdmStyle_TwoPass(pdev->job.rmJob.dmPrivate.bDocumentStyle)) {
        Spool_EndJobHeader(pdev);
        pdev->dwJobFlags |= JF_SESSION_STARTED;
    }
    return result;
}

BOOL Pclxl_IsDuplexJob(const PDEV* pdev) {
    const int style = pdev->job.rmJob.dmPrivate.bDocumentStyle;
    // The job is duplex when the style names the duplex unit or the master binds on the short
    // edge, but never for a two-pass style.
    return (RdmStyle_DuplexUnit(style) || MasterShortEdge(pdev)) && !RdmStyle_TwoPass(style);
}

void Pclxl_WritePjlHeader(PDEV* pdev) {
    const RENDERDEVMODE& rm = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = rm.dmPrivate;
    Spool_Write(pdev, g_PclxlUel, sizeof g_PclxlUel);
    Spool_Printf(pdev, "%s%s", "@PJL COMMENT Version 3.0 For Windows 2000", kCrLf);
    // bPcl13564 values 1 to 3 are traced and reported, and the header goes on regardless.
    if (p.bPcl13564 >= 1 && p.bPcl13564 <= 3) {
        Util_Trace("JobHandling disabled, please check UI setting!\n");
        Gx_ReportError(pdev, "pclxl", 909);
    }
    // The job name holds at most 64 UTF-16 units of the document name, one byte each after
    // Pclxl_PjlText, inside the quotes.
    char name[kJobNameChars * 4 + 1];
    Pclxl_PjlText(pdev->szDocName, kJobNameChars, name, sizeof name);
    Spool_Printf(pdev, "%s\"%s\"%s", "@PJL JOB NAME=", name, kCrLf);
    // COPIES is 1 when JobCtrl_CopiesReplayed is true, otherwise dmCopies.
    Spool_Printf(pdev, "%s%d%s", "@PJL SET COPIES=", JobCtrl_CopiesReplayed(pdev) ? 1 : rm.dmPublic.dmCopies, kCrLf);
    Spool_Printf(pdev, "%s%s%s", "@PJL SET DUPLEX=", DuplexJob(pdev) ? "ON" : "OFF", kCrLf);
    Spool_Printf(pdev, "%s%s%s", "@PJL SET BINDING=", ShortEdgeBinding(pdev) ? "SHORTEDGE" : "LONGEDGE", kCrLf);
    if (LPCSTR type = Pclxl_MediaTypeName(p.wMediaType))
        Spool_Printf(pdev, "%s%s%s", "@PJL SET PAPERTYPE=", type, kCrLf);
    // A source index of 1 to 4 locks that tray number; 0 or a higher value writes no INTRAY.
    if (p.bMediaSourceIndex >= 1 && p.bMediaSourceIndex <= 4)
        Spool_Printf(pdev, "%s%d%s%s", "@PJL SET INTRAY", static_cast<int>(p.bMediaSourceIndex), "=LOCKED", kCrLf);
    WCHAR computer[256] = {};
    DWORD size = 256;
    // size counts characters. A failure leaves the owner empty, so JOBOWNER is just the "hv"
    // prefix.
    if (!GetComputerNameW(computer, &size)) computer[0] = 0;
    char owner[256 * 4 + 1];
    Pclxl_PjlText(computer, 256, owner, sizeof owner);
    Spool_Printf(pdev, "%s%s%s%s", "@PJL SET JOBOWNER=", "hv", owner, kCrLf);
    SHEETINFO sheet;
    JobCtrl_GetSheetInfo(pdev, &sheet);
    // A known dmPaperSize wins over the sheet's paper code, and a nonzero FtoPaper overrides both.
    int paper = XModel_IsKnownPaper(rm.dmPublic.dmPaperSize) ? rm.dmPublic.dmPaperSize : sheet.nPaperCode;
    if (p.FtoPaper) paper = p.FtoPaper;
    Spool_Printf(pdev, "%s%s%s", "@PJL SET PAPER=", SizeNameFor(pdev, paper), kCrLf);
    static const char* const kDensity[] = {"LEVEL0", "LEVEL2", "LEVEL4"};
    // wTonerDensity 0, 1 and 2 pick LEVEL0, LEVEL2 and LEVEL4; any other value gives LEVEL2.
    const char* density = (p.wTonerDensity >= 0 && p.wTonerDensity <= 2) ? kDensity[p.wTonerDensity] : "LEVEL2";
    Spool_Printf(pdev, "%s%s%s", "@PJL SET DENSITY=", density, kCrLf);
    // RESOLUTION is always written as 600; the b1200Dpi setting shows only in RENDERMODEL G2.
    Spool_Printf(pdev, "%s%s%s", "@PJL SET RESOLUTION=", "600", kCrLf);
    Spool_Printf(pdev, "%s%s%s", "@PJL SET RENDERMODEL=", p.b1200Dpi ? "G2" : "G1", kCrLf);
    Pclxl_WritePjlTonerModulus(pdev);
    Spool_Printf(pdev, "%s%s", "@PJL ENTER LANGUAGE=PCLXL", kCrLf);
    // The stream header is sent without its terminating 0 and is followed by the two bytes of
    // kHeaderEnd.
    Spool_Write(pdev, kStreamHeader, sizeof kStreamHeader - 1);
    static const BYTE kHeaderEnd[2] = {0x00, 0x0A};
    Spool_Write(pdev, kHeaderEnd, sizeof kHeaderEnd);
}

void Pclxl_WritePjlTonerModulus(PDEV* pdev) {
    char hex[PCLXL_TONER_MODULUS_SIZE * 2 + 1];
    // Each modulus byte becomes two upper-case hex digits, and the whole string goes quoted in the
    // PJL value.
    for (int i = 0; i < PCLXL_TONER_MODULUS_SIZE; ++i) snprintfA(hex + 2 * i, 3, "%02X", kPclxlTonerModulus[i]);
    Spool_Printf(pdev, "%s\"%s\"%s", "@PJL SET TONERMODULUS=", hex, kCrLf);
}

int Pclxl_BeginSession(PDEV* pdev, WORD unitsPerInch) {
    ColorDll_Load();
    char processor[256];
    PrintProcessorName(pdev, processor, sizeof processor);
    PxBlock b;
    b.Ubyte(PXE_eInch, PXA_Measure).Uint16XY(unitsPerInch, unitsPerInch, PXA_UnitsPerMeasure);
    b.Ubyte(PXE_eBackChAndErrPage, PXA_ErrorReport).U8(PXO_BeginSession);
    // The match can only succeed when PrintProcessorName read a name; an empty name takes the
    // buffered path.
    if (std::strcmp(processor, kDirectSessionProcessor) == 0) {
        // This processor takes the session block at once, but never ahead of
        // the PJL and stream header still buffered, and the store keeps it in
        // its place.
        Spool_Flush(pdev);
        return Spool_WriteThrough(pdev, b.Data(), b.Size());
    }
    // The buffered path always returns 1.
    b.Send(pdev);
    return 1;
}

void Pclxl_BeginPage(PDEV* pdev) {
    const RENDERDEVMODE& rm = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = rm.dmPrivate;
    SHEETINFO sheet;
    JobCtrl_GetSheetInfo(pdev, &sheet);
    bool landscape = sheet.nOrientation == DMORIENT_LANDSCAPE;
    DWORD head = 0;
    PxBlock b;
    // Orientation is 1 for landscape, plus 2 when sheet.bRotate180 is set, so a rotated landscape
    // side gives 3.
    b.Ubyte(static_cast<BYTE>((landscape ? 1 : 0) + (sheet.bRotate180 ? 2 : 0)), PXA_Orientation);
    // The duplex attributes are added only when a sheet starts here (nSheet 0 or 1) in a duplex
    // job; Pclxl_SetSideOfHead can later add or drop them.
    if (sheet.nSheet <= 1 && DuplexJob(pdev)) AddSheetStart(pdev, landscape, b);
    b.Ubyte(MediaSourceOf(p.bMediaSourceIndex), PXA_MediaSource);
    b.Send(pdev);
    // head counts every byte of the page head written before BeginPage.
    head += b.Size();
    if (LPCSTR type = Pclxl_MediaTypeName(p.wMediaType)) WriteNameAttr(pdev, type, PXA_MediaType, &head);
    int paper = rm.dmPublic.dmPaperSize;
    if (p.FtoPaper) paper = p.FtoPaper;
    // The precedence is reversed from the PJL header: a nonzero sheet paper code wins, then
    // FtoPaper, then dmPaperSize.
    if (sheet.nPaperCode) paper = sheet.nPaperCode;
    // Page 1's paper is recorded as the job's first paper.
    if (sheet.nPage == 1) pdev->job.spool.nFirstPaper = static_cast<SHORT>(paper);
    if (paper >= RDM_FIRST_CUSTOM_PAPER) {
        // The custom size in tenths of a millimetre.
        LONG width, height;
        // A code inside the custom range reads its stored custom size. A code past that range uses
        // the sheet geometry, divided by 2 when bResolutionIndex is nonzero.
        if (paper <= RDM_LAST_CUSTOM_PAPER) {
            width = p.aCustom[paper - RDM_FIRST_CUSTOM_PAPER].width;
            height = p.aCustom[paper - RDM_FIRST_CUSTOM_PAPER].length;
        } else {
            int scale = 1 + ResolutionIndex(pdev);
            width = sheet.geometry.width / scale;
            height = sheet.geometry.height / scale;
        }
        PxBlock c;
        c.U8(PXT_Real32XY).F32(XModel_DotsToTenthMm(width)).F32(XModel_DotsToTenthMm(height)).Id(PXA_CustomMediaSize);
        c.Ubyte(PXE_eTenthsOfAMillimeter, PXA_CustomMediaSizeUnits);
        c.Send(pdev);
        head += c.Size();
    } else {
        WriteNameAttr(pdev, SizeNameFor(pdev, paper), PXA_MediaSize, &head);
    }
    Pclxl_WriteOp(pdev, PXO_BeginPage);
    // The +1 counts the BeginPage operator, so cbPageHead covers the page head through BeginPage
    // but not PushGS.
    pdev->job.spool.cbPageHead = head + 1;
    Pclxl_WriteOp(pdev, PXO_PushGS);
}

void Pclxl_SetSideOfHead(const PDEV* pdev, std::vector<BYTE>& head, int startsSheet, int turned) {
    // The head opens with the Orientation, then the duplex attributes when
    // it has them (as Pclxl_BeginPage writes it).
    if (head.size() < 4 || head[0] != PXT_UByte || head[2] != PXT_AttrUByte || head[3] != PXA_Orientation) return;
    // A turned value of 0 or more rewrites only the bit worth 2 and keeps the landscape bit, so
    // Orientation 1 with turned 1 becomes 3.
    if (turned >= 0) head[1] = static_cast<BYTE>((head[1] & 1) | (turned ? 2 : 0));
    // startsSheet below 0 leaves the duplex attributes as they are.
    if (startsSheet < 0) return;
    static const BYTE kIds[2] = {PXA_DuplexPageMode, PXA_DuplexPageSide};
    size_t at = 4;
    // Each DuplexPageMode or DuplexPageSide attribute right after the Orientation is removed, four
    // bytes at a time.
    while (head.size() >= at + 4 && head[at] == PXT_UByte && head[at + 2] == PXT_AttrUByte &&
           (head[at + 3] == kIds[0] || head[at + 3] == kIds[1]))
        head.erase(head.begin() + static_cast<std::ptrdiff_t>(at), head.begin() + static_cast<std::ptrdiff_t>(at + 4));
    // The attributes are put back only when this side starts a sheet of a duplex job, built for
    // the orientation already in the head.
    if (!startsSheet || !DuplexJob(pdev)) return;
    PxBlock b;
    AddSheetStart(pdev, (head[1] & 1) != 0, b);
    head.insert(head.begin() + static_cast<std::ptrdiff_t>(at), b.Data(), b.Data() + b.Size());
}

void Pclxl_EndPage(PDEV* pdev, WORD copies) {
    PxBlock().Uint16(copies, PXA_PageCopies).U8(PXO_EndPage).Send(pdev);
}

void Pclxl_CloseDataSource(PDEV* pdev) {
    Pclxl_WriteOp(pdev, PXO_CloseDataSource);
}

void Pclxl_EndSession(PDEV* pdev) {
    // The session ends, followed by a UEL, the PJL end of job and a closing UEL.
    Pclxl_WriteOp(pdev, PXO_EndSession);
    Spool_Write(pdev, g_PclxlUel, sizeof g_PclxlUel);
    Spool_Printf(pdev, "%s%s", "@PJL EOJ", kCrLf);
    Spool_Write(pdev, g_PclxlUel, sizeof g_PclxlUel);
}

int Pclxl_NeedsRotate180(PDEV* pdev) {
    // bRotate180 1 turns landscape pages only, 2 turns portrait pages only and 3 turns every page;
    // any other value turns none.
    switch (pdev->job.rmJob.dmPrivate.bRotate180) {
    case 1: return pdev->orientation == DMORIENT_LANDSCAPE ? 1 : 0;
    case 2: return pdev->orientation == DMORIENT_PORTRAIT ? 1 : 0;
    case 3: return 1;
    default: return 0;
    }
}
