#include "pclxl_summary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pxl {
namespace {

// A reader over the stream with a small buffer; skips without keeping bytes.
class Reader {
public:
    explicit Reader(std::istream& in) : in_(in), buf_(1 << 16) {}

    bool Byte(uint8_t& b) {
        if (pos_ == end_ && !Fill()) return false;
        b = buf_[pos_++];
        ++total_;
        return true;
    }
    bool Peek(uint8_t& b) {
        if (pos_ == end_ && !Fill()) return false;
        b = buf_[pos_];
        return true;
    }
    bool Skip(uint64_t n) {
        while (n) {
            if (pos_ == end_ && !Fill()) return false;
            size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - pos_));
            pos_ += take;
            total_ += take;
            n -= take;
        }
        return true;
    }
    // An unsigned value of `size` bytes in the stream's byte order.
    bool Number(int size, bool lowFirst, uint64_t& v) {
        v = 0;
        for (int i = 0; i < size; ++i) {
            uint8_t b;
            if (!Byte(b)) return false;
            v = lowFirst ? v | (uint64_t{b} << (8 * i)) : (v << 8) | b;
        }
        return true;
    }
    // A line up to its line feed (not kept), at most 4096 characters.
    bool Line(std::string& line) {
        line.clear();
        uint8_t b;
        while (Byte(b)) {
            if (b == '\n') return true;
            if (line.size() < 4096) line += static_cast<char>(b);
        }
        return !line.empty();
    }
    uint64_t Total() const { return total_; }

private:
    bool Fill() {
        in_.read(reinterpret_cast<char*>(buf_.data()), static_cast<std::streamsize>(buf_.size()));
        pos_ = 0;
        end_ = static_cast<size_t>(in_.gcount());
        return end_ > 0;
    }
    std::istream& in_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, end_ = 0;
    uint64_t total_ = 0;
};

constexpr char kUel[] = "\x1b%-12345X";
constexpr uint8_t kBeginPage = 0x43, kEndPage = 0x44;
constexpr uint16_t kPageCopies = 0x31;

int ElementSize(uint8_t tag) {
    static const int kSizes[] = {1, 2, 4, 2, 4, 4};
    int t = tag & 0x07;  // the same element order for scalars, arrays, pairs and boxes
    return t < 6 ? kSizes[t] : 0;
}

// Reads PJL lines (after any UELs) up to the stream header or the end.
// Returns true when a stream header was read.
bool ReadPjl(Reader& r, Summary& s, bool& lowFirst) {
    std::string line;
    while (r.Line(line)) {
        while (line.rfind(kUel, 0) == 0) line.erase(0, std::strlen(kUel));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(") HP-PCL XL", 0) == 0 || line.rfind("( HP-PCL XL", 0) == 0) {
            lowFirst = line[0] == ')';
            return true;
        }
        auto value = [&](const char* key) -> const char* {
            size_t n = std::strlen(key);
            return line.size() > n && line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        if (const char* v = value("@PJL SET COPIES=")) s.pjlCopies = std::max(1, std::atoi(v));
        else if (const char* v = value("@PJL SET QTY=")) s.pjlQuantity = std::max(1, std::atoi(v));
        else if (const char* v = value("@PJL SET DUPLEX=")) s.duplex = std::strcmp(v, "ON") == 0;
        else if (const char* v = value("@PJL SET BINDING=")) s.binding = v;
    }
    return false;
}

}  // namespace

Summary Summarize(std::istream& in) {
    Summary s;
    Reader r(in);
    bool lowFirst = true;
    if (!ReadPjl(r, s, lowFirst)) {
        s.error = "no PCL XL stream header";
        s.bytes = r.Total();
        return s;
    }
    uint64_t lastValue = 0;
    bool haveValue = false, pageOpen = false, pageCopiesSet = false;
    uint64_t pageCopies = 1;
    auto fail = [&](const std::string& why) {
        s.error = why + " at byte " + std::to_string(r.Total());
    };
    uint8_t b;
    while (s.error.empty() && r.Byte(b)) {
        if (b == 0x1B) {  // the UEL that ends the stream; the PJL trailer follows
            if (!r.Skip(std::strlen(kUel) - 1)) break;
            bool dummy;
            ReadPjl(r, s, dummy);
            break;
        }
        if (b == 0x00 || (b >= 0x09 && b <= 0x0D) || b == 0x20) continue;
        if (b >= 0xC0 && b <= 0xC5) {
            haveValue = r.Number(ElementSize(b), lowFirst, lastValue);
            if (!haveValue) fail("the stream ends inside a value");
        } else if (b >= 0xC8 && b <= 0xCD) {
            uint8_t lenTag;
            uint64_t count = 0;
            if (!r.Byte(lenTag) || (lenTag != 0xC0 && lenTag != 0xC1) ||
                !r.Number(ElementSize(lenTag), lowFirst, count) || !r.Skip(count * ElementSize(b)))
                fail("a broken array");
            haveValue = false;
        } else if ((b >= 0xD0 && b <= 0xD5) || (b >= 0xE0 && b <= 0xE5)) {
            if (!r.Skip(static_cast<uint64_t>(ElementSize(b)) * (b >= 0xE0 ? 4 : 2))) fail("the stream ends inside a value");
            haveValue = false;
        } else if (b == 0xF8 || b == 0xF9) {
            uint64_t id = 0;
            if (!r.Number(b == 0xF8 ? 1 : 2, lowFirst, id)) {
                fail("the stream ends inside an attribute");
            } else if (id == kPageCopies && haveValue) {
                pageCopies = lastValue;
                pageCopiesSet = true;
            }
            haveValue = false;
        } else if (b == 0xFA || b == 0xFB) {
            uint64_t length = 0;
            if (!r.Number(b == 0xFA ? 4 : 1, lowFirst, length) || !r.Skip(length)) fail("broken embedded data");
        } else if (b >= 0x41 && b <= 0xBF) {
            if (b == kBeginPage) {
                if (pageOpen) fail("a page begins inside a page");
                pageOpen = true;
                ++s.pages;
            } else if (b == kEndPage) {
                if (!pageOpen) fail("a page ends that was not begun");
                pageOpen = false;
                s.pageCopies += pageCopiesSet ? pageCopies : static_cast<uint64_t>(s.pjlCopies);
            }
            pageCopiesSet = false;
            haveValue = false;
        } else {
            fail("an unknown tag");
        }
    }
    if (s.error.empty() && pageOpen) s.error = "the job ends inside a page";
    while (r.Byte(b)) {  // anything after the trailer
    }
    s.bytes = r.Total();
    return s;
}

}  // namespace pxl
