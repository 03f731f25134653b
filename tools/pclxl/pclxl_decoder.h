// PCL XL reader for the tests: splits a print job into its UEL/PJL frame and
// its binary PCL XL stream, checks the stream against the published tag
// tables (data types, attribute ids, operators, nesting, the attributes each
// operator takes) and lists it as readable text.
//
// It is written from the format's tables alone and shares nothing with the
// driver's encoder, so that it catches the encoder's mistakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pxl {

// Element type of a value.
enum class Elem : uint8_t { UByte, UInt16, UInt32, SInt16, SInt32, Real32 };
// Shape of a value.
enum class Shape : uint8_t { Scalar, XY, Box, Array };

struct Value {
    uint8_t tag = 0;  // the data-type tag as read (0xC0..0xE5)
    Elem elem = Elem::UByte;
    Shape shape = Shape::Scalar;
    std::vector<double> num;  // 1, 2, 4 or count elements

    // The element as an integer: a real32 is cut toward zero, one past the
    // int64 range reads as its nearest end, and a NaN as 0.
    int64_t Int(size_t i = 0) const;
    double Real(size_t i = 0) const { return i < num.size() ? num[i] : 0.0; }
    // The elements of an array as bytes (ubyte arrays: the text they hold).
    std::string Text() const;
    std::vector<uint8_t> Bytes() const;
};

struct Attribute {
    uint16_t id = 0;
    std::string name;  // published name, or "Attr0xNN" when unknown
    Value value;
    size_t offset = 0;  // byte offset of the value's tag
};

struct Operator {
    uint8_t tag = 0;
    std::string name;
    std::vector<Attribute> attrs;
    bool hasData = false;
    std::vector<uint8_t> data;  // embedded data that follows the operator
    size_t offset = 0;          // byte offset of the operator byte

    const Attribute* Find(uint16_t id) const;
    const Attribute* Find(std::string_view attrName) const;
};

struct Error {
    size_t offset = 0;
    std::string message;
};

// One item of the job in the order it was read.
struct Item {
    enum Kind : uint8_t { Uel, Pjl, StreamHeader, Op } kind = Op;
    size_t index = 0;  // into Job::pjl (Pjl), Job::streamHeaders (StreamHeader), Job::ops (Op)
};

// The most graphics states saved (PushGS) and not yet restored that the
// reader keeps.  The format names no depth: a printer saves as many as its
// memory holds and fails the job past them.  The driver saves one per page;
// far past any nesting a job needs, this bound keeps the reader's memory
// small whatever the job's length (a few bytes a state).  Each PushGS past
// it is an error, and the PopGS that answers it restores nothing.
constexpr size_t kMaxSavedGraphicsStates = 65536;

// An image or raster pattern with its rows decompressed (rows padded to 4
// bytes, or to the PadBytesMultiple of their ReadImage).
struct Raster {
    std::string kind;   // "image" or "pattern"
    size_t offset = 0;  // of the BeginImage / BeginRastPattern operator
    int width = 0, height = 0;
    int bitsPerPixel = 0;  // 1, 4, 8 or 24
    size_t rowBytes = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<bool> rowSeen;
};

struct Job {
    std::vector<std::string> pjl;  // PJL lines without their line end
    std::vector<std::string> streamHeaders;  // each stream's header line, without its line feed
    std::vector<Operator> ops;
    std::vector<Item> items;
    std::vector<Raster> rasters;
    std::vector<Error> errors;
    size_t moreErrors = 0;  // errors past Options::maxErrors, counted only
    int uelCount = 0;

    bool Ok() const { return errors.empty() && moreErrors == 0; }
    // All errors, one per line ("offset 12: ...").
    std::string ErrorText() const;
    // Operators with this name, in order.
    std::vector<const Operator*> OpsNamed(std::string_view name) const;
};

struct Options {
    // The input is a bare piece of the binary stream (no UEL, PJL or stream
    // header) that is read as if a session, a data source and a page were open;
    // it need not close them.
    bool fragment = false;
    // Binary byte order of a fragment (a full stream takes it from its header).
    bool lowByteFirst = true;
    // Most errors kept (0: all); the rest are counted in Job::moreErrors.
    size_t maxErrors = 0;
};

Job Decode(const uint8_t* bytes, size_t size, const Options& options = {});
Job Decode(const std::vector<uint8_t>& bytes, const Options& options = {});
inline Job DecodeFragment(const std::vector<uint8_t>& bytes)
{
    Options o;
    o.fragment = true;
    return Decode(bytes, o);
}

// Reads a job as Decode does, in the same order and with the same errors,
// but hands each item to onItem as soon as it is whole (an operator with its
// embedded data) and keeps none of them: during the call the job holds the
// item handed over and at most the image or pattern being read, so a job of
// any length is read in the memory of its largest operator (and of the
// graphics states pushed and not yet popped, a few bytes each, up to
// kMaxSavedGraphicsStates).  The job returned holds the errors (and the UEL
// count) only.
using ItemSink = std::function<void(const Job& job, const Item& item)>;
Job DecodeStream(const uint8_t* bytes, size_t size, const Options& options, const ItemSink& onItem);

// The listing line of one item (without its line end).
std::string FormatItem(const Job& job, const Item& item);
// The listing's error lines: one "ERROR at <offset>: <message>" per error
// kept, then "... and N more errors" for those only counted.
std::string ErrorLines(const Job& job);

// Readable listing, one line per UEL, PJL line, stream header and operator:
//   BeginPage Orientation=ePortraitOrientation MediaSize="A4"
// followed by its error lines (ErrorLines).
std::string Listing(const Job& job);
// The listing of one operator (the same text as its line in Listing).
std::string FormatOperator(const Operator& op);

// Decodes a block of compressed rows: method 0 (none), 1 (RLE, PackBits) or
// 3 (delta row against seed, which is updated). Returns "" or an error text.
std::string DecompressBlock(int method, const std::vector<uint8_t>& data, size_t rowBytes, int rows,
                            std::vector<uint8_t>& seed, std::vector<std::vector<uint8_t>>& out);

}  // namespace pxl
