#include "picture.h"

#include <fcntl.h>
#include <png.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "kernel/pause_point.h"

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
    FILE* file = nullptr;
    std::vector<char> fileBuffer;  // the file's stdio buffer (closed before it goes)
    // PNM
    bool pnm = false;
    long maxval = 255;
    size_t fileRow = 0, sampleBytes = 1, offset = 0;
    std::vector<BYTE> fileRows;  // a band of rows as the file holds them
    // PNG read row by row, or whole (interlaced or transparent pictures)
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngError err;
    bool whole = false, transparent = false;
    LONG next = 0;  // the next row the file gives
    std::string broken;  // why reading failed: the rows after it are not read
    std::vector<BYTE> band;  // Rows' band, or the whole picture read at once

    ~Impl() {
        if (png) png_destroy_read_struct(&png, &info, nullptr);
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
    // Opened without waiting: a FIFO that no program writes into yet would
    // hold the run without a word.  Only a file is read: its rows are read
    // again by offset, and its size tells whether it holds them all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat kind {};
    if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        why = S_ISFIFO(kind.st_mode) ? "it is a pipe; pictures are read from files only (save it to a file first)"
              : S_ISDIR(kind.st_mode) ? "it is a folder"
                                      : "it is not a file; pictures are read from files only";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m.file = ::fdopen(fd, "rb");
    if (!m.file) {
        why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // libpng asks for the file a few kilobytes at a time: a larger buffer
    // reads a photograph in an eighth of the calls.
    m.fileBuffer.resize(size_t{64} << 10);
    std::setvbuf(m.file, m.fileBuffer.data(), _IOFBF, m.fileBuffer.size());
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
        ::posix_fadvise(fileno(m.file), 0, 0, POSIX_FADV_SEQUENTIAL);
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

namespace {

// Reads count bytes at offset, through interruptions and short reads.  The
// bytes read (fewer than count at the end of the file), or -1 with errno.
ssize_t ReadAt(int fd, BYTE* out, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

const BYTE* Picture::Rows(LONG first, LONG count, std::string& why) {
    Impl& m = *impl_;
    if (m.whole) {
        // Read whole: the rows are handed out where they lie.
        if (first < 0 || count <= 0 || first + count > height) {
            why = "rows outside the picture";
            return nullptr;
        }
        if (!ReadWhole(why)) return nullptr;
        return m.band.data() + static_cast<size_t>(first) * stride;
    }
    if (m.band.size() < stride * static_cast<size_t>(std::max(count, LONG{0})))
        m.band.resize(stride * static_cast<size_t>(count));
    return Read(first, count, m.band.data(), why) ? m.band.data() : nullptr;
}

bool Picture::ReadsWhole() const { return impl_->whole; }

bool Picture::Decoded() const { return !impl_->pnm; }

bool Picture::ReadWhole(std::string& why) {
    Impl& m = *impl_;
    if (!m.broken.empty()) {
        why = m.broken;
        return false;
    }
    if (!m.band.empty()) return true;
    m.band.resize(stride * static_cast<size_t>(height));
    if (!m.transparent) {
        // Interlaced: all passes at once into the whole picture, so that
        // it reads as the same picture not interlaced does.
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        for (LONG y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = m.band.data() + static_cast<size_t>(y) * stride;
        if (setjmp(m.err.jump)) {
            m.band.clear();
            why = m.broken = m.err.message;
            return false;
        }
        png_read_image(m.png, rows.data());
        return true;
    }
    if (m.png) {
        png_destroy_read_struct(&m.png, &m.info, nullptr);
        m.png = nullptr;
    }
    // Read again from its start, from the file opened (never by its name,
    // which may name another file by now); a file rewritten in place since
    // its header was read is refused, as its rows no longer fit the picture.
    std::rewind(m.file);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, m.file)) {
        why = m.broken = image.message;
        m.band.clear();
        return false;
    }
    if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
        why = m.broken = "the picture changed while it was read";
        png_image_free(&image);
        m.band.clear();
        return false;
    }
    image.format = bits == 8 ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, m.band.data(), static_cast<png_int_32>(stride), nullptr)) {
        why = m.broken = image.message;
        png_image_free(&image);
        m.band.clear();
        return false;
    }
    return true;
}

bool Picture::Read(LONG first, LONG count, BYTE* out, std::string& why) {
    Impl& m = *impl_;
    if (first < 0 || count <= 0 || first + count > height) {
        why = "rows outside the picture";
        return false;
    }
    if (!m.broken.empty()) {
        why = m.broken;
        return false;
    }
    if (m.pnm) {
        // Read with pread, a band at a time: a file cut short while it is
        // read is an error, not a fault of memory that is no longer there.
        // A test holds the read here to cut the file at that very moment.
        winsim::PausePoint("picture-rows");
        const bool asDib = bits != 24 && m.sampleBytes == 1 && (m.maxval == 255 || bits == 1) && m.fileRow == stride;
        const size_t want = m.fileRow * static_cast<size_t>(count);
        if (!asDib && m.fileRows.size() < want) m.fileRows.resize(want);
        BYTE* in = asDib ? out : m.fileRows.data();
        const ssize_t got =
            ReadAt(fileno(m.file), in, want, static_cast<off_t>(m.offset + static_cast<size_t>(first) * m.fileRow));
        if (got < 0) {
            why = m.broken = std::string("the file cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (static_cast<size_t>(got) < want) {
            why = m.broken = "the file was cut short while it was read: it ends after " +
                             std::to_string(first + static_cast<LONG>(static_cast<size_t>(got) / m.fileRow)) + " of its " +
                             std::to_string(height) + " rows";
            return false;
        }
        if (asDib) return true;  // already DIB rows
        const size_t used = bits == 1 ? m.fileRow : static_cast<size_t>(width) * (bits / 8);
        for (LONG y = 0; y < count; ++y, in += m.fileRow) {
            BYTE* row = out + static_cast<size_t>(y) * stride;
            if (m.sampleBytes == 2) {
                for (size_t i = 0; i < used; ++i)
                    row[i] = static_cast<BYTE>(std::min<long>(in[2 * i] * 256 + in[2 * i + 1], m.maxval) * 255 / m.maxval);
            } else if (bits == 24 && m.maxval == 255) {
                // R G B to B G R in the one pass that copies the row.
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
        return true;
    }
    // PNG
    if (m.whole) {
        if (!ReadWhole(why)) return false;
        std::memcpy(out, m.band.data() + static_cast<size_t>(first) * stride, stride * static_cast<size_t>(count));
        return true;
    }
    if (first != m.next) {
        why = "rows asked for out of order";
        return false;
    }
    if (setjmp(m.err.jump)) {
        why = m.broken = m.err.message;
        return false;
    }
    for (LONG y = 0; y < count; ++y) {
        BYTE* row = out + static_cast<size_t>(y) * stride;
        std::memset(row + stride - 4, 0, 4);  // the padding is not the picture's
        png_read_row(m.png, row, nullptr);
    }
    m.next = first + count;
    return true;
}

// One picture of a queue: opened and read by one worker.
struct PictureSlot {
    Picture picture;
    bool opened = false, failed = false;
    std::string why;  // why opening or reading failed
    std::deque<PictureQueue::Band> ready;  // bands read, not yet taken
    size_t readyBytes = 0;
};

struct PictureQueue::State {
    std::vector<std::string> paths;
    LONG bandRows = 0;
    unsigned workers = 0;
    size_t budget = 0, most = 0;
    std::mutex mutex;
    std::condition_variable changed;
    // A worker keeps its picture's slot while it reads, should the caller
    // move past the picture first.
    std::vector<std::shared_ptr<PictureSlot>> slots;
    size_t next = 0;     // the next picture a worker takes
    size_t current = 0;  // the picture the caller draws
    bool begun = false;  // whether Next has given a picture
    size_t held = 0;     // bytes of the bands read and not handed back
    std::vector<Bytes> spare;  // buffers handed back
    Band given;  // the band the caller has
    Band direct;  // without workers: the one band, read into when asked for
    LONG nextRow = 0;  // without workers: the next row of the picture drawn
    bool stop = false;
    std::vector<std::thread> threads;

    // The bytes of bands a picture may hold before they are drawn: its part
    // of the budget, or for a PNG picture three quarters of its rows when
    // that is more.  PNG rows take longer to decode than to draw: the
    // workers decode their pictures side by side while the picture drawn
    // goes as fast as its rows come, so that when it is done the next one is
    // most of the way decoded, and its rows must wait until they are drawn
    // (a smaller share stalls the workers ahead and leaves the pictures
    // decoded nearly one at a time).  PNM rows are read faster than they are
    // drawn: holding more of them gains nothing and costs memory and cache.
    size_t Share(const Picture& p) const {
        const size_t part = budget / workers;
        return p.Decoded() ? std::max(part, p.stride * static_cast<size_t>(p.height) / 4 * 3) : part;
    }

    // A buffer of at least `bytes`, kept at the largest size it had: a band
    // buffer is made once and used again, page after page.
    Bytes Buffer(size_t bytes) {
        Bytes b;
        if (!spare.empty()) {
            b = std::move(spare.back());
            spare.pop_back();
        }
        if (b.size() < bytes) b.resize(bytes);
        return b;
    }
    void HandBack() {
        if (given.bytes.empty()) return;
        held -= given.bytes.size();
        spare.push_back(std::move(given.bytes));
        given = Band{};
        changed.notify_all();
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next >= slots.size() || next <= current + workers; });
            if (stop || next >= slots.size()) return;
            const size_t i = next++;
            const std::shared_ptr<PictureSlot> keep = slots[i];
            PictureSlot& s = *keep;
            lock.unlock();
            std::string why;
            const bool opened = s.picture.Open(paths[i], why);
            lock.lock();
            s.opened = true;
            s.failed = !opened;
            s.why = why;
            changed.notify_all();
            if (!opened) continue;
            // A picture read whole waits until it is drawn: it alone may
            // hold that much memory.
            if (s.picture.ReadsWhole()) changed.wait(lock, [&] { return stop || current >= i; });
            const Picture& p = s.picture;
            for (LONG y = 0; y < p.height && !stop && current <= i; y += bandRows) {
                const LONG count = std::min(bandRows, p.height - y);
                const size_t bytes = p.stride * static_cast<size_t>(count);
                // All the bands held within the budget (`most` for a decoded
                // picture), a picture ahead of the one drawn within its
                // share; the picture being drawn may always read a band ahead
                // of the one drawn.
                const size_t share = Share(p), all = p.Decoded() ? most : budget;
                changed.wait(lock, [&] {
                    if (stop || current > i) return true;
                    if (current == i) return held + bytes <= all || s.ready.size() < 2;
                    return held + bytes <= all && s.readyBytes + bytes <= share;
                });
                if (stop) return;
                if (current > i) break;
                Band band{Buffer(bytes), y, count};
                held += band.bytes.size();
                lock.unlock();
                const bool read = s.picture.Read(y, count, band.bytes.data(), why);
                lock.lock();
                if (!read || current > i) {
                    held -= band.bytes.size();
                    spare.push_back(std::move(band.bytes));
                    if (current > i) break;
                    s.failed = true;
                    s.why = why;
                    changed.notify_all();
                    break;
                }
                s.readyBytes += band.bytes.size();
                s.ready.push_back(std::move(band));
                changed.notify_all();
            }
        }
    }
};

PictureQueue::PictureQueue(std::vector<std::string> paths, LONG bandRows, unsigned workers, size_t budget, size_t most)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.paths = std::move(paths);
    s.bandRows = std::max(bandRows, LONG{1});
    s.workers = static_cast<unsigned>(std::min<size_t>(workers, s.paths.size()));
    s.budget = budget;
    s.most = std::max(budget, most);
    for (size_t i = 0; i < s.paths.size(); ++i) s.slots.push_back(std::make_shared<PictureSlot>());
    for (unsigned i = 0; i < s.workers; ++i) s.threads.emplace_back([&s] { s.Work(); });
}

PictureQueue::~PictureQueue() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    s.changed.notify_all();
    for (std::thread& t : s.threads) t.join();
}

const Picture* PictureQueue::Next(std::string& why) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.HandBack();
    if (s.begun && s.current < s.slots.size()) {
        // Done with: its file and its bands go.
        for (Band& b : s.slots[s.current]->ready) {
            s.held -= b.bytes.size();
            s.spare.push_back(std::move(b.bytes));
        }
        s.slots[s.current].reset();
        ++s.current;
        s.changed.notify_all();
    }
    s.begun = true;
    s.nextRow = 0;
    why.clear();
    if (s.current >= s.slots.size()) return nullptr;
    PictureSlot& slot = *s.slots[s.current];
    if (s.workers == 0) {
        lock.unlock();
        slot.opened = true;
        slot.failed = !slot.picture.Open(s.paths[s.current], slot.why);
    } else {
        s.changed.wait(lock, [&] { return slot.opened; });
    }
    if (slot.failed) {
        why = slot.why;
        return nullptr;
    }
    return &slot.picture;
}

const PictureQueue::Band* PictureQueue::NextBand(std::string& why) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.begun || s.current >= s.slots.size() || !s.slots[s.current]->opened) {
        why = "no picture to read";
        return nullptr;
    }
    if (s.slots[s.current]->failed) {
        // The reason the picture's reader gave, on whichever thread it read.
        why = s.slots[s.current]->why;
        return nullptr;
    }
    PictureSlot& slot = *s.slots[s.current];
    if (s.workers == 0) {
        // One buffer, read into when asked for.
        const Picture& p = slot.picture;
        const LONG first = s.nextRow, count = std::min(s.bandRows, p.height - first);
        if (count <= 0) {
            why = "no rows left in the picture";
            return nullptr;
        }
        const size_t bytes = p.stride * static_cast<size_t>(count);
        if (s.direct.bytes.size() < bytes) s.direct.bytes.resize(bytes);
        s.direct.first = first;
        s.direct.count = count;
        s.nextRow = first + count;
        lock.unlock();
        if (!slot.picture.Read(first, count, s.direct.bytes.data(), why)) return nullptr;
        return &s.direct;
    }
    s.HandBack();
    s.changed.wait(lock, [&] { return !slot.ready.empty() || slot.failed; });
    if (slot.ready.empty()) {
        why = slot.why;
        return nullptr;
    }
    s.given = std::move(slot.ready.front());
    slot.ready.pop_front();
    slot.readyBytes -= s.given.bytes.size();
    s.changed.notify_all();
    return &s.given;
}

unsigned PictureQueue::SpareCores(unsigned most) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(cores - 1, 0, static_cast<int>(most)));
}
