// Text state of the PCL XL stream, raster output and glyph download.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// Text flags of the current font.
#define TXF_DOUBLE_BYTE 0x1  // the font's codes are double-byte
#define TXF_UNICODE 0x20     // the font takes Unicode codes

// Values after the page reset: no request matches them.
#define TX_NO_FONT 0xFFFF
#define TX_NO_CHAR_SIZE 65535.0f

// The text-state cache of the PDEV's job area: what was last sent.
// Tx_ResetPageState gives the caches values that no request matches, so that
// the first setter call of a page writes.
typedef struct _TXSTATE {
    WORD wFontId;         // font selected last (TX_NO_FONT after the reset)
    WORD wTextFlags;      // TXF_*, set with the font (text output)
    FLOAT fCharSize;      // size passed to the last Tx_SetFont
    LONG lCodePage;       // code page of the current font (text output)
    LONG lCharAngle;      // last CharAngle sent; -1 none
    double dCharScale;    // last CharScale x sent (its absolute value); -1.0 none
    LONG bUnitScale;      // the last CharScale sent was the unit scale (1, 1)
    double dCharShearX;   // last CharShear pair
    double dCharShearY;
    double dBoldValue;    // last CharBoldValue
    // The text-extraction log (not reset with the page).
    HANDLE hTextLog;      // open log file, or 0 / INVALID_HANDLE_VALUE
    LONG lLogLastX;
    LONG lLogLastY;
    LONG bLogHasLine;     // lLogLastY holds the y of a logged string
} TXSTATE;

// Gives every cache of the text state a value that no request matches (job
// control calls it at each page start); the log stays.
void Tx_ResetPageState(PDEV* pdev);

// Selects a font: FontName (with the id prefix under PXFN_PREFIX in flags),
// CharSize |size|, SymbolSet and SetFont.  Always writes.
void Tx_SetFont(PDEV* pdev, LPCSTR name, LONG fontId, FLOAT size, WORD symbolSet, DWORD flags);
void Tx_SetCharShear(PDEV* pdev, double x, double y);
void Tx_SetCharBoldValue(PDEV* pdev, double value);
// The code of wideChar in the current font (0xFFFF when it has none).
void Tx_ToFontCode(PDEV* pdev, WCHAR wideChar, WORD* code);

// Removes every downloaded font from the printer and from the font cache.
void Tx_PurgeFonts(PDEV* pdev);
// Frees every font and glyph record of the font cache and clears it.
void Pclxl_ResetFontCache(PDEV* pdev);

// The text-extraction log: bytes appended to a real handle; a line break
// before a string whose y moved away from the last one; the handle closed.
void Tx_LogWrite(PDEV* pdev, HANDLE file, const BYTE* bytes, DWORD length);
void Tx_LogLineBreak(PDEV* pdev, HANDLE file, LONG x, LONG y);
void Tx_LogClose(PDEV* pdev, HANDLE file);

// ---- Row compressors of raster images ------------------------------------
// The most bytes each compressor can write for a row of length bytes; the
// image writer checks this much room before it compresses a row.
DWORD Tx_RleBound(DWORD length);
DWORD Tx_DeltaRowBound(DWORD length);
// PackBits run-length coding (PCL XL compression mode 1) of one row into out,
// which holds Tx_RleBound(length) bytes.  Returns the bytes written.
DWORD Tx_CompressRle(PDEV* pdev, BYTE* out, const BYTE* row, DWORD length);
// The coders Tx_CompressRle chooses between, for tests that hold them to each
// other: TX_RLE_PORTABLE runs on any processor, TX_RLE_VECTOR where
// Tx_RleCoderAvailable says so (x86-64 processors with AVX2).  Both write
// the same bytes.
#define TX_RLE_PORTABLE 0
#define TX_RLE_VECTOR 1
BOOL Tx_RleCoderAvailable(int coder);
// 0 with nothing written for a coder that is not available.
DWORD Tx_CompressRleWith(int coder, BYTE* out, const BYTE* row, DWORD length);
// Delta-row coding (PCL XL compression mode 3) of one row against seed, which
// takes the row's changed bytes.  out holds Tx_DeltaRowBound(length) bytes;
// it starts with the 2-byte little-endian count of the command bytes after
// it.  Returns the bytes written, count included; 0 when the commands would
// not fit that count (length above TX_DELTA_MAX_ROW).
DWORD Tx_CompressDeltaRow(BYTE* out, const BYTE* row, DWORD length, BYTE* seed);
// The longest row whose delta-row commands always fit their 2-byte count.
#define TX_DELTA_MAX_ROW 56000u
