// Text state of the PCL XL stream, raster output and glyph download.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The text-state cache of the PDEV's job area: what was last sent, reset at
// every page start so that the next setter writes.
typedef struct _TXSTATE {
    DWORD reserved;
} TXSTATE;

// ---- Row compressors of raster images ------------------------------------
// The most bytes each compressor can write for a row of length bytes; the
// image writer checks this much room before it compresses a row.
DWORD Tx_RleBound(DWORD length);
DWORD Tx_DeltaRowBound(DWORD length);
// PackBits run-length coding (PCL XL compression mode 1) of one row into out,
// which holds Tx_RleBound(length) bytes.  Returns the bytes written.
DWORD Tx_CompressRle(PDEV* pdev, BYTE* out, const BYTE* row, DWORD length);
// Delta-row coding (PCL XL compression mode 3) of one row against seed, which
// takes the row's changed bytes.  out holds Tx_DeltaRowBound(length) bytes;
// it starts with the 2-byte little-endian count of the command bytes after
// it.  Returns the bytes written, count included; 0 when the commands would
// not fit that count (length above TX_DELTA_MAX_ROW).
DWORD Tx_CompressDeltaRow(BYTE* out, const BYTE* row, DWORD length, BYTE* seed);
// The longest row whose delta-row commands always fit their 2-byte count.
#define TX_DELTA_MAX_ROW 56000u
