// The row compressors: exact codes of the edge cases, and round trips through
// the tests' own decoder for random and adversarial rows.  Output buffers are
// exactly the compressor's bound, so that the sanitizers catch any overrun.
#include <gtest/gtest.h>

#include <random>

#include "pcl6/gdi/pdev.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_bytes.h"

namespace {

// Codes one row into a buffer of exactly Tx_RleBound bytes, checks that the returned length stays
// inside it and trims the buffer to that length, so callers compare only the written code.
Bytes Rle(const Bytes& row)
{
    Bytes out(Tx_RleBound(static_cast<DWORD>(row.size())));
    DWORD n = Tx_CompressRle(nullptr, out.data(), row.data(), static_cast<DWORD>(row.size()));
    EXPECT_LE(n, out.size());
    out.resize(n);
    return out;
}

// Codes the row against seed in the same way. The compressor leaves seed equal to row, as the
// checks of seed[40] and of seed == row show, so successive calls with one seed code each row
// against the previous one, in the order a decoder replays them.
Bytes Delta(const Bytes& row, Bytes& seed)
{
    Bytes out(Tx_DeltaRowBound(static_cast<DWORD>(row.size())));
    DWORD n = Tx_CompressDeltaRow(out.data(), row.data(), static_cast<DWORD>(row.size()), seed.data());
    EXPECT_LE(n, out.size());
    out.resize(n);
    return out;
}

Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// The run-length rules written out byte by byte, to hold the compressor's
// word-at-a-time scans to them.
Bytes ReferenceRle(const Bytes& row)
{
    Bytes out;
    size_t i = 0, n = row.size();
    while (i < n) {
        size_t run = 1;
        // A repeat starts whenever the next byte equals this one, even for a pair: {5, 5, 6} codes
        // as FF 5 then 00 6.
        if (i + 1 < n && row[i + 1] == row[i]) {
            while (run < 128 && i + run < n && row[i + run] == row[i]) ++run;
            // A repeat's count is stored as 1 - run, from FF for 2 bytes down to 81 for 128.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(row[i]);
        } else {
            // A literal grows until it reaches 128 bytes or the row's end, stopping just before
            // three equal bytes, so a pair inside it stays literal; in A B C C C it stops at 2
            // bytes because C C C starts at offset 2.
            while (run < 128 && i + run < n &&
                   !(i + run + 2 < n && row[i + run] == row[i + run + 1] && row[i + run] == row[i + run + 2]))
                ++run;
            // A literal's count is stored as run - 1: 00 for one byte up to 7F for 128.
            out.push_back(static_cast<uint8_t>(run - 1));
            out.insert(out.end(), row.begin() + i, row.begin() + i + run);
        }
        i += run;
    }
    return out;
}

TEST(RasterCompress, RleEdgeCases)
{
    struct Case {
        const char* name;
        Bytes row, expected;
    } cases[] = {
        {"one byte", {7}, {0x00, 7}},
        {"128 equal bytes are one repeat", Repeat(128, 9), {0x81, 9}},
        {"129 equal bytes are a repeat and a literal of 1", Repeat(129, 9), {0x81, 9, 0x00, 9}},
        {"A B C C C", {'A', 'B', 'C', 'C', 'C'}, {0x01, 'A', 'B', 0xFE, 'C'}},
        {"two equal bytes stay in a literal", {1, 2, 2, 3}, {0x03, 1, 2, 2, 3}},
        {"two equal bytes at a literal's end", {1, 3, 2, 2}, {0x03, 1, 3, 2, 2}},
        {"pair then single", {5, 5, 6}, {0xFF, 5, 0x00, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(HexOf(Rle(c.row)), HexOf(c.expected)) << c.name;

    Bytes literal(200);
    for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<uint8_t>(i);
    Bytes code = Rle(literal);
    // 200 distinct bytes make a literal of 128 and one of 72, so 200 data bytes plus two count
    // bytes.
    ASSERT_EQ(code.size(), 202u);
    EXPECT_EQ(code[0], 0x7F);    // 128 bytes
    EXPECT_EQ(code[129], 0x47);  // then 72
}

TEST(RasterCompress, DeltaRowEdgeCases)
{
    Bytes seed(400, 0);
    // Each coded row starts with a little-endian count of the command bytes after it, so a row
    // equal to its seed is just a zero count.
    EXPECT_EQ(HexOf(Delta(Bytes(400, 0), seed)), "00 00") << "a row equal to its seed";

    Bytes row(400, 0);
    row[40] = 0xAB;
    // Count 3, then a command whose top three bits hold the byte count minus one and whose low
    // five bits hold 31, which takes the extra offset byte 9: 31 + 9 = 40.
    EXPECT_EQ(HexOf(Delta(row, seed)), "03 00 1F 09 AB") << "one byte at offset 40";
    EXPECT_EQ(seed[40], 0xAB);

    Bytes seed2(400, 0), row2(400, 0);
    row2[286] = 1;
    // Offset 286 needs two extension bytes: 31 + 255 + 0 = 286, and the count is 4.
    EXPECT_EQ(HexOf(Delta(row2, seed2)), "04 00 1F FF 00 01") << "offset 286";

    Bytes seed3(20, 0), row3(20, 0);
    for (int i = 0; i < 9; ++i) row3[2 + i] = static_cast<uint8_t>(i + 1);
    // E2 carries 8 bytes at offset 2; the next command 00 carries the ninth byte at offset 0 from
    // the end of that run; the count 0B covers 1 + 8 + 1 + 1 bytes.
    EXPECT_EQ(HexOf(Delta(row3, seed3)), "0B 00 E2 01 02 03 04 05 06 07 08 00 09")
        << "a run stops at 8 bytes; the next starts at offset 0";

    // Every byte of a row one byte longer than TX_DELTA_MAX_ROW differs from its seed, and the
    // compressor has to return 0 for it.
    Bytes big(TX_DELTA_MAX_ROW + 1, 1), bigSeed(TX_DELTA_MAX_ROW + 1, 0);
    Bytes out(Tx_DeltaRowBound(static_cast<DWORD>(big.size())));
    EXPECT_EQ(Tx_CompressDeltaRow(out.data(), big.data(), static_cast<DWORD>(big.size()), bigSeed.data()), 0u)
        << "a row whose commands the count cannot hold";
}

// Rows that push each compressor to its worst: runs of 2 then singles,
// alternating changed and unchanged bytes, runs at the 128 / 8 limits,
// offsets at 31 and 255 boundaries.
std::vector<Bytes> AdversarialRows(size_t length, std::mt19937& rng)
{
    std::vector<Bytes> rows;
    // Every pattern below rewrites each byte of r, so reusing r carries nothing from one pattern
    // to the next.
    Bytes r(length);
    // Two bytes of i / 3 * 7 followed by one byte of i: a pair, then a single.
    for (size_t i = 0; i < length; ++i) r[i] = (i % 3 == 2) ? static_cast<uint8_t>(i) : static_cast<uint8_t>(i / 3 * 7);
    rows.push_back(r);  // A A B C C D ...
    for (size_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(i & 1 ? 0 : 0xFF);
    rows.push_back(r);
    for (size_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>((i / 3) & 1 ? 0x11 : 0x22);
    rows.push_back(r);  // runs of exactly 3
    // i / 129 gives runs of 129 equal bytes: a full repeat of 128 and one byte left over.
    for (size_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(i / 129);
    rows.push_back(r);  // runs at the 128 limit
    for (size_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(rng());
    rows.push_back(r);
    // 0x5A on zeros at every 31st and 287th position, so the delta offsets cross the 31 and 286
    // extension points.
    for (size_t i = 0; i < length; ++i) r[i] = (i % 287 == 286 || i % 31 == 30) ? 0x5A : 0;
    rows.push_back(r);  // long offsets
    for (size_t i = 0; i < length; ++i) r[i] = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0);
    rows.push_back(r);
    rows.push_back(Bytes(length, 0));
    rows.push_back(Bytes(length, 0xFF));
    return rows;
}

TEST(RasterCompress, RoundTripsAreExact)
{
    // A fixed seed makes every failure reproducible.
    std::mt19937 rng(2026);
    for (size_t length : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 31u, 32u, 127u, 128u, 129u, 130u, 255u, 256u, 287u, 1000u,
                          4096u, 14880u}) {
        std::vector<Bytes> rows = AdversarialRows(length, rng);
        // A block of all rows, each coded on its own, as the image writer does.
        Bytes rle, delta, seed(length, 0);
        for (const Bytes& row : rows) {
            Bytes r = Rle(row);
            EXPECT_EQ(r, ReferenceRle(row)) << "rows of " << length;
            EXPECT_LE(r.size(), Tx_RleBound(static_cast<DWORD>(length)));
            rle.insert(rle.end(), r.begin(), r.end());
            Bytes d = Delta(row, seed);
            EXPECT_EQ(seed, row);
            delta.insert(delta.end(), d.begin(), d.end());
        }
        // Method 1 decodes the run-length block and method 3 the delta-row block, as the ternary
        // below picks.
        for (int method : {1, 3}) {
            std::vector<uint8_t> decoderSeed(length, 0);
            std::vector<std::vector<uint8_t>> out;
            std::string err = pxl::DecompressBlock(method, method == 1 ? rle : delta, length,
                                                   static_cast<int>(rows.size()), decoderSeed, out);
            ASSERT_EQ(err, "") << "method " << method << ", rows of " << length;
            ASSERT_EQ(out.size(), rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ(out[i], rows[i]) << "method " << method << ", rows of " << length << ", row " << i;
        }
    }
}

TEST(RasterCompress, RandomRowsRoundTrip)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        // Every tenth trial uses rows of up to 9000 bytes, the others up to 600.
        size_t length = 1 + rng() % (trial % 10 == 0 ? 9000 : 600);
        // Few symbols make runs; a seed that drifts makes sparse deltas.
        int symbols = 1 + static_cast<int>(rng() % 6);
        Bytes seed(length, 0), previous(length, 0), rle, delta;
        std::vector<Bytes> rows;
        for (int r = 0; r < 6; ++r) {
            // Each row starts as a copy of the previous one and changes about a quarter of its
            // bytes to one of a few multiples of 40.
            Bytes row = previous;
            for (auto& b : row)
                if (rng() % 4 == 0) b = static_cast<uint8_t>(rng() % symbols * 40);
            rows.push_back(row);
            previous = row;
            Bytes c = Rle(row);
            EXPECT_EQ(c, ReferenceRle(row)) << "trial " << trial;
            rle.insert(rle.end(), c.begin(), c.end());
            c = Delta(row, seed);
            delta.insert(delta.end(), c.begin(), c.end());
        }
        for (int method : {1, 3}) {
            std::vector<uint8_t> decoderSeed(length, 0);
            std::vector<std::vector<uint8_t>> out;
            ASSERT_EQ(pxl::DecompressBlock(method, method == 1 ? rle : delta, length, 6, decoderSeed, out), "");
            EXPECT_EQ(out, rows) << "trial " << trial << " method " << method;
        }
    }
}

// Rows built from pieces: equal stretches of lengths about the 128 limit and
// the marks' 64-place words, noise with pairs but no three equal bytes, noise
// from a few values, and photograph-like grain.
Bytes PieceRow(size_t length, std::mt19937& rng)
{
    // Lengths on each side of the 128-byte repeat limit and of 64-byte words, up to 385 = 3 x 128
    // + 1.
    static const size_t kEdgeLengths[] = {1, 2, 3, 4, 62, 63, 64, 65, 127, 128, 129, 130, 131, 255, 256, 257, 258, 385};
    Bytes row;
    uint8_t last = 0;
    // Returns a value other than avoid, mostly 0 to 3 and one time in five any byte, so a new
    // piece does not extend the last piece's run.
    auto other = [&](uint8_t avoid) {
        uint8_t v;
        do v = static_cast<uint8_t>(rng() % 5 == 0 ? rng() : rng() % 4); while (v == avoid);
        return v;
    };
    while (row.size() < length) {
        // Two pieces in three take an edge length, the rest 1 to 600 bytes.
        const size_t n = rng() % 3 ? kEdgeLengths[rng() % std::size(kEdgeLengths)] : 1 + rng() % 600;
        switch (rng() % 4) {
            case 0:  // an equal stretch
                last = other(last);
                row.insert(row.end(), n, last);
                break;
            case 1:  // pairs and singles, never three equal
                for (size_t k = 0; k < n; ++k) {
                    last = other(last);
                    row.push_back(last);
                    if (rng() % 3 == 0) row.push_back(last);
                }
                break;
            case 2:  // a few values
                for (size_t k = 0; k < n; ++k) row.push_back(last = static_cast<uint8_t>(rng() % 3));
                break;
            default:  // grain over a slow slope
                for (size_t k = 0; k < n; ++k) row.push_back(last = static_cast<uint8_t>(100 + k / 50 + rng() % 3));
                break;
        }
    }
    // The last piece usually overshoots, and trimming leaves exactly length bytes.
    row.resize(length);
    return row;
}

TEST(RasterCompress, RleCodersAgree)
{
    // Skips, and does not fail, where the vector coder is not available.
    if (!Tx_RleCoderAvailable(TX_RLE_VECTOR)) GTEST_SKIP() << "this processor has only the portable coder";
    auto code = [](int coder, const Bytes& row) {
        // Exactly the bound, so that the sanitizers catch a write past it.
        Bytes out(Tx_RleBound(static_cast<DWORD>(row.size())));
        out.resize(Tx_CompressRleWith(coder, out.data(), row.data(), static_cast<DWORD>(row.size())));
        return out;
    };
    std::mt19937 rng(18);
    std::vector<size_t> lengths = {0, 1, 2, 3, 4, 63, 64, 65, 127, 128, 129, 130, 131, 1023, 1024, 1025, 4768, 32768,
                                   32769, 70001};
    // One in four of the extra lengths goes up to 6000 bytes, the rest up to 300.
    for (int i = 0; i < 400; ++i) lengths.push_back(rng() % (i % 4 ? 300 : 6000));
    for (size_t length : lengths) {
        std::vector<Bytes> rows = AdversarialRows(length, rng);
        for (int k = 0; k < 4; ++k) rows.push_back(PieceRow(length, rng));
        for (size_t r = 0; r < rows.size(); ++r) {
            const Bytes portable = code(TX_RLE_PORTABLE, rows[r]), vector = code(TX_RLE_VECTOR, rows[r]);
            const std::string row = "row " + std::to_string(r) + " of " + std::to_string(length) + " bytes: " +
                                    (length <= 300 ? HexOf(rows[r]) : "(long)");
            // The portable coder is held to the reference first and the vector coder to the
            // portable one, so a failure names the coder that differs; only rows of at most 300
            // bytes are dumped in hex.
            ASSERT_EQ(portable, ReferenceRle(rows[r])) << "portable coder, " << row;
            ASSERT_EQ(vector, portable) << row;
        }
    }
}

TEST(RasterCompress, RleCoderChoice)
{
    EXPECT_TRUE(Tx_RleCoderAvailable(TX_RLE_PORTABLE));
    // 7 names no coder: it reports unavailable, and Tx_CompressRleWith returns 0 and leaves the
    // 0xEE fill untouched.
    EXPECT_FALSE(Tx_RleCoderAvailable(7));
    const Bytes row = {5, 5, 6};
    Bytes out(Tx_RleBound(3), 0xEE);
    EXPECT_EQ(Tx_CompressRleWith(7, out.data(), row.data(), 3), 0u);
    EXPECT_EQ(out, Bytes(Tx_RleBound(3), 0xEE)) << "nothing written by a coder that is not there";
}

}  // namespace
