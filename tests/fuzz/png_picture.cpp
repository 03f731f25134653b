// The printing tool's picture input: any bytes as the PNG file qm-print
// reads with libpng.  A picture that reads is checked against its rows, and
// a small one is printed through the driver on the simulated queue at its
// own size and at twice its width; the job must decode cleanly.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "tools/picture.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

// One printer DC on the simulated queue, made by the first Print call and kept for every later
// input, so a job per input does not also make a DC per input.
HDC g_dc = nullptr;

// Prints the picture as one job of one page, then takes the job's spooled bytes from the spooler
// and requires them to decode without errors.
void Print(const Picture& picture, const std::vector<BYTE>& rows)
{
    const LONG width = picture.width, height = picture.height;
    if (!g_dc) {
        g_dc = CreateDCW(u"WINSPOOL", qmfuzz::kQueue, nullptr, nullptr);
        if (!g_dc) qmfuzz::Broken("cannot make the printer DC");
        // Deleted before the plug-in's own statics go at exit.
        std::atexit([] { DeleteDC(g_dc); });
    }
    DOCINFOW di{sizeof(DOCINFOW), u"picture", nullptr, nullptr, 0};
    const int job = StartDocW(g_dc, &di);
    Check(job > 0, "the job does not start");
    // A header followed at once by 256 colour entries has the layout of a BITMAPINFO with a full
    // colour table, so one block serves every bit depth.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } table{};
    // A negative height makes the rows top-down, so the first row of rows is the top of the
    // picture.
    table.header = {sizeof(BITMAPINFOHEADER), width, -height, 1, static_cast<WORD>(picture.bits), BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(table.colours, picture.colours, sizeof table.colours);
    const BITMAPINFO& info = *reinterpret_cast<const BITMAPINFO*>(&table);
    Check(StartPage(g_dc) > 0, "the page does not start");
    // StretchDIBits returns the number of scan lines it drew, so for an 8-row picture both calls
    // must return 8.
    const int drawn = StretchDIBits(g_dc, 300, 300, width, height, 0, 0, width, height, rows.data(), &info,
                                    DIB_RGB_COLORS, SRCCOPY);
    // The second copy is twice as wide but just as tall, and starts at 600 + height: for height 8
    // the first copy ends at y 308 and the second begins at y 608.
    const int stretched = StretchDIBits(g_dc, 300, 600 + height, 2 * width, height, 0, 0, width, height, rows.data(),
                                        &info, DIB_RGB_COLORS, SRCCOPY);
    Check(drawn == height && stretched == height, "the picture is not drawn");
    Check(EndPage(g_dc) > 0 && EndDoc(g_dc) > 0, "the job does not end");

    std::string bytes;
    Check(winsim::Spooler_JobBytes(static_cast<DWORD>(job), bytes), "the spooler kept no job");
    pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!decoded.Ok()) {
        // Only the first 4000 characters of the error text are written, to keep a long listing
        // short.
        std::fprintf(stderr, "%s\n", decoded.ErrorText().substr(0, 4000).c_str());
        qmfuzz::Broken("the printed picture is not a clean job");
    }
    // Removes this job's host file so the files of earlier inputs do not pile up.
    for (const winsim::SpoolJob& j : winsim::Spooler_Jobs()) {
        std::error_code ec;
        if (j.id == static_cast<DWORD>(job)) std::filesystem::remove(j.hostFile, ec);
    }
}

// Writes a seed PNG with libpng's simplified API: the first call, with no buffer, only reports the
// size needed, and the second writes into a buffer of that size.
std::vector<uint8_t> Png(png_uint_32 width, png_uint_32 height, png_uint_32 format, bool withMap = false)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A fixed pattern: byte 13, for example, is 13*7 + 1 = 92.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
    std::vector<uint8_t> colours;
    if (withMap) {
        image.colormap_entries = 16;
        colours.resize(PNG_IMAGE_COLORMAP_SIZE(image));
        for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 29);
        // With a 16-entry colour map, each pixel is masked to 0..15 so it indexes an entry that
        // exists.
        for (uint8_t& p : pixels) p &= 15;
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, withMap ? colours.data() : nullptr);
    std::vector<uint8_t> out(size);
    if (!size || !png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0,
                                            withMap ? colours.data() : nullptr))
        qmfuzz::Broken("cannot write a seed picture");
    // The second write may use fewer bytes than the first call reported.
    out.resize(size);
    return out;
}

// Pictures of each kind libpng writes: grey, colour, with alpha, a
// palette, 16 bits a sample, one pixel and a wide strip.
void Seeds(const qmfuzz::SeedSink& write)
{
    write("grey-8x8", Png(8, 8, PNG_FORMAT_GRAY));
    write("rgb-16x12", Png(16, 12, PNG_FORMAT_RGB));
    write("rgba-10x10", Png(10, 10, PNG_FORMAT_RGBA));
    write("palette-9x7", Png(9, 7, PNG_FORMAT_RGB_COLORMAP, true));
    write("linear-16bit-6x6", Png(6, 6, PNG_FORMAT_LINEAR_RGB));
    write("one-pixel", Png(1, 1, PNG_FORMAT_RGB));
    write("strip-64x1", Png(64, 1, PNG_FORMAT_GA));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(true, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The process id in the name keeps processes that fuzz side by side off each other's file.
    static const std::string path = std::string(QM_FUZZ_TMP) + "/picture." + std::to_string(::getpid()) + ".png";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Picture picture;
    std::string why;
    if (!picture.Open(path, why)) {
        Check(!why.empty(), "a refused picture without a reason");
        return 0;
    }
    // For example, a 10-pixel row at 24 bits needs a stride of at least 30 bytes.
    Check(picture.width > 0 && picture.height > 0 && picture.stride >= size_t(picture.width) * picture.bits / 8,
          "rows do not match the picture's size");
    // Rows a band at a time, as the tool asks for them.
    std::vector<BYTE> rows;
    // Only pictures of at most 4096 pixels, such as 64x64 or 100x40, are kept and printed.
    const bool small = size_t(picture.width) * size_t(picture.height) <= 64 * 64;
    for (LONG first = 0; first < picture.height; first += 16) {
        // The last band holds what is left: a 40-row picture is read as bands of 16, 16 and 8
        // rows.
        const LONG count = std::min<LONG>(16, picture.height - first);
        const BYTE* band = picture.Rows(first, count, why);
        if (!band) {
            Check(!why.empty(), "damaged rows without a reason");
            return 0;
        }
        // The volatile sum makes every byte of the band be read.
        volatile BYTE sum = 0;
        for (size_t i = 0; i < picture.stride * size_t(count); ++i) sum = sum + band[i];
        if (small) rows.insert(rows.end(), band, band + picture.stride * size_t(count));
    }
    if (small) Print(picture, rows);
    return 0;
}
