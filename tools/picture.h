// Pictures for qm-print: PNG and binary PNM (PBM, PGM, PPM) files handed out
// as top-down DIB rows at their own depth, as an application holds them: 1 bit
// with a two-colour table, 8-bit grey with a 256-grey table, or 24-bit B G R.
// Rows are read a band at a time, so a picture of any size needs only a band
// of memory (a PNM file is mapped and its rows used where they lie when they
// already are DIB rows).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "win32.h"

// The largest picture taken: 30000 pixels a side and 1 GB of rows.
inline constexpr LONG kMaxPictureSide = 30000;
inline constexpr size_t kMaxPictureBytes = size_t{1} << 30;

class Picture {
public:
    Picture();
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Opens the file and reads its header.  False with the reason in words on
    // a missing, unreadable, damaged or too large file.
    bool Open(const std::string& path, std::string& why);
    // Rows [first, first + count) as DIB rows (`stride` bytes apart), asked
    // for in order from the top; valid until the next call.  Null with the
    // reason when the file is damaged.
    const BYTE* Rows(LONG first, LONG count, std::string& why);

    LONG width = 0, height = 0;
    int bits = 0;       // 1, 8 or 24
    size_t stride = 0;  // bytes a row, a multiple of 4
    RGBQUAD colours[256] = {};  // for 1 and 8 bits

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
