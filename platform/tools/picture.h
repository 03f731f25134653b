// The printing tool's picture input: a PNG picture (outside input, read with
// libpng) as 24-bit DIB rows, and the page that shows it.
#pragma once

#include <string>
#include <vector>

#include "win32.h"

// The largest picture taken: 30000 pixels a side and 1 GB of 24-bit rows.
inline constexpr unsigned kMaxPictureSide = 30000;
inline constexpr size_t kMaxPictureBytes = size_t{1} << 30;

// A PNG picture as 24-bit top-down DIB rows (B, G, R; rows padded to 4
// bytes), transparent parts laid over white.  False with the reason on bad
// input.
bool ReadPngFile(const std::string& path, LONG& width, LONG& height, std::vector<BYTE>& rows, std::string& why);
bool ReadPngBytes(const BYTE* bytes, size_t size, LONG& width, LONG& height, std::vector<BYTE>& rows,
                  std::string& why);

// One page with the picture as large as the printable area allows; 1, or -1
// when the page could not be drawn.
int DrawPicture(HDC hdc, LONG width, LONG height, const std::vector<BYTE>& rows);
