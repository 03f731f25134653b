#include "picture.h"

#include <png.h>

#include <algorithm>

namespace {

// Reads the picture whose header `image` has begun to read.
bool FinishPng(png_image& image, LONG& width, LONG& height, std::vector<BYTE>& rows, std::string& why)
{
    if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
        png_image_free(&image);
        why = "the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels; at most " + std::to_string(kMaxPictureSide) + " a side are printed";
        return false;
    }
    image.format = PNG_FORMAT_BGR;
    const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) / 4 * 4;
    if (stride * image.height > kMaxPictureBytes) {
        png_image_free(&image);
        why = "the picture needs more than 1 GB";
        return false;
    }
    rows.assign(stride * image.height, 0xFF);
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, rows.data(), static_cast<png_int_32>(stride), nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    width = static_cast<LONG>(image.width);
    height = static_cast<LONG>(image.height);
    return true;
}

}  // namespace

bool ReadPngFile(const std::string& path, LONG& width, LONG& height, std::vector<BYTE>& rows, std::string& why)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = image.message;
        return false;
    }
    return FinishPng(image, width, height, rows, why);
}

bool ReadPngBytes(const BYTE* bytes, size_t size, LONG& width, LONG& height, std::vector<BYTE>& rows,
                  std::string& why)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        why = image.message;
        return false;
    }
    return FinishPng(image, width, height, rows, why);
}

// One page with the picture as large as the printable area allows.
int DrawPicture(HDC hdc, LONG width, LONG height, const std::vector<BYTE>& rows) {
    const double areaW = GetDeviceCaps(hdc, HORZRES), areaH = GetDeviceCaps(hdc, VERTRES);
    const double scale = std::min(areaW / width, areaH / height);
    const int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    if (StartPage(hdc) <= 0) return -1;
    const int drawn = StretchDIBits(hdc, static_cast<int>((areaW - w) / 2), static_cast<int>((areaH - h) / 2), w, h, 0,
                                    0, width, height, rows.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    if (EndPage(hdc) <= 0 || drawn != height) return -1;
    return 1;
}
