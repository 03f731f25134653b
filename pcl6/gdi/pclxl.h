// PCL XL stream encoder: small writers that turn drawing decisions into the
// binary PCL XL encoding (protocol class 3.0, binary, low byte first).  Every
// writer builds its bytes on the stack and appends them with Spool_Write.
#pragma once

#include <vector>

#include "pcl6/gdi/spool.h"
#include "platform/win32.h"

// Data-type tags.
enum : BYTE {
    PXT_UByte = 0xC0,
    PXT_UInt16 = 0xC1,
    PXT_UInt32 = 0xC2,
    PXT_SInt16 = 0xC3,
    PXT_SInt32 = 0xC4,
    PXT_Real32 = 0xC5,
    PXT_UByteArray = 0xC8,
    PXT_UInt16Array = 0xC9,
    PXT_SInt16Array = 0xCB,
    PXT_UByteXY = 0xD0,
    PXT_UInt16XY = 0xD1,
    PXT_UInt32XY = 0xD2,
    PXT_SInt16XY = 0xD3,
    PXT_SInt32XY = 0xD4,
    PXT_Real32XY = 0xD5,
    PXT_SInt16Box = 0xE3,
    PXT_AttrUByte = 0xF8,
    PXT_DataLength = 0xFA,
    PXT_DataLengthByte = 0xFB,
};

// Attribute ids.
enum : BYTE {
    PXA_PaletteDepth = 0x02,
    PXA_ColorSpace = 0x03,
    PXA_NullBrush = 0x04,
    PXA_NullPen = 0x05,
    PXA_PaletteData = 0x06,
    PXA_PatternSelectID = 0x08,
    PXA_GrayLevel = 0x09,
    PXA_RGBColor = 0x0B,
    PXA_PatternOrigin = 0x0C,
    PXA_MediaSize = 0x25,
    PXA_MediaSource = 0x26,
    PXA_MediaType = 0x27,
    PXA_Orientation = 0x28,
    PXA_PageAngle = 0x29,
    PXA_PageOrigin = 0x2A,
    PXA_PageScale = 0x2B,
    PXA_ROP3 = 0x2C,
    PXA_TxMode = 0x2D,
    PXA_CustomMediaSize = 0x2F,
    PXA_CustomMediaSizeUnits = 0x30,
    PXA_PageCopies = 0x31,
    PXA_DuplexPageMode = 0x35,
    PXA_DuplexPageSide = 0x36,
    PXA_BoundingBox = 0x42,
    PXA_DashOffset = 0x43,
    PXA_EndPoint = 0x45,
    PXA_FillMode = 0x46,
    PXA_LineCapStyle = 0x47,
    PXA_LineJoinStyle = 0x48,
    PXA_LineDashStyle = 0x4A,
    PXA_PenWidth = 0x4B,
    PXA_Point = 0x4C,
    PXA_NumberOfPoints = 0x4D,
    PXA_SolidLine = 0x4E,
    PXA_PointType = 0x50,
    PXA_ClipRegion = 0x53,
    PXA_ClipMode = 0x54,
    PXA_ColorDepth = 0x62,
    PXA_BlockHeight = 0x63,
    PXA_ColorMapping = 0x64,
    PXA_CompressMode = 0x65,
    PXA_DestinationSize = 0x67,
    PXA_PatternPersistence = 0x68,
    PXA_PatternDefineID = 0x69,
    PXA_SourceHeight = 0x6B,
    PXA_SourceWidth = 0x6C,
    PXA_StartLine = 0x6D,
    PXA_DataOrg = 0x82,
    PXA_Measure = 0x86,
    PXA_SourceType = 0x88,
    PXA_UnitsPerMeasure = 0x89,
    PXA_ErrorReport = 0x8F,
    PXA_VUExtension = 0x91,
    PXA_VUAttr1 = 0x93,
    PXA_CharAngle = 0xA1,
    PXA_CharCode = 0xA2,
    PXA_CharDataSize = 0xA3,
    PXA_CharScale = 0xA4,
    PXA_CharShear = 0xA5,
    PXA_CharSize = 0xA6,
    PXA_FontHeaderLength = 0xA7,
    PXA_FontName = 0xA8,
    PXA_FontFormat = 0xA9,
    PXA_SymbolSet = 0xAA,
    PXA_TextData = 0xAB,
    PXA_XSpacingData = 0xAF,
    PXA_YSpacingData = 0xB0,
    PXA_CharBoldValue = 0xB1,
};

// Operators.
enum : BYTE {
    PXO_BeginSession = 0x41,
    PXO_EndSession = 0x42,
    PXO_BeginPage = 0x43,
    PXO_EndPage = 0x44,
    PXO_VendorUnique = 0x46,
    PXO_OpenDataSource = 0x48,
    PXO_CloseDataSource = 0x49,
    PXO_BeginFontHeader = 0x4F,
    PXO_ReadFontHeader = 0x50,
    PXO_EndFontHeader = 0x51,
    PXO_BeginChar = 0x52,
    PXO_ReadChar = 0x53,
    PXO_EndChar = 0x54,
    PXO_RemoveFont = 0x55,
    PXO_PushGS = 0x61,
    PXO_SetClipReplace = 0x62,
    PXO_SetBrushSource = 0x63,
    PXO_SetCharAngle = 0x64,
    PXO_SetCharScale = 0x65,
    PXO_SetCharShear = 0x66,
    PXO_SetClipToPage = 0x69,
    PXO_SetColorSpace = 0x6A,
    PXO_SetCursor = 0x6B,
    PXO_SetFillMode = 0x6E,
    PXO_SetFont = 0x6F,
    PXO_SetLineDash = 0x70,
    PXO_SetLineCap = 0x71,
    PXO_SetLineJoin = 0x72,
    PXO_SetPageDefaultCTM = 0x74,
    PXO_SetPageOrigin = 0x75,
    PXO_SetPageRotation = 0x76,
    PXO_SetPageScale = 0x77,
    PXO_SetPatternTxMode = 0x78,
    PXO_SetPenSource = 0x79,
    PXO_SetPenWidth = 0x7A,
    PXO_SetROP = 0x7B,
    PXO_SetSourceTxMode = 0x7C,
    PXO_SetCharBoldValue = 0x7D,
    PXO_SetClipMode = 0x7F,
    PXO_CloseSubPath = 0x84,
    PXO_NewPath = 0x85,
    PXO_PaintPath = 0x86,
    PXO_BezierPath = 0x93,
    PXO_BezierRelPath = 0x95,
    PXO_LinePath = 0x9B,
    PXO_LineRelPath = 0x9D,
    PXO_RectanglePath = 0xA1,
    PXO_Text = 0xA8,
    PXO_BeginImage = 0xB0,
    PXO_ReadImage = 0xB1,
    PXO_EndImage = 0xB2,
    PXO_BeginRastPattern = 0xB3,
    PXO_ReadRastPattern = 0xB4,
    PXO_EndRastPattern = 0xB5,
};

// Enumerated values the frame and the writers use.
enum : BYTE {
    PXE_eSByte = 1,                 // PointType
    PXE_eSInt16 = 3,                // PointType
    PXE_eInterior = 0,              // ClipRegion
    PXE_eInch = 0,                  // Measure
    PXE_eBackChAndErrPage = 3,      // ErrorReport
    PXE_eDefaultDataSource = 0,     // SourceType
    PXE_eBinaryLowByteFirst = 1,    // DataOrg
    PXE_eTenthsOfAMillimeter = 2,   // CustomMediaSizeUnits
    PXE_eFrontMediaSide = 0,        // DuplexPageSide
    PXE_eNoCompression = 0,         // CompressMode
    PXE_eRLECompression = 1,        // CompressMode
    PXE_eDeltaRowCompression = 3,   // CompressMode
};

// Type selectors of Pclxl_WriteAttr and Pclxl_WriteAttrXY.
enum {
    PXS_UBYTE = 1,
    PXS_UINT16 = 2,
    PXS_UINT32 = 3,
    PXS_SINT16 = 4,
    PXS_SINT32 = 5,
    PXS_UBYTE_XY = 10,
    PXS_UINT16_XY = 11,
    PXS_UINT32_XY = 12,
    PXS_SINT16_XY = 13,
    PXS_SINT32_XY = 14,
};

// Flags of Pclxl_WriteCharCode.
#define PXCC_TAG 0x1   // a ubyte / uint16 tag before the code
#define PXCC_WORD 0x2  // two bytes, high byte of the argument first
#define PXCC_TEXT 0x4  // an element of text data: no CharCode id follows

// Flags of Pclxl_WriteFontName.
#define PXFN_BITMAP 0x1  // with PXFN_PREFIX: "%dBM", else "%dTT"
#define PXFN_PREFIX 0x2  // the font id minus 100 goes before the name

// Debug flag: characters written as text data go to the text-extraction log.
#define PXDBG_TEXT_LOG 0x100

// Encoded fragments sent as they stand.
extern const BYTE g_PclxlUel[9];             // ESC "%-12345X"
extern const BYTE g_PclxlQuote[1];           // '"' of a PJL value
extern const BYTE g_PclxlPattern1Bit32[25];  // 8 x 8, 1 bit, indexed, to 32 x 32
extern const BYTE g_PclxlPattern1Bit64[25];  // 8 x 8, 1 bit, indexed, to 64 x 64
extern const BYTE g_PclxlPattern8Bit32[25];  // 8 x 8, 8 bit, direct, to 32 x 32
extern const BYTE g_PclxlPatternRows[15];    // StartLine 0, BlockHeight 8, no compression, ReadRastPattern
extern const BYTE g_PclxlPatternRows32[17];  // the same, then dataLengthByte 32
extern const BYTE g_PclxlLength192[2];       // dataLengthByte 192
extern const BYTE g_PclxlClipReplace[5];     // ClipRegion eInterior, SetClipReplace

// One byte, normally an operator.  Returns what Spool_Write returns.
BOOL Pclxl_WriteOp(PDEV* pdev, BYTE op);
// The type tag of the selector, the value in that width, the attribute id.
void Pclxl_WriteAttr(PDEV* pdev, LONG value, BYTE attributeId, int selector);
void Pclxl_WriteAttrXY(PDEV* pdev, LONG x, LONG y, BYTE attributeId, int selector);
// A real32 attribute and a real32_xy attribute.
void Pclxl_WriteReal32(PDEV* pdev, FLOAT value, BYTE attributeId);
void Pclxl_WriteReal32XY(PDEV* pdev, FLOAT x, FLOAT y, BYTE attributeId);
// dataLengthByte below 256, else dataLength.
void Pclxl_WriteDataLength(PDEV* pdev, DWORD length);
// The array tag and its count (ubyte below 256, else uint16).  A count the
// format cannot hold (above 65535) is reported and nothing is written: FALSE.
BOOL Pclxl_WriteArrayHeader(PDEV* pdev, BYTE arrayTag, DWORD count);
void Pclxl_NewPath(PDEV* pdev);
void Pclxl_SetCursor(PDEV* pdev, LONG x, LONG y);
void Pclxl_WriteBoundingBox(PDEV* pdev, const RECTL* box);
void Pclxl_SetClipRectangle(PDEV* pdev, const RECTL* box);
void Pclxl_SetPageOrigin(PDEV* pdev, LONG x, LONG y);
void Pclxl_SetPageRotation(PDEV* pdev, LONG angle);
// PageScale 1 x 1 without useScale, else the sheet placement's factors.
void Pclxl_SetPageScale(PDEV* pdev, BOOL useScale);
void Pclxl_WriteRgbColor(PDEV* pdev, COLORREF colour);
void Pclxl_WriteColorVendorUnique(PDEV* pdev);
void Pclxl_WriteCharCode(PDEV* pdev, WORD code, DWORD flags);
// FontName, with the id prefix under PXFN_PREFIX; returns the name's length
// in bytes (0 when nothing was written).
DWORD Pclxl_WriteFontName(PDEV* pdev, LPCSTR name, LONG fontId, DWORD flags);
void Pclxl_RemoveFont(PDEV* pdev, LPCSTR name, LONG fontId, DWORD flags);
void Pclxl_BeginImage(PDEV* pdev, BYTE colorMapping, BYTE colorDepth, LONG x, LONG y, WORD destWidth,
                      WORD destHeight, WORD sourceWidth, WORD sourceHeight);
// The caller writes byteCount bytes of rows next.
void Pclxl_ReadImage(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compressMode, DWORD byteCount);
void Pclxl_BeginRastPattern(PDEV* pdev, BYTE colorMapping, BYTE colorDepth, WORD sourceWidth, WORD sourceHeight,
                            WORD destWidth, WORD destHeight, SHORT patternId, BYTE persistence);
// The caller writes the data length and the rows next.
void Pclxl_ReadRastPattern(PDEV* pdev, WORD blockHeight);
// Absolute points as sint16 pairs after the operator op (LinePath).
void Pclxl_WriteLinePath(PDEV* pdev, const POINTL* points, DWORD count, BYTE op);
// A polyline from the first point through all others, in signed-byte steps
// where they fit.
void Pclxl_WriteRelLinePath(PDEV* pdev, DWORD count, const POINTL* points);

// ---- Job frame: PJL header and trailer, session, data source, pages --------

// Once per job: the PJL header, the stream header, the session and the data
// source; closes the job-header record (except for two-pass duplex) and sets
// JF_SESSION_STARTED.  1 at once when the session has started already.
int Pclxl_StartJob(PDEV* pdev);
// The universal exit, the PJL lines of the job's settings, ENTER LANGUAGE and
// the PCL XL stream header.
void Pclxl_WritePjlHeader(PDEV* pdev);
// Both sides printed by the printer (not the two passes of manual duplex).
BOOL Pclxl_IsDuplexJob(const PDEV* pdev);
void Pclxl_WritePjlTonerModulus(PDEV* pdev);
// Measure, UnitsPerMeasure, ErrorReport and BeginSession (16 bytes).
int Pclxl_BeginSession(PDEV* pdev, WORD unitsPerInch);
// The page-setup attributes, BeginPage and PushGS; keeps the page-head length
// for the page record.
void Pclxl_BeginPage(PDEV* pdev);
// A stored page head made the head of the side it opens when replayed:
// startsSheet 1 gives it DuplexPageMode and DuplexPageSide eFrontMediaSide
// (on a job the printer prints on both sides), 0 takes them away, -1 keeps
// them as stored; turned 1 or 0 sets or clears the 180-degree turn of its
// Orientation, -1 keeps it.
void Pclxl_SetSideOfHead(const PDEV* pdev, std::vector<BYTE>& head, int startsSheet, int turned);
// PageCopies and EndPage.
void Pclxl_EndPage(PDEV* pdev, WORD copies);
void Pclxl_CloseDataSource(PDEV* pdev);
// EndSession, the universal exit, "@PJL EOJ" and the universal exit.
void Pclxl_EndSession(PDEV* pdev);
// 1 when the current page is to be turned by 180 degrees (bRotate180 against
// the PDEV's orientation), else 0.
int Pclxl_NeedsRotate180(PDEV* pdev);
// The MediaSize / PJL PAPER name of a paper code ("CUSTOM" for none).
LPCSTR Pclxl_MediaSizeName(int paperCode);
// The MediaType / PJL PAPERTYPE name, NULL outside the table.
LPCSTR Pclxl_MediaTypeName(int mediaType);
// A wide text as a PJL string value: at most maxChars UTF-16 units, in
// printable ASCII ('?' for each character outside it, whatever the code
// page), with double quotes, line ends and other control characters
// replaced, so that it can neither end the value nor start a new line.
void Pclxl_PjlText(LPCWSTR text, int maxChars, LPSTR out, int capacity);

// The colour-adjustment library: TRUE when it is loaded (each call tries to
// load it while it is not).
BOOL ColorDll_Load(void);

// ---- What the writers read of the device --------------------------------
// dwDebugFlags of the job's settings.
DWORD Pclxl_DebugFlags(PDEV* pdev);
// The current scale terms of the sheet placement: the fit factor k, the page
// scale factors ax and ay, and the cell scale s.
void Pclxl_GetScaleTerms(PDEV* pdev, double* k, double* ax, double* ay, double* s);
// Appends bytes to the text-extraction log of the job, when one is open.
void Pclxl_LogText(PDEV* pdev, const BYTE* bytes, DWORD length);
// The shrink factors of a shifted 1-up page (binding offsets).
void JobCtrl_ComputeShiftScale(PDEV* pdev, double* xFactor, double* yFactor);
