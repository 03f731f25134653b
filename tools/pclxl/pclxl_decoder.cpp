// PCL XL reader for the tests.
#include "pclxl_decoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "pclxl_tables.h"

namespace pxl {

using namespace tables;

namespace {

// The universal exit sequence that frames a job; Uel() compares exactly kUelSize bytes of it, so
// that constant must stay equal to its length without the terminating NUL.
constexpr char kUel[] = "\x1B%-12345X";
constexpr size_t kUelSize = 9;
// Largest image or pattern whose rows the reader keeps.
constexpr size_t kMaxRasterBytes = size_t{64} << 20;
// Most attributes one operator's list keeps: far more than any operator
// takes; the rest are said once and dropped.
constexpr size_t kMaxAttributes = 255;

// Prints v in upper-case hex with at least digits digits, so Hex(0x1B) gives "0x1B" and Hex(0x5,
// 4) gives "0x0005"; wider values are printed in full, not cut.
std::string Hex(unsigned v, int digits = 2)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// A byte counts as a data-type tag exactly when the tables give it a type name, so ReadBinary and
// ReadValue agree on which bytes start a value.
bool IsTypeTag(uint8_t tag) { return TypeName(tag) != nullptr; }

// Byte width of one element: ubyte 1, the two 16-bit kinds 2, and every other kind (uint32,
// sint32, real32) 4.
size_t ElemSize(Elem e)
{
    switch (e) {
    case Elem::UByte: return 1;
    case Elem::UInt16:
    case Elem::SInt16: return 2;
    default: return 4;
    }
}

// Element type and shape of a data-type tag.
void Classify(uint8_t tag, Elem& elem, Shape& shape)
{
    // The low nibble indexes this list: scalars use columns 0 to 5 of row 0xC0, arrays columns 8
    // and up of the same row (hence col - 8), while row 0xD0 gives pairs and any other row boxes
    // in the same column order; so 0xC1 is a uint16 scalar, 0xC8 a ubyte array and 0xD5 a real32
    // pair.
    static const Elem kElems[] = {Elem::UByte, Elem::UInt16, Elem::UInt32, Elem::SInt16, Elem::SInt32, Elem::Real32};
    unsigned row = tag & 0xF0u, col = tag & 0x0Fu;
    if (row == 0xC0 && col < 6) {
        shape = Shape::Scalar;
        elem = kElems[col];
    } else if (row == 0xC0) {
        shape = Shape::Array;
        elem = kElems[col - 8];
    } else if (row == 0xD0) {
        shape = Shape::XY;
        elem = kElems[col];
    } else {
        shape = Shape::Box;
        elem = kElems[col];
    }
}

// Reals print through to_chars on the float with no precision, which gives the shortest text that
// reads back to the same float (0.1f prints "0.1"); integer kinds print through Int, which clamps
// and maps NaN to 0.
std::string FormatNumber(const Value& v, size_t i)
{
    if (v.elem == Elem::Real32) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v.num[i]));
        return std::string(buf, r.ptr);
    }
    return std::to_string(v.Int(i));
}

// An empty string is not counted as printable, so an empty ubyte array is listed as "[]" rather
// than as "".
bool IsPrintable(const std::string& s)
{
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Quotes and backslashes get a backslash in front; any byte outside 0x20..0x7E becomes \xHH, so a
// tab prints as \x09.
std::string Escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Renders an attribute's value for listings: a scalar of an enumerated attribute shows its table
// name when one matches, pairs and boxes appear in parentheses, a printable ubyte array becomes a
// quoted string, and other arrays show at most 64 elements.
std::string FormatValue(const Attribute& a)
{
    const Value& v = a.value;
    const AttrInfo* info = FindAttr(a.id);
    switch (v.shape) {
    case Shape::Scalar:
        // Reals are never matched to enum names, since Int would truncate 1.5 to 1 and pick the
        // name of a different value.
        if (info && v.elem != Elem::Real32)
            for (const auto& e : info->names)
                if (e.value == v.Int()) return e.name;
        return FormatNumber(v, 0);
    case Shape::XY:
        return "(" + FormatNumber(v, 0) + "," + FormatNumber(v, 1) + ")";
    case Shape::Box:
        return "(" + FormatNumber(v, 0) + "," + FormatNumber(v, 1) + "," + FormatNumber(v, 2) + "," +
               FormatNumber(v, 3) + ")";
    case Shape::Array: {
        if (v.elem == Elem::UByte) {
            std::string text = v.Text();
            if (IsPrintable(text)) return "\"" + Escape(text) + "\"";
        }
        // Long arrays are cut to keep a line readable; 100 elements give 64 numbers followed by "
        // ...(100 elements)".
        constexpr size_t kShown = 64;
        std::string out = "[";
        for (size_t i = 0; i < v.num.size() && i < kShown; ++i) {
            if (i) out += ' ';
            out += FormatNumber(v, i);
        }
        if (v.num.size() > kShown) out += " ...(" + std::to_string(v.num.size()) + " elements)";
        return out + "]";
    }
    }
    // Reached only when shape holds none of the four enumerators.
    return "?";
}

// Bits of one pixel of an image or pattern.
int BitsPerPixel(int mapping, int depth, int colorSpace)
{
    // Depth 0, 1 and 2 give 1, 4 and 8 bits, any other depth 0; with mapping 0 and colorSpace 2 or
    // 5 a pixel carries three components, so depth 2 then yields 24 bits.
    int bits = depth == 0 ? 1 : depth == 1 ? 4 : depth == 2 ? 8 : 0;
    if (mapping == 0 && (colorSpace == 2 || colorSpace == 5)) bits *= 3;
    return bits;
}

// Row length in bytes rounded up to a multiple of pad, which becomes 4 when zero or negative;
// width 10 at 4 bits is 40 bits, 5 raw bytes, padded to 8, and width 10 at 24 bits is 30 bytes,
// padded to 32.
size_t RowBytes(int width, int bits, int pad)
{
    size_t raw = (static_cast<size_t>(width) * bits + 7) / 8;
    if (pad <= 0) pad = 4;
    return (raw + pad - 1) / pad * pad;
}

// Reads a whole job in one forward pass with pos_ as the cursor: a value waits in value_ until an
// attribute id claims it, attributes gather in attrs_ until an operator takes them, and the
// operator stays in dataOp_ until embedded data or the next token settles it. Along the way it
// tracks the session, data source, page and block nesting, the color space and open raster.
// Problems go to job_.errors; Fail also stops the whole read.
class Reader {
public:
    // lowFirst_ starts from the options so a fragment, which has no stream header, still has a
    // byte order; every stream header read later replaces it.
    Reader(const uint8_t* bytes, size_t size, const Options& options, Job& job, const ItemSink* sink = nullptr)
        : p_(bytes), n_(size), opt_(options), job_(job), sink_(sink), lowFirst_(options.lowByteFirst)
    {
    }

    void Run()
    {
        // A fragment is bare binary from inside a page: session, data source and page are taken as
        // open, and FinishStream(false) skips the checks that they were closed again.
        if (opt_.fragment) {
            session_ = dataSource_ = page_ = true;
            ReadBinary();
            FinishStream(false);
            return;
        }
        // A job that starts with the universal exit is framed and must end with one too; an
        // unframed job may open with a bare stream only as its very first item.
        bool framed = Uel(0);
        bool any = false;
        while (pos_ < n_) {
            any = true;
            // Each UEL is counted because ReadPjlLine reports any PJL line seen before the first
            // one.
            if (Uel(pos_)) {
                job_.uelCount++;
                AddItem(Item::Uel, 0);
                pos_ += kUelSize;
                continue;
            }
            if (StartsWithPjl()) {
                if (!ReadPjlLine()) return;
                continue;
            }
            if (!framed && items_ == 0 && (p_[pos_] == ')' || p_[pos_] == '(' || p_[pos_] == '\'')) {
                // A bare stream without PJL frame.
                if (!ReadStreamHeader()) return;
                ReadBinary();
                FinishStream(true);
                continue;
            }
            // Fail moves pos_ to the end of input, so nothing past an unknown byte is read.
            Fail(pos_, "unexpected byte " + Hex(p_[pos_]) + " outside the PCL XL stream (expected UEL or @PJL)");
            return;
        }
        if (!any) Fail(0, "empty job");
        else if (!sawStream_ && !failed_) Error(n_, "job has no PCL XL stream");
        // lastKind_ records the last item passed to AddItem, so a trailing PJL line or operator
        // means the closing universal exit is missing.
        if (framed && (items_ == 0 || lastKind_ != Item::Uel))
            Fail(n_, "job does not end with the universal exit");
        else if (framed && !failed_)
            CheckJobEnd();
    }

private:
    // ---- frame ----------------------------------------------------------------
    bool Uel(size_t at) const { return n_ - at >= kUelSize && std::memcmp(p_ + at, kUel, kUelSize) == 0; }

    // The PJL command of a line ("JOB", "EOJ", ...; upper case), "" for none.
    static std::string PjlCommand(const std::string& line)
    {
        // Starts at 4 because callers pass lines that begin with @PJL in any case; the command
        // stops at a blank, tab or '=', so "@PJL ENTER LANGUAGE=PCLXL" gives "ENTER" and "@pjl
        // eoj" gives "EOJ".
        size_t at = 4;  // past "@PJL"
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::string command;
        for (; at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '='; ++at)
            command += static_cast<char>(std::toupper(static_cast<unsigned char>(line[at])));
        return command;
    }

    // A job opened with @PJL JOB is whole only when its @PJL EOJ comes last,
    // followed by the closing universal exit: a job cut before it was never
    // ended for the printer.
    void CheckJobEnd()
    {
        // A job without any @PJL JOB line is not held to these rules; only counts are compared, so
        // two JOB lines with one EOJ report a missing EOJ.
        if (pjlOpened_ == 0) return;
        // The last item is the universal exit: the one before it must be the EOJ.
        if (pjlClosed_ < pjlOpened_) Error(n_, "job ends without its @PJL EOJ");
        else if (!eojBeforeLast_) Error(n_, "job goes on after its @PJL EOJ");
    }

    // One more item read.  Read whole, each is kept in the job; read as a
    // stream, each is handed over as soon as it is whole (an operator once
    // its embedded data has been read, or the next token shows it has none)
    // and dropped.
    void AddItem(Item::Kind kind, size_t index, bool eoj = false)
    {
        // eojLast_ shifts into eojBeforeLast_ on every item, so when the closing UEL arrives
        // eojBeforeLast_ tells whether the item right before it was an EOJ line.
        ++items_;
        lastKind_ = kind;
        eojBeforeLast_ = eojLast_;
        eojLast_ = eoj;
        if (!sink_) {
            job_.items.push_back({kind, index});
            return;
        }
        // Operators are held back because embedded data may still follow and fill op.data;
        // ReleaseOp hands them to the sink instead.
        if (kind == Item::Op) return;  // handed over by ReleaseOp
        (*sink_)(job_, Item{kind, index});
        // Once the sink has seen an item its text is dropped, so in stream mode each PJL line or
        // header is pushed into an empty list and its index is always 0.
        job_.pjl.clear();
        job_.streamHeaders.clear();
    }

    // The operator waiting for its embedded data is whole.
    void ReleaseOp()
    {
        // After the sink sees the operator the op list is emptied, so the next operator lands at
        // index 0; dataOp_ = -1 makes later embedded data find no operator.
        if (sink_ && dataOp_ >= 0) {
            (*sink_)(job_, Item{Item::Op, static_cast<size_t>(dataOp_)});
            job_.ops.clear();
        }
        dataOp_ = -1;
    }

    // The comparison ignores case, so "@pjl" also starts a PJL line.
    bool StartsWithPjl() const
    {
        static const char kPjl[] = "@PJL";
        if (n_ - pos_ < 4) return false;
        for (int i = 0; i < 4; ++i)
            if (std::toupper(p_[pos_ + i]) != kPjl[i]) return false;
        return true;
    }

    bool ReadPjlLine()
    {
        size_t start = pos_;
        // Reported but not fatal; the line is still read and kept.
        if (job_.uelCount == 0) Error(start, "PJL line before the universal exit");
        size_t end = start;
        while (end < n_ && p_[end] != '\n') ++end;
        // With no LF before the end of input the line has no end, so reading stops.
        if (end == n_) {
            Fail(start, "PJL line without its line end");
            return false;
        }
        size_t textEnd = end;
        // A CR before the LF is dropped from the stored text; a bare LF is accepted with an error.
        if (textEnd > start && p_[textEnd - 1] == '\r') --textEnd;
        else Error(start, "PJL line ends with LF instead of CR LF");
        std::string line(reinterpret_cast<const char*>(p_ + start), textEnd - start);
        // Printable ASCII; a quoted string may also hold tabs and bytes
        // past ASCII (characters of the printer's symbol set).
        bool quoted = false, bad = false;
        // quoted flips at every '"', so after a closed string the outside rules apply again; only
        // the first bad byte of a line is reported.
        for (unsigned char c : line) {
            if (c == '"') quoted = !quoted;
            if ((c >= 0x20 && c <= 0x7E) || (quoted && (c == '\t' || c >= 0x80))) continue;
            Error(start, std::string(quoted ? "PJL string holds the control byte " : "PJL line holds the control or non-ASCII byte ") +
                             Hex(c));
            bad = true;
            break;
        }
        // A string runs to its closing quote on the same line.
        if (quoted && !bad) Error(start, "PJL string without its closing quote");
        const std::string command = PjlCommand(line);
        // These counts feed CheckJobEnd, and the EOJ flag passed to AddItem lets it see whether
        // the EOJ came right before the closing UEL.
        if (command == "JOB") ++pjlOpened_;
        else if (command == "EOJ") ++pjlClosed_;
        job_.pjl.push_back(line);
        AddItem(Item::Pjl, job_.pjl.size() - 1, command == "EOJ");
        pos_ = end + 1;
        // Entering the language reads the stream header and binary right here, so the binary never
        // reaches Run's loop; ReadBinary returns at the next UEL, at the end of input, or after a
        // failure.
        if (EntersPclXl(line)) {
            if (!ReadStreamHeader()) return false;
            ReadBinary();
            FinishStream(true);
            // Returning false ends Run's loop.
            if (pos_ < n_ && !Uel(pos_)) return false;
        }
        return true;
    }

    // Blanks are removed and letters upper-cased before comparing, so "@PJL ENTER LANGUAGE =
    // PCLXL" and "@pjl enter language=pclxl" both match, while a tab or any extra text on the line
    // does not.
    static bool EntersPclXl(const std::string& line)
    {
        std::string s;
        for (char c : line)
            if (c != ' ') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s == "@PJLENTERLANGUAGE=PCLXL";
    }

    // Reads the text line in front of the binary: its first byte sets the byte order of every
    // later number, the rest must name the protocol class. A bad binding or missing line feed
    // stops the read; a malformed class is only reported.
    bool ReadStreamHeader()
    {
        size_t start = pos_;
        if (pos_ >= n_) {
            Fail(start, "missing PCL XL stream header");
            return false;
        }
        uint8_t binding = p_[pos_];
        if (binding == '\'') {
            Fail(start, "ASCII stream binding is not supported");
            return false;
        }
        if (binding != ')' && binding != '(') {
            Fail(start, "bad stream header binding " + Hex(binding) + " (expected ')' or '(')");
            return false;
        }
        // ')' selects low byte first and '(' high byte first; the choice holds until the next
        // stream header.
        lowFirst_ = binding == ')';
        sawStream_ = true;
        size_t end = start;
        while (end < n_ && end - start < 1024 && p_[end] != '\n') ++end;
        // The search gives up after 1024 bytes, so a longer header, or one cut off by the end of
        // input, fails.
        if (end >= n_ || p_[end] != '\n') {
            Fail(start, "stream header without its line feed");
            return false;
        }
        std::string header(reinterpret_cast<const char*>(p_ + start), end - start);
        job_.streamHeaders.push_back(header);
        AddItem(Item::StreamHeader, job_.streamHeaders.size() - 1);
        // sizeof kPrefix counts the NUL, so c_str() + sizeof kPrefix skips the binding byte and
        // the 11 prefix characters; ") HP-PCL XL;2;1;" parses as major 2, minor 1.
        static const char kPrefix[] = " HP-PCL XL;";
        unsigned major = 0, minor = 0;
        if (header.compare(1, sizeof kPrefix - 1, kPrefix) != 0 ||
            std::sscanf(header.c_str() + sizeof kPrefix, "%u;%u;", &major, &minor) != 2)
            Error(start, "bad stream header \"" + Escape(header) + "\"");
        else if (major < 1 || major > 3)
            Error(start, "unknown protocol class " + std::to_string(major) + "." + std::to_string(minor));
        pos_ = end + 1;
        return true;
    }

    // ---- binary stream ----------------------------------------------------------
    void ReadBinary()
    {
        // Dispatches on each tag byte; a UEL ends the binary without being consumed, so the
        // caller's loop sees it next.
        while (pos_ < n_ && !failed_) {
            uint8_t tag = p_[pos_];
            if (tag == 0x1B && Uel(pos_)) return;
            // Data blocks are read before CheckDataGiven, since they are what the operator pending
            // in dataOp_ may be waiting for.
            if (tag == 0xFA || tag == 0xFB) {
                ReadData();
                continue;
            }
            // Any other token means the pending operator got no data, so it is checked and
            // released before this token is read.
            CheckDataGiven();
            if (IsTypeTag(tag)) {
                ReadValue();
            } else if (tag == 0xF8 || tag == 0xF9) {
                ReadAttrId();
            } else if (tag >= 0x41 && tag <= 0xBF) {
                ReadOperator();
            } else if (tag == 0x00 || (tag >= 0x09 && tag <= 0x0D) || tag == 0x20) {
                Fail(pos_, "whitespace byte " + Hex(tag) + " in the binary stream");
            } else {
                Fail(pos_, "bad tag " + Hex(tag));
            }
        }
    }

    // count bytes at at, else a truncation error at the token's start.
    bool Need(size_t token, size_t at, size_t count, const std::string& what)
    {
        // Compares count with the bytes left at at, not at + count with n_, so a 4-byte length
        // near 4 GiB cannot wrap the sum.
        if (n_ - at >= count) return true;
        Fail(token, "truncated " + what + ": needs " + std::to_string(count) + " bytes, " + std::to_string(n_ - at) +
                     " left");
        return false;
    }

    // Assembles size bytes in the stream's byte order: bytes 0x34 0x12 give 0x1234 when lowFirst_
    // and 0x3412 otherwise.
    uint32_t Uint(size_t at, size_t size) const
    {
        uint32_t v = 0;
        for (size_t i = 0; i < size; ++i) {
            uint32_t b = p_[at + i];
            v |= lowFirst_ ? b << (8 * i) : b << (8 * (size - 1 - i));
        }
        return v;
    }

    // Signed kinds reinterpret the bits through the narrow signed type, so 0xFFFF as sint16 is -1;
    // real32 copies the bits into a float. A double holds every 32-bit integer exactly.
    double Element(size_t at, Elem e) const
    {
        uint32_t raw = Uint(at, ElemSize(e));
        switch (e) {
        case Elem::SInt16: return static_cast<int16_t>(raw);
        case Elem::SInt32: return static_cast<int32_t>(raw);
        case Elem::Real32: {
            float f;
            std::memcpy(&f, &raw, 4);
            return f;
        }
        default: return raw;
        }
    }

    // Reads one value token of any shape into value_, where it waits for an attribute id; XY
    // carries 2 elements, a box 4, an array the count given after the tag.
    void ReadValue()
    {
        size_t start = pos_;
        uint8_t tag = p_[pos_];
        Value v;
        v.tag = tag;
        Classify(tag, v.elem, v.shape);
        std::string what = std::string(TypeName(tag)) + " value";
        size_t at = pos_ + 1;
        size_t count = 1;
        if (v.shape == Shape::XY) count = 2;
        if (v.shape == Shape::Box) count = 4;
        if (v.shape == Shape::Array) {
            if (!Need(start, at, 1, what + " (array length)")) return;
            uint8_t lenTag = p_[at];
            // The array length carries its own type tag; only ubyte and uint16 lengths are taken,
            // so count stays at most 65535 and count * size cannot overflow.
            size_t lenSize = lenTag == UB ? 1 : lenTag == U16 ? 2 : 0;
            if (lenSize == 0) {
                Fail(at, "array length must be ubyte or uint16, not tag " + Hex(lenTag));
                return;
            }
            if (!Need(start, at + 1, lenSize, what + " (array length)")) return;
            count = Uint(at + 1, lenSize);
            at += 1 + lenSize;
        }
        size_t size = ElemSize(v.elem);
        if (!Need(start, at, count * size, what)) return;
        v.num.reserve(count);
        for (size_t i = 0; i < count; ++i) v.num.push_back(Element(at + i * size, v.elem));
        pos_ = at + count * size;
        // A value still unclaimed by an id is reported at its own offset and then replaced by the
        // new one.
        if (value_) Error(valueOffset_, "value without attribute id");
        value_ = std::move(v);
        valueOffset_ = start;
    }

    void ReadAttrId()
    {
        size_t start = pos_;
        // 0xF8 is followed by a one-byte id, 0xF9 by a two-byte one in stream order.
        size_t size = p_[pos_] == 0xF8 ? 1 : 2;
        if (!Need(start, pos_ + 1, size, "attribute id")) return;
        uint16_t id = static_cast<uint16_t>(Uint(pos_ + 1, size));
        pos_ += 1 + size;
        const AttrInfo* info = FindAttr(id);
        std::string name = info ? info->name : "Attr" + Hex(id);
        // The id bytes are already consumed, so reading goes on at the next token even when no
        // value came before.
        if (!value_) {
            Error(start, "attribute id " + name + " without a value");
            return;
        }
        Attribute a;
        a.id = id;
        a.name = name;
        a.value = std::move(*value_);
        a.offset = valueOffset_;
        value_.reset();
        if (!info) {
            Error(start, "unknown attribute id " + Hex(id));
        } else {
            // The enum check runs only when the type fits, so a value of the wrong type is
            // reported once and not also as a bad enum value.
            if (!(info->types & T(a.value.tag)))
                Error(a.offset, name + " cannot be " + TypeName(a.value.tag));
            else if (!info->names.empty() && !info->openEnum && a.value.shape == Shape::Scalar) {
                bool known = std::any_of(info->names.begin(), info->names.end(),
                                         [&](const EnumName& e) { return e.value == a.value.Int(); });
                if (!known) Error(a.offset, "bad value " + std::to_string(a.value.Int()) + " for " + name);
            }
        }
        // A duplicate is reported but still kept, so Operator::Find returns the first of the two.
        for (const auto& other : attrs_)
            if (other.id == id) Error(a.offset, "attribute " + name + " given twice");
        // Only the first dropped attribute is reported; ReadOperator resets attrsDropped_ for the
        // next list.
        if (attrs_.size() < kMaxAttributes) attrs_.push_back(std::move(a));
        else if (!attrsDropped_++)
            Error(a.offset, "attribute list of more than " + std::to_string(kMaxAttributes) +
                                " attributes: the rest are not kept");
        ReleaseOp();
    }

    void ReadData()
    {
        size_t start = pos_;
        // 0xFA carries a 4-byte length and 0xFB a 1-byte one, both in stream order.
        size_t lenSize = p_[pos_] == 0xFA ? 4 : 1;
        if (!Need(start, pos_ + 1, lenSize, "embedded data length")) return;
        size_t len = Uint(pos_ + 1, lenSize);
        if (!Need(start, pos_ + 1 + lenSize, len, "embedded data")) return;
        // The block is skipped before any check, so a misplaced block still leaves pos_ at the
        // next token.
        pos_ += 1 + lenSize + len;
        if (value_ || !attrs_.empty()) {
            Error(start, "embedded data inside an attribute list");
            return;
        }
        if (dataOp_ < 0) {
            Error(start, "embedded data without an operator");
            return;
        }
        Operator& op = job_.ops[dataOp_];
        const OpInfo* info = FindOp(op.tag);
        // Data is allowed when the operator's table entry says Required or Any, or IfPoints
        // together with a NumberOfPoints attribute.
        bool allowed = info && (info->data == Data::Required || info->data == Data::Any ||
                                (info->data == Data::IfPoints && op.Find(A_NumberOfPoints)));
        if (!allowed) {
            Error(start, op.name + " takes no embedded data");
        } else {
            op.hasData = true;
            // The bytes start after the tag and its length field, at start + 1 + lenSize.
            op.data.assign(p_ + start + 1 + lenSize, p_ + start + 1 + lenSize + len);
            CheckDataLength(op, start);
        }
        // The operator is released even when its data was refused, so a second block that follows
        // is reported as having no operator.
        ReleaseOp();
    }

    // An operator that needs embedded data must be followed by it.
    void CheckDataGiven()
    {
        if (dataOp_ < 0) return;
        const Operator& op = job_.ops[dataOp_];
        const OpInfo* info = FindOp(op.tag);
        // Operators missing from the tables are not checked.
        if (info && !op.hasData &&
            (info->data == Data::Required || (info->data == Data::IfPoints && op.Find(A_NumberOfPoints))))
            Error(op.offset, op.name + " without its embedded data");
        ReleaseOp();
    }

    void CheckDataLength(Operator& op, size_t at)
    {
        // Compares the carried length with what an attribute promises; a negative promise never
        // matches.
        auto expect = [&](uint16_t id, int64_t want) {
            if (want < 0 || op.data.size() != static_cast<uint64_t>(want))
                Error(at, op.name + " carries " + std::to_string(op.data.size()) + " data bytes, " + FindAttr(id)->name +
                              " says " + std::to_string(want));
        };
        if (const Attribute* a = op.Find(A_FontHeaderLength)) expect(A_FontHeaderLength, a->value.Int());
        if (const Attribute* a = op.Find(A_CharDataSize)) expect(A_CharDataSize, a->value.Int());
        if (const Attribute* a = op.Find(A_StreamDataLength)) expect(A_StreamDataLength, a->value.Int());
        if (const Attribute* a = op.Find(A_NumberOfPoints)) {
            const Attribute* type = op.Find(A_PointType);
            // PointType 2 and above use two bytes per coordinate, lower values one, and each point
            // has two coordinates; so 6 points need 12 bytes with PointType 0 and 24 with
            // PointType 2.
            const int64_t size = type && type->value.Int() >= 2 ? 2 : 1;
            // A negative count is said as it is; bytes past the range are the most there are.
            const int64_t count = a->value.Int();
            int64_t bytes = count;
            // If count * 2 * size overflows, bytes saturates at the int64 maximum, which no data
            // length can equal.
            if (count >= 0 && __builtin_mul_overflow(count, 2 * size, &bytes)) bytes = std::numeric_limits<int64_t>::max();
            expect(A_NumberOfPoints, bytes);
            // Points of tags 0x93 and 0x95 come in threes; this check uses the attribute's count
            // even when the data length did not match it.
            bool bezier = op.tag == 0x93 || op.tag == 0x95;
            if (bezier && a->value.Int() % 3 != 0) Error(op.offset, op.name + " needs a multiple of 3 points");
        }
        // Only the tags 0xB1 and 0xB4 decode rows, and only after the length checks above.
        if (op.tag == 0xB1 || op.tag == 0xB4) ReadRaster(op, at);
    }

    void ReadOperator()
    {
        size_t start = pos_;
        uint8_t tag = p_[pos_++];
        // An operator ends the attribute list, so a trailing value without an id is reported and
        // dropped here.
        if (value_) {
            Error(valueOffset_, "value without attribute id");
            value_.reset();
        }
        const OpInfo* info = FindOp(tag);
        Operator op;
        op.tag = tag;
        op.name = info ? info->name : "Op" + Hex(tag);
        // The gathered list moves into the operator; clear() then leaves attrs_ empty for the next
        // list.
        op.attrs = std::move(attrs_);
        op.offset = start;
        attrs_.clear();
        attrsDropped_ = 0;
        if (!info) {
            Error(start, "reserved operator tag " + Hex(tag));
        } else {
            if (info->checked) CheckAttributes(op, *info);
            CheckPlace(op, *info);
        }
        job_.ops.push_back(std::move(op));
        // AddItem does not give operators to a stream sink; dataOp_ keeps this one pending until
        // ReleaseOp.
        AddItem(Item::Op, job_.ops.size() - 1);
        dataOp_ = static_cast<int>(job_.ops.size() - 1);
        // Track works on the stored copy, since op was moved; tags missing from the tables change
        // no state.
        if (info) Track(job_.ops.back());
    }

    // Every given attribute must be listed as required, optional or in a oneOf group; every
    // required one must be present, and each oneOf group needs exactly one member. The pair rules
    // at the end apply to any operator whose attributes are checked.
    void CheckAttributes(const Operator& op, const OpInfo& info)
    {
        auto has = [&](uint16_t id) { return op.Find(id) != nullptr; };
        auto nameOf = [](uint16_t id) {
            const AttrInfo* a = FindAttr(id);
            return a ? std::string(a->name) : Hex(id);
        };
        for (const auto& a : op.attrs) {
            bool known = std::count(info.required.begin(), info.required.end(), a.id) ||
                         std::count(info.optional.begin(), info.optional.end(), a.id);
            for (const auto& group : info.oneOf) known = known || std::count(group.begin(), group.end(), a.id);
            if (!known) Error(a.offset, op.name + " does not take attribute " + a.name);
        }
        for (uint16_t id : info.required)
            if (!has(id)) Error(op.offset, op.name + " lacks its " + nameOf(id) + " attribute");
        for (const auto& group : info.oneOf) {
            int present = 0;
            std::string names;
            for (uint16_t id : group) {
                present += has(id);
                names += (names.empty() ? "" : ", ") + nameOf(id);
            }
            if (present == 0) Error(op.offset, op.name + " needs one of " + names);
            if (present > 1) Error(op.offset, op.name + " takes only one of " + names);
        }
        if (has(A_CustomMediaSize) != has(A_CustomMediaSizeUnits))
            Error(op.offset, op.name + ": CustomMediaSize and CustomMediaSizeUnits go together");
        if (has(A_SimplexPageMode) && has(A_DuplexPageMode))
            Error(op.offset, op.name + " takes only one of SimplexPageMode, DuplexPageMode");
        if (has(A_PaletteDepth) != has(A_PaletteData))
            Error(op.offset, op.name + ": PaletteDepth and PaletteData go together");
        if (has(A_NumberOfPoints) && !has(A_PointType))
            Error(op.offset, op.name + ": NumberOfPoints needs PointType");
    }

    // The session, data source and page operators report misuse but always set the flags as they
    // imply, so one misplaced operator does not make every later one wrong too. Other operators
    // are checked against their table place and block role.
    void CheckPlace(const Operator& op, const OpInfo& info)
    {
        const std::string& name = op.name;
        switch (op.tag) {
        case 0x41:
            if (session_) Error(op.offset, "BeginSession inside a session");
            session_ = true;
            return;
        case 0x42:
            if (!session_) Error(op.offset, "EndSession outside a session");
            else if (page_) Error(op.offset, "EndSession inside a page");
            else if (dataSource_) Error(op.offset, "EndSession with the data source still open");
            session_ = dataSource_ = page_ = false;
            return;
        case 0x48:
            if (!session_) Error(op.offset, "OpenDataSource outside a session");
            else if (dataSource_) Error(op.offset, "OpenDataSource with the data source already open");
            dataSource_ = true;
            return;
        case 0x49:
            if (!dataSource_) Error(op.offset, "CloseDataSource without an open data source");
            else if (page_) Error(op.offset, "CloseDataSource inside a page");
            dataSource_ = false;
            return;
        case 0x43:
            if (!session_ || !dataSource_) Error(op.offset, "BeginPage outside an open session and data source");
            else if (page_) Error(op.offset, "BeginPage inside a page");
            CheckBlockClosed(op);
            page_ = true;
            // Each page starts at color space 1 with no saved graphics states, so nothing saved on
            // an earlier page carries over.
            colorSpace_ = 1;
            gsStack_.clear();
            gsDropped_ = 0;
            return;
        case 0x44:
            if (!page_) Error(op.offset, "EndPage outside a page");
            CheckBlockClosed(op);
            page_ = false;
            return;
        default: break;
        }
        if (info.place == Place::Page && !page_) Error(op.offset, name + " outside a page");
        if (info.place == Place::Session && (!session_ || !dataSource_))
            Error(op.offset, name + " outside an open session and data source");
        // A new Begin or a plain operator inside an open block is reported and closes it; a Begin
        // then opens its own block.
        if (info.role == BlockRole::None || info.role == BlockRole::Begin) {
            CheckBlockClosed(op);
            if (info.role == BlockRole::Begin) {
                block_ = info.block;
                blockOffset_ = op.offset;
                blockName_ = name;
            }
            return;
        }
        // Any other role must match the open block; a mismatch leaves the block state as it is,
        // and only an End role closes it.
        if (block_ != info.block) {
            Error(op.offset, name + " without its Begin operator");
            return;
        }
        if (info.role == BlockRole::End) block_ = Block::None;
    }

    void CheckBlockClosed(const Operator& op)
    {
        // The block is closed after the report, so one stray operator is reported once and not by
        // every operator after it.
        if (block_ == Block::None) return;
        Error(op.offset, op.name + " inside the block opened by " + blockName_ + " at offset " +
                             std::to_string(blockOffset_));
        block_ = Block::None;
    }

    // Graphics state and raster bookkeeping.
    void Track(const Operator& op)
    {
        // Only the color space is kept as graphics state, because BitsPerPixel needs it when an
        // image or pattern begins.
        switch (op.tag) {
        case 0x6A:
            // Without a ColorSpace attribute the current color space stays as it is.
            if (op.Find(A_ColorSpace)) colorSpace_ = IntAttr(op, A_ColorSpace, 0);
            break;
        case 0x61:
            if (gsStack_.size() < kMaxSavedGraphicsStates) {
                gsStack_.push_back(colorSpace_);
            } else {
                // Past the bound the state is not saved, as an interpreter
                // refuses it; its PopGS is answered without a state.
                ++gsDropped_;
                Error(op.offset, "PushGS past the " + std::to_string(kMaxSavedGraphicsStates) +
                                     " graphics states a reader saves");
            }
            break;
        case 0x60:
            // A PopGS first matches a PushGS whose state was refused, keeping gsStack_ paired with
            // the pushes that did save.
            if (gsDropped_ > 0) {
                --gsDropped_;
            } else if (gsStack_.empty()) {
                // In a fragment the matching PushGS may lie before the input, so the pop is not
                // reported.
                if (!opt_.fragment) Error(op.offset, "PopGS without PushGS");
            } else {
                colorSpace_ = gsStack_.back();
                gsStack_.pop_back();
            }
            break;
        case 0xB0:
        case 0xB3: BeginRaster(op); break;
        case 0xB2:
        case 0xB5: EndRaster(op); break;
        default: break;
        }
    }

    // An attribute's value as an int, held to the int range.
    static int IntAttr(const Operator& op, uint16_t id, int fallback)
    {
        const Attribute* a = op.Find(id);
        if (!a) return fallback;
        return static_cast<int>(std::clamp<int64_t>(a->value.Int(), std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    }

    void BeginRaster(const Operator& op)
    {
        // Missing attributes read as 0, so an image with no width has rows of 0 bytes.
        auto get = [&](uint16_t id) { return IntAttr(op, id, 0); };
        Raster r;
        r.kind = op.tag == 0xB0 ? "image" : "pattern";
        r.offset = op.offset;
        r.width = get(A_SourceWidth);
        r.height = get(A_SourceHeight);
        r.bitsPerPixel = BitsPerPixel(get(A_ColorMapping), get(A_ColorDepth), colorSpace_);
        // raster_ = -1 makes the following row blocks and the end operator of this image ignore
        // it.
        if (r.width < 0 || r.height < 0) {
            Error(op.offset, op.name + ": " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                                 " is not a size");
            raster_ = -1;
            return;
        }
        r.rowBytes = RowBytes(r.width, r.bitsPerPixel, 4);
        // Each row kept costs its bytes and its vector, also an empty one.
        const size_t rowCost = r.rowBytes + sizeof(std::vector<uint8_t>);
        // Both one row and the whole raster are bounded: 1000 pixels of 24 bits give 3000-byte
        // rows, so 64 MiB holds about 22,000 such rows once vector overhead is added.
        if (r.rowBytes > kMaxRasterBytes || rowCost * static_cast<size_t>(r.height) > kMaxRasterBytes) {
            Error(op.offset, op.name + ": " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                                 " is too large for the reader to keep");
            raster_ = -1;
            return;
        }
        // Every row starts zeroed and unseen, so EndRaster can name a row no block delivered.
        r.rows.assign(r.height, std::vector<uint8_t>(r.rowBytes, 0));
        r.rowSeen.assign(r.height, false);
        if (sink_) job_.rasters.clear();  // a stream keeps the open one only
        job_.rasters.push_back(std::move(r));
        raster_ = static_cast<int>(job_.rasters.size() - 1);
        // A new raster starts with an empty seed, so its first delta rows patch zeros.
        seed_.clear();
    }

    void ReadRaster(const Operator& op, size_t at)
    {
        if (raster_ < 0) return;
        Raster& r = job_.rasters[raster_];
        auto get = [&](uint16_t id, int fallback) { return IntAttr(op, id, fallback); };
        int start = get(A_StartLine, 0), height = get(A_BlockHeight, 0), method = get(A_CompressMode, 0);
        // Summed in int64_t so start + height cannot overflow int.
        if (start < 0 || height < 0 || int64_t{start} + height > r.height) {
            Error(op.offset, op.name + " rows " + std::to_string(start) + ".." + std::to_string(start + height - 1) +
                                 " lie outside the " + std::to_string(r.height) + " rows of the " + r.kind);
            return;
        }
        // Block rows use the block's PadBytesMultiple, default 4, which may differ from the 4-byte
        // padding the raster's rows were sized with in BeginRaster.
        size_t rowBytes = RowBytes(r.width, r.bitsPerPixel, get(A_PadBytesMultiple, 4));
        if (rowBytes > kMaxRasterBytes || rowBytes * height > kMaxRasterBytes) {
            Error(op.offset, op.name + ": block too large for the reader to keep");
            return;
        }
        // The seed carries the last decoded row from block to block for delta rows; it is zeroed
        // only when the row width changes.
        if (seed_.size() != rowBytes) seed_.assign(rowBytes, 0);
        std::vector<std::vector<uint8_t>> rows;
        std::string err = DecompressBlock(method, op.data, rowBytes, height, seed_, rows);
        if (!err.empty()) {
            Error(at, op.name + ": " + err);
            return;
        }
        for (int i = 0; i < height; ++i) {
            // A row sent again is reported, and the newer bytes replace the older.
            if (r.rowSeen[start + i]) Error(op.offset, op.name + " sends row " + std::to_string(start + i) + " again");
            r.rows[start + i] = std::move(rows[i]);
            r.rowSeen[start + i] = true;
        }
    }

    void EndRaster(const Operator& op)
    {
        // Only the first missing row is reported, so an image with no data gives one error.
        if (raster_ < 0) return;
        const Raster& r = job_.rasters[raster_];
        for (int i = 0; i < r.height; ++i)
            if (!r.rowSeen[i]) {
                Error(op.offset, op.name + ": row " + std::to_string(i) + " of the " + r.kind + " was never sent");
                break;
            }
        raster_ = -1;
    }

    // End of the binary stream (UEL or end of input).
    void FinishStream(bool whole)
    {
        // The last operator may still be waiting for its data, so it is checked and released
        // first.
        CheckDataGiven();
        // After Fail no end-of-stream checks run.
        if (failed_) return;
        if (value_) Error(valueOffset_, "value without attribute id at the end of the stream");
        if (!attrs_.empty()) Error(attrs_.front().offset, "attribute list without operator");
        value_.reset();
        attrs_.clear();
        attrsDropped_ = 0;
        if (block_ != Block::None)
            Error(pos_, "stream ends inside the block opened by " + blockName_ + " at offset " +
                            std::to_string(blockOffset_));
        if (whole) {
            if (page_) Error(pos_, "stream ends inside a page");
            else if (dataSource_) Error(pos_, "stream ends with the data source open");
            else if (session_) Error(pos_, "stream ends inside a session");
        }
        // The flags are cleared even when not reported, so a later stream in the same job starts
        // outside any session.
        session_ = dataSource_ = page_ = false;
        block_ = Block::None;
    }

    // Once maxErrors messages are stored, later ones are only counted in moreErrors; a maxErrors
    // of 0 stores every message.
    void Error(size_t at, std::string message)
    {
        if (opt_.maxErrors && job_.errors.size() >= opt_.maxErrors) ++job_.moreErrors;
        else job_.errors.push_back({at, std::move(message)});
    }
    void Fail(size_t at, std::string message)
    {
        Error(at, std::move(message));
        // pos_ = n_ ends the loops in Run and ReadBinary.
        failed_ = true;
        pos_ = n_;
    }

    const uint8_t* p_;
    size_t n_;
    // Offset of the next unread byte; every error offset is a position in p_.
    size_t pos_ = 0;
    Options opt_;
    Job& job_;
    const ItemSink* sink_;
    // True when numbers are stored low byte first.
    bool lowFirst_;
    // Set only by Fail; ReadBinary and FinishStream stop on it.
    bool failed_ = false;
    bool sawStream_ = false;

    // What the end of the job is checked against, kept as the items go by.
    size_t items_ = 0;
    // Starts as Op, so a framed job with no items at all is not taken as ending with a UEL.
    Item::Kind lastKind_ = Item::Op;
    bool eojLast_ = false, eojBeforeLast_ = false;
    int pjlOpened_ = 0, pjlClosed_ = 0;

    // The protocol nesting checked by CheckPlace and at the end of a stream.
    bool session_ = false, dataSource_ = false, page_ = false;
    Block block_ = Block::None;
    size_t blockOffset_ = 0;
    std::string blockName_;

    // A value read but not yet claimed by an attribute id; at most one waits at a time.
    std::optional<Value> value_;
    size_t valueOffset_ = 0;
    std::vector<Attribute> attrs_;
    size_t attrsDropped_ = 0;
    // Index in job_.ops of the operator that embedded data may still belong to, -1 for none.
    int dataOp_ = -1;

    // Current color space, reset to 1 at each BeginPage and saved by PushGS.
    int colorSpace_ = 1;
    std::vector<int> gsStack_;
    size_t gsDropped_ = 0;  // PushGS past the bound, not yet popped
    // Index in job_.rasters of the image or pattern being filled, -1 when none is open or it was
    // refused.
    int raster_ = -1;
    // Last decoded row, the base that delta rows patch.
    std::vector<uint8_t> seed_;
};

// Reads each control byte as signed: 0..127 copies the next control + 1 bytes, -1..-127 repeats
// the next byte 1 - control times, and -128 is skipped. So 02 41 42 43 FE 00 gives 41 42 43 00 00
// 00. The output must fill total exactly, and growing past it stops the decoding at once.
std::string DecodeRle(const std::vector<uint8_t>& data, size_t total, std::vector<uint8_t>& out)
{
    size_t i = 0;
    while (i < data.size()) {
        int control = static_cast<int8_t>(data[i++]);
        if (control >= 0) {
            size_t count = static_cast<size_t>(control) + 1;
            if (data.size() - i < count) return "RLE literal run of " + std::to_string(count) + " bytes is truncated";
            out.insert(out.end(), data.begin() + i, data.begin() + i + count);
            i += count;
        } else if (control != -128) {
            if (i >= data.size()) return "RLE repeat run without its byte";
            out.insert(out.end(), static_cast<size_t>(1 - control), data[i++]);
        }
        if (out.size() > total)
            return "RLE data runs past the block's " + std::to_string(total) + " bytes";
    }
    if (out.size() != total)
        return "RLE data decodes to " + std::to_string(out.size()) + " bytes, expected " + std::to_string(total);
    return "";
}

// Each row starts with a two-byte count of its command bytes, then commands that patch the seed
// row in place; a row with count 0 repeats the seed unchanged.
std::string DecodeDeltaRows(const std::vector<uint8_t>& data, size_t rowBytes, int rows, std::vector<uint8_t>& seed,
                            std::vector<std::vector<uint8_t>>& out)
{
    size_t i = 0;
    for (int r = 0; r < rows; ++r) {
        std::string where = "delta row " + std::to_string(r);
        if (data.size() - i < 2) return where + ": missing its byte count";
        // The count is low byte first whatever the stream's byte order.
        size_t count = data[i] | (data[i + 1] << 8);
        i += 2;
        if (data.size() - i < count) return where + ": byte count " + std::to_string(count) + " exceeds the data";
        size_t end = i + count, col = 0;
        while (i < end) {
            uint8_t cmd = data[i++];
            // Command 0x45 is binary 010 00101: replace 3 bytes after skipping 5; an offset of 31
            // adds following bytes until one is under 255, so 31 then 255, 10 gives 296.
            size_t replace = (cmd >> 5) + 1;
            size_t offset = cmd & 0x1F;
            if (offset == 31) {
                uint8_t more;
                do {
                    if (i >= end) return where + ": offset bytes run past the row";
                    more = data[i++];
                    offset += more;
                } while (more == 255);
            }
            // Offsets count from the end of the previous replacement, so col accumulates; bytes
            // not replaced keep the seed's values.
            col += offset;
            if (end - i < replace) return where + ": replacement bytes run past the row";
            if (col + replace > rowBytes) return where + ": replacement beyond the row end";
            std::copy(data.begin() + i, data.begin() + i + replace, seed.begin() + col);
            i += replace;
            col += replace;
        }
        // Each row is a copy of the patched seed, so the seed ends as the last row for the next
        // block.
        out.push_back(seed);
    }
    if (i != data.size()) return std::to_string(data.size() - i) + " delta-row bytes left after the last row";
    return "";
}

}  // namespace

// An index past the end or a NaN element gives 0, and fractions truncate toward zero, so 2.9 gives
// 2 and -2.9 gives -2.
int64_t Value::Int(size_t i) const
{
    if (i >= num.size() || std::isnan(num[i])) return 0;
    // 2^63 is the first double past the range; -2^63 is in it.
    if (num[i] >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (num[i] < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(num[i]);
}

// Each element becomes the low byte of its Int, so 321 (0x141) becomes 'A'.
std::string Value::Text() const
{
    std::string s;
    for (size_t i = 0; i < num.size(); ++i) s += static_cast<char>(static_cast<uint8_t>(Int(i)));
    return s;
}

std::vector<uint8_t> Value::Bytes() const
{
    std::vector<uint8_t> b;
    for (size_t i = 0; i < num.size(); ++i) b.push_back(static_cast<uint8_t>(Int(i)));
    return b;
}

// Returns the first match, which decides the result when an attribute was given twice.
const Attribute* Operator::Find(uint16_t id) const
{
    for (const auto& a : attrs)
        if (a.id == id) return &a;
    return nullptr;
}

// Ids missing from the tables carry names such as "Attr0x..." built by ReadAttrId, and those names
// can be looked up here too.
const Attribute* Operator::Find(std::string_view attrName) const
{
    for (const auto& a : attrs)
        if (a.name == attrName) return &a;
    return nullptr;
}

std::string Job::ErrorText() const
{
    std::string s;
    for (const auto& e : errors) s += "offset " + std::to_string(e.offset) + ": " + e.message + "\n";
    if (moreErrors) s += "and " + std::to_string(moreErrors) + " more errors\n";
    return s;
}

std::vector<const Operator*> Job::OpsNamed(std::string_view name) const
{
    std::vector<const Operator*> out;
    for (const auto& op : ops)
        if (op.name == name) out.push_back(&op);
    return out;
}

Job Decode(const uint8_t* bytes, size_t size, const Options& options)
{
    Job job;
    // Without a sink every item, operator, PJL line, header and raster stays in the returned job.
    Reader(bytes, size, options, job).Run();
    return job;
}

Job Decode(const std::vector<uint8_t>& bytes, const Options& options)
{
    return Decode(bytes.data(), bytes.size(), options);
}

// Items go to onItem as each becomes whole; afterwards the item, operator, PJL, header and raster
// lists are emptied, so the returned job keeps its errors but none of those lists.
Job DecodeStream(const uint8_t* bytes, size_t size, const Options& options, const ItemSink& onItem)
{
    Job job;
    Reader(bytes, size, options, job, &onItem).Run();
    job.items.clear();
    job.ops.clear();
    job.pjl.clear();
    job.streamHeaders.clear();
    job.rasters.clear();
    return job;
}

std::string FormatOperator(const Operator& op)
{
    std::string line = op.name;
    for (const auto& a : op.attrs) line += " " + a.name + "=" + FormatValue(a);
    if (op.hasData) line += " [data " + std::to_string(op.data.size()) + " bytes]";
    return line;
}

std::string FormatItem(const Job& job, const Item& item)
{
    switch (item.kind) {
    case Item::Uel: return "UEL";
    // PJL lines are stored without their line end, so they print as read.
    case Item::Pjl: return job.pjl[item.index];
    case Item::StreamHeader: return "Stream \"" + Escape(job.streamHeaders[item.index]) + "\"";
    case Item::Op: return FormatOperator(job.ops[item.index]);
    }
    return "?";
}

std::string ErrorLines(const Job& job)
{
    std::string out;
    for (const auto& e : job.errors) out += "ERROR at " + std::to_string(e.offset) + ": " + e.message + "\n";
    if (job.moreErrors) out += "... and " + std::to_string(job.moreErrors) + " more errors\n";
    return out;
}

std::string Listing(const Job& job)
{
    std::string out;
    for (const auto& item : job.items) out += FormatItem(job, item) + '\n';
    return out + ErrorLines(job);
}

// Method 0 takes the bytes as they are, 1 decodes runs and 3 patches delta rows; any other method
// is refused. For 0 and 1 the flat bytes are cut into rows and seed becomes the last one, so a
// delta-row block that follows continues from it.
std::string DecompressBlock(int method, const std::vector<uint8_t>& data, size_t rowBytes, int rows,
                            std::vector<uint8_t>& seed, std::vector<std::vector<uint8_t>>& out)
{
    out.clear();
    if (rows < 0) return "negative row count";
    size_t total = rowBytes * static_cast<size_t>(rows);
    std::vector<uint8_t> flat;
    switch (method) {
    case 0:
        if (data.size() != total)
            return "uncompressed block of " + std::to_string(data.size()) + " bytes, expected " + std::to_string(rows) +
                   " rows of " + std::to_string(rowBytes) + " bytes";
        flat = data;
        break;
    case 1: {
        std::string err = DecodeRle(data, total, flat);
        if (!err.empty()) return err;
        break;
    }
    case 3:
        // Delta rows write their rows into out directly and leave seed as the last row.
        if (seed.size() != rowBytes) seed.assign(rowBytes, 0);
        return DecodeDeltaRows(data, rowBytes, rows, seed, out);
    default: return "compression method " + std::to_string(method) + " is not decoded";
    }
    for (int r = 0; r < rows; ++r) out.emplace_back(flat.begin() + r * rowBytes, flat.begin() + (r + 1) * rowBytes);
    if (rows > 0) seed = out.back();
    return "";
}

}  // namespace pxl
