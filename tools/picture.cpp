#include "picture.h"

#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>

namespace {

struct PngError {
    std::jmp_buf jump;
    char message[200] = "";
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message);
    std::longjmp(e->jump, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// The next number of a PNM header, past white space and comments.
bool PnmNumber(FILE* f, long& v) {
    int c = std::fgetc(f);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(f);
        if (c != '#') break;
        while (c != EOF && c != '\n') c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > 1000000) return false;
        c = std::fgetc(f);
    }
    // One white-space character ends the number (and the header).
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// GCC builds the loop twice, plain and for AVX2, and picks one when loaded;
// clang cannot clone templates and vectorises the plain loop on its own.
#if defined(__clang__)
#define QM_VECTOR_CLONES
#else
#define QM_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), optimize("tree-vectorize")))
#endif

// R G B to B G R, kept free of aliasing and branches so that the compiler
// makes vector code of it (with AVX2 where the processor has it).
QM_VECTOR_CLONES void SwapRgb(
    const unsigned char* __restrict in, unsigned char* __restrict out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        out[3 * i] = in[3 * i + 2];
        out[3 * i + 1] = in[3 * i + 1];
        out[3 * i + 2] = in[3 * i];
    }
}

}  // namespace

struct Picture::Impl {
    std::string path;
    FILE* file = nullptr;
    // PNM
    bool pnm = false;
    long maxval = 255;
    size_t fileRow = 0, sampleBytes = 1, offset = 0;
    void* map = MAP_FAILED;
    size_t mapSize = 0, released = 0;
    // PNG read row by row, or whole (interlaced or transparent pictures)
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngError err;
    bool whole = false, transparent = false;
    LONG next = 0;  // the next row the file gives
    std::string broken;  // why reading failed: the rows after it are not read
    std::vector<BYTE> band;

    ~Impl() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
        if (map != MAP_FAILED) ::munmap(map, mapSize);
        if (file) std::fclose(file);
    }
};

Picture::Picture() : impl_(std::make_unique<Impl>()) {}
Picture::~Picture() = default;

namespace {

bool CheckSize(Picture& p, long w, long h, int bits, std::string& why) {
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
        why = "the picture is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
              std::to_string(kMaxPictureSide) + " a side are printed";
        return false;
    }
    p.width = static_cast<LONG>(w);
    p.height = static_cast<LONG>(h);
    p.bits = bits;
    p.stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    if (p.stride * static_cast<size_t>(h) > kMaxPictureBytes) {
        why = "the picture needs more than 1 GB";
        return false;
    }
    if (bits == 8)
        for (int i = 0; i < 256; ++i) p.colours[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return true;
}

}  // namespace

bool Picture::Open(const std::string& path, std::string& why) {
    Impl& m = *impl_;
    m.path = path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        why = "it is a folder";
        return false;
    }
    m.file = std::fopen(path.c_str(), "rb");
    if (!m.file) {
        why = std::strerror(errno);
        return false;
    }
    unsigned char magic[8] = {};
    size_t got = std::fread(magic, 1, sizeof magic, m.file);
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '4' || magic[1] == '5' || magic[1] == '6')) {
        std::fseek(m.file, 2, SEEK_SET);
        const char kind = static_cast<char>(magic[1]);
        long w = 0, h = 0, maxval = 1;
        if (!PnmNumber(m.file, w) || !PnmNumber(m.file, h) || (kind != '4' && !PnmNumber(m.file, maxval))) {
            why = "the PNM header is damaged";
            return false;
        }
        if (maxval < 1 || maxval > 65535) {
            why = "the PNM maximum value " + std::to_string(maxval) + " is outside 1 to 65535";
            return false;
        }
        if (!CheckSize(*this, w, h, kind == '4' ? 1 : kind == '5' ? 8 : 24, why)) return false;
        if (bits == 1) {  // PBM: a set bit is black
            colours[0] = RGBQUAD{255, 255, 255, 0};
            colours[1] = RGBQUAD{0, 0, 0, 0};
        }
        m.pnm = true;
        m.maxval = maxval;
        m.sampleBytes = maxval > 255 ? 2 : 1;
        m.fileRow = bits == 1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * (bits / 8) * m.sampleBytes;
        const long offset = std::ftell(m.file);
        struct stat st {};
        if (offset < 0 || ::fstat(fileno(m.file), &st) != 0) {
            why = std::strerror(errno);
            return false;
        }
        m.offset = static_cast<size_t>(offset);
        const size_t available = static_cast<size_t>(st.st_size) > m.offset ? static_cast<size_t>(st.st_size) - m.offset : 0;
        if (available / m.fileRow < static_cast<size_t>(h)) {
            why = "the PNM file ends after " + std::to_string(available / m.fileRow) + " of its " + std::to_string(h) +
                  " rows";
            return false;
        }
        m.mapSize = m.offset + m.fileRow * static_cast<size_t>(h);
        m.map = ::mmap(nullptr, m.mapSize, PROT_READ, MAP_PRIVATE, fileno(m.file), 0);
        if (m.map == MAP_FAILED) {
            why = std::strerror(errno);
            return false;
        }
        ::madvise(m.map, m.mapSize, MADV_SEQUENTIAL);
        return true;
    }
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) {
        std::rewind(m.file);
        m.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m.err, OnPngError, OnPngWarning);
        m.info = m.png ? png_create_info_struct(m.png) : nullptr;
        if (!m.png || !m.info) {
            why = "not enough memory";
            return false;
        }
        if (setjmp(m.err.jump)) {
            why = m.err.message;
            return false;
        }
        png_init_io(m.png, m.file);
        png_read_info(m.png, m.info);
        png_uint_32 w = 0, h = 0;
        int depth = 0, type = 0, interlace = 0;
        png_get_IHDR(m.png, m.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
        const bool transparent = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(m.png, m.info, PNG_INFO_tRNS);
        int depthOut = 24;
        if (!transparent && type == PNG_COLOR_TYPE_GRAY) depthOut = depth == 1 ? 1 : 8;
        if (!CheckSize(*this, std::min<png_uint_32>(w, 1u << 30), std::min<png_uint_32>(h, 1u << 30), depthOut, why))
            return false;
        if (bits == 1) {  // PNG grey: a set bit is white
            colours[0] = RGBQUAD{0, 0, 0, 0};
            colours[1] = RGBQUAD{255, 255, 255, 0};
        }
        // Pictures with transparency are laid over white by the simplified
        // reader, whole; interlaced ones are read whole, with the same
        // transformations as rows read one by one.
        m.whole = transparent || interlace != PNG_INTERLACE_NONE;
        m.transparent = transparent;
        if (transparent) return true;
        if (type == PNG_COLOR_TYPE_GRAY) {
            if (depth == 16) png_set_strip_16(m.png);
            if (depth > 1 && depth < 8) png_set_expand_gray_1_2_4_to_8(m.png);
        } else {
            if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(m.png);
            if (depth == 16) png_set_strip_16(m.png);
            png_set_bgr(m.png);
        }
        if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(m.png);
        png_read_update_info(m.png, m.info);
        return true;
    }
    if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '3') {
        why = "a plain-text PNM file; only the binary kinds (P4, P5, P6) are read";
        return false;
    }
    why = "neither a PNG nor a binary PNM (PBM, PGM, PPM) file";
    return false;
}

const BYTE* Picture::Rows(LONG first, LONG count, std::string& why) {
    Impl& m = *impl_;
    if (first < 0 || count <= 0 || first + count > height) {
        why = "rows outside the picture";
        return nullptr;
    }
    if (m.pnm) {
        const BYTE* in = static_cast<const BYTE*>(m.map) + m.offset + static_cast<size_t>(first) * m.fileRow;
        // The pages of rows already drawn are let go of.
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t done = static_cast<size_t>(in - static_cast<const BYTE*>(m.map)) / page * page;
        if (done > m.released + (size_t{4} << 20)) {
            ::madvise(static_cast<BYTE*>(m.map) + m.released, done - m.released, MADV_DONTNEED);
            m.released = done;
        }
        if (bits != 24 && m.sampleBytes == 1 && (m.maxval == 255 || bits == 1) && m.fileRow == stride)
            return in;  // already DIB rows
        m.band.resize(stride * static_cast<size_t>(count));
        const size_t used = bits == 1 ? m.fileRow : static_cast<size_t>(width) * (bits / 8);
        for (LONG y = 0; y < count; ++y, in += m.fileRow) {
            BYTE* row = m.band.data() + static_cast<size_t>(y) * stride;
            if (m.sampleBytes == 2) {
                for (size_t i = 0; i < used; ++i)
                    row[i] = static_cast<BYTE>(std::min<long>(in[2 * i] * 256 + in[2 * i + 1], m.maxval) * 255 / m.maxval);
            } else if (bits == 24 && m.maxval == 255) {
                // R G B to B G R in the one pass that reads the file.
                SwapRgb(in, row, used / 3);
                std::memset(row + used, 0, stride - used);
                continue;
            } else if (bits == 1 || m.maxval == 255) {
                std::memcpy(row, in, used);
            } else {
                for (size_t i = 0; i < used; ++i) row[i] = static_cast<BYTE>(std::min<long>(in[i], m.maxval) * 255 / m.maxval);
            }
            if (bits == 24)
                for (size_t i = 0; i < used; i += 3) std::swap(row[i], row[i + 2]);  // R G B to B G R
            std::memset(row + used, 0, stride - used);
        }
        return m.band.data();
    }
    // PNG
    if (!m.broken.empty()) {
        why = m.broken;
        return nullptr;
    }
    if (m.whole) {
        if (m.band.empty() && !m.transparent) {
            // Interlaced: all passes at once into the whole picture, so that
            // it reads as the same picture not interlaced does.
            m.band.resize(stride * static_cast<size_t>(height));
            std::vector<png_bytep> rows(static_cast<size_t>(height));
            for (LONG y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = m.band.data() + static_cast<size_t>(y) * stride;
            if (setjmp(m.err.jump)) {
                m.band.clear();
                why = m.broken = m.err.message;
                return nullptr;
            }
            png_read_image(m.png, rows.data());
        } else if (m.band.empty()) {
            m.band.resize(stride * static_cast<size_t>(height));
            if (m.png) {
                png_destroy_read_struct(&m.png, &m.info, nullptr);
                m.png = nullptr;
            }
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, m.path.c_str())) {
                why = m.broken = image.message;
                m.band.clear();
                return nullptr;
            }
            image.format = bits == 8 ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
            png_color white{255, 255, 255};
            if (!png_image_finish_read(&image, &white, m.band.data(), static_cast<png_int_32>(stride), nullptr)) {
                why = m.broken = image.message;
                png_image_free(&image);
                m.band.clear();
                return nullptr;
            }
        }
        return m.band.data() + static_cast<size_t>(first) * stride;
    }
    if (first != m.next) {
        why = "rows asked for out of order";
        return nullptr;
    }
    m.band.resize(stride * static_cast<size_t>(count));
    if (setjmp(m.err.jump)) {
        why = m.broken = m.err.message;
        return nullptr;
    }
    for (LONG y = 0; y < count; ++y) {
        BYTE* row = m.band.data() + static_cast<size_t>(y) * stride;
        std::memset(row + stride - 4, 0, 4);  // the padding is not the picture's
        png_read_row(m.png, row, nullptr);
    }
    m.next = first + count;
    return m.band.data();
}
