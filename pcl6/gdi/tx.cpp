// Text state of the PCL XL stream, raster output and glyph download.
#include "pcl6/gdi/tx.h"

// Run-length coding: a repeat run of 2 bytes followed by a literal of 1
// turns 3 bytes into 4, the worst any row can do.
DWORD Tx_RleBound(DWORD length) { return length + (length + 2) / 3 + 1; }

// Delta rows: a command byte per 8 replaced bytes, one more byte per 255
// unchanged ones (at most one per 31 bytes) and the 2-byte count.
DWORD Tx_DeltaRowBound(DWORD length) { return 2 + length + (length + 7) / 8 + length / 31 + 1; }

DWORD Tx_CompressRle(PDEV*, BYTE* out, const BYTE* row, DWORD length) {
    DWORD o = 0, i = 0;
    while (i < length) {
        if (i + 1 < length && row[i + 1] == row[i]) {
            // Repeat run: as long as the byte repeats, up to 128.
            DWORD n = 2;
            while (n < 128 && i + n < length && row[i + n] == row[i]) ++n;
            out[o++] = static_cast<BYTE>(1 - static_cast<int>(n));
            out[o++] = row[i];
            i += n;
            continue;
        }
        // Literal run: up to 128 bytes, ending before three equal bytes.
        DWORD n = 1;
        while (n < 128 && i + n < length) {
            DWORD j = i + n;
            if (j + 2 < length && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++n;
        }
        out[o++] = static_cast<BYTE>(n - 1);
        for (DWORD k = 0; k < n; ++k) out[o++] = row[i + k];
        i += n;
    }
    return o;
}

namespace {

// One replacement command: the count and offset byte, the offset's
// continuation bytes, then the replaced bytes.
BYTE* WriteDeltaRun(BYTE* o, DWORD offset, const BYTE* bytes, DWORD count) {
    *o++ = static_cast<BYTE>(((count - 1) << 5) | (offset < 31 ? offset : 31));
    if (offset >= 31) {
        DWORD rest = offset - 31;
        while (rest >= 255) {
            *o++ = 255;
            rest -= 255;
        }
        *o++ = static_cast<BYTE>(rest);
    }
    for (DWORD k = 0; k < count; ++k) *o++ = bytes[k];
    return o;
}

}  // namespace

DWORD Tx_CompressDeltaRow(BYTE* out, const BYTE* row, DWORD length, BYTE* seed) {
    if (length > TX_DELTA_MAX_ROW) return 0;
    BYTE* o = out + 2;
    DWORD offset = 0, i = 0;
    while (i < length) {
        if (row[i] == seed[i]) {
            ++offset;
            ++i;
            continue;
        }
        // A run of changed bytes, at most 8; an unchanged byte or the row's
        // end closes it.
        DWORD start = i, n = 0;
        while (n < 8 && i < length && row[i] != seed[i]) {
            seed[i] = row[i];
            ++i;
            ++n;
        }
        o = WriteDeltaRun(o, offset, row + start, n);
        offset = 0;
    }
    DWORD count = static_cast<DWORD>(o - out - 2);
    out[0] = static_cast<BYTE>(count);
    out[1] = static_cast<BYTE>(count >> 8);
    return count + 2;
}
