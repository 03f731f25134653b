// Pictures for qm-print: PNG and binary PNM (PBM, PGM, PPM) files handed out
// as top-down DIB rows at their own depth, as an application holds them: 1 bit
// with a two-colour table, 8-bit grey with a 256-grey table, or 24-bit B G R.
// Rows are read a band at a time, so a picture of any size needs only a band
// of memory (a PNM file with pread, straight into the band when its rows
// already are DIB rows).  `PictureQueue` reads the pictures of a job in order
// on other cores, ahead of the one being drawn.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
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
    // The same rows written to `out` (stride * count bytes).  False with the
    // reason when the file is damaged or was cut short while read.
    bool Read(LONG first, LONG count, BYTE* out, std::string& why);
    // Whether the rows are read all at once on the first call (interlaced
    // and transparent PNG pictures), into memory of the whole picture.
    bool ReadsWhole() const;
    // Whether the rows are decoded (PNG), not copied from the file (PNM).
    bool Decoded() const;

    LONG width = 0, height = 0;
    int bits = 0;       // 1, 8 or 24
    size_t stride = 0;  // bytes a row, a multiple of 4
    RGBQUAD colours[256] = {};  // for 1 and 8 bits

private:
    bool ReadWhole(std::string& why);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pictures of a job read on worker threads, each picture by one worker
// from its top, ahead of the picture the caller draws; the caller takes the
// pictures in order and each one's bands in order.  The bands read and not
// yet drawn are held up to `budget` bytes in all (`most`, at least `budget`,
// while a decoded picture is read), a picture ahead of the one drawn up to its
// share: `budget` / workers, or for a decoded picture three quarters of its
// rows when that is more.  Past these only the picture being drawn is read
// on, a band ahead of the one drawn.  A band handed back is used again for
// the next.  No workers: each band is read when asked for, into one buffer.
class PictureQueue {
public:
    // An allocator that leaves new bytes as they come: a band buffer is
    // written whole before it is read, and clearing it first costs as much
    // as reading a band of a simple picture.
    template <class T>
    struct Uncleared : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Uncleared<U>;
        };
        Uncleared() = default;
        template <class U>
        Uncleared(const Uncleared<U>&) noexcept {}
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... A>
        void construct(U* p, A&&... a) {
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
        }
    };
    using Bytes = std::vector<BYTE, Uncleared<BYTE>>;
    // A band of rows: [first, first + count), `stride` bytes a row.
    struct Band {
        Bytes bytes;
        LONG first = 0, count = 0;
    };
    PictureQueue(std::vector<std::string> paths, LONG bandRows, unsigned workers, size_t budget, size_t most);
    ~PictureQueue();  // stops the workers
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // The next picture opened (its size, depth and colours), or null with the
    // reason; null with "" past the last one.
    const Picture* Next(std::string& why);
    // The next band of the picture Next gave, or null with the reason.  Valid
    // until the next call.
    const Band* NextBand(std::string& why);

    // Workers for this process: one fewer than the cores it may run on, at
    // most `most`.
    static unsigned SpareCores(unsigned most);

private:
    struct State;
    std::unique_ptr<State> state_;
};
