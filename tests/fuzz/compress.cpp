// The row compressors of raster images with their bounds: run-length
// (mode 1) and delta-row (mode 3) coding of any row, into a buffer of
// exactly the bound's size; the tests' own decoder must give the row back,
// and both run-length coders must write the same bytes.
//
// Input: one flag byte, then the seed row and the row, each half of the rest.
// With the long flag both are repeated out to rows near and above the
// longest delta row.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pclxl/pclxl_decoder.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

std::vector<uint8_t> Stretch(const uint8_t* p, size_t n, size_t length)
{
    std::vector<uint8_t> out(length);
    for (size_t i = 0; i < length; ++i) out[i] = n ? p[i % n] : 0;
    return out;
}

// Rows as pictures have them: blank, runs, ramps, noise, against their
// previous row; and a long row.
void Seeds(const qmfuzz::SeedSink& write)
{
    auto put = [&](const std::string& name, uint8_t flags, const std::vector<uint8_t>& seed,
                   const std::vector<uint8_t>& row) {
        std::vector<uint8_t> b{flags};
        b.insert(b.end(), seed.begin(), seed.end());
        b.insert(b.end(), row.begin(), row.end());
        write(name, b);
    };
    std::vector<uint8_t> blank(600, 0xFF), runs(600), ramp(600), noise(600);
    uint32_t x = 20261214;
    for (size_t i = 0; i < 600; ++i) {
        runs[i] = static_cast<uint8_t>((i / 40) * 37);
        ramp[i] = static_cast<uint8_t>(i);
        x = x * 1103515245u + 12345u;
        noise[i] = static_cast<uint8_t>(x >> 16);
    }
    std::vector<uint8_t> edited = runs;
    for (size_t i = 0; i < 600; i += 97) edited[i] ^= 0x5A;
    put("blank", 0, blank, blank);
    put("runs-edited", 0, runs, edited);
    put("ramp-over-blank", 0, blank, ramp);
    put("noise", 0, ramp, noise);
    put("long-row", 0x81, runs, edited);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const size_t half = (size - 1) / 2;
    const uint8_t* seedBytes = data + 1;
    const uint8_t* rowBytes = data + 1 + half;
    size_t length = half;
    if (flags & 1) length = TX_DELTA_MAX_ROW - 64 + (flags >> 1);  // 55936 .. 56063
    const std::vector<uint8_t> row = Stretch(rowBytes, half, length);
    const std::vector<uint8_t> seed = Stretch(seedBytes, half, length);
    // The row in its own block of exactly its length.
    std::unique_ptr<BYTE[]> input(new BYTE[std::max<size_t>(length, 1)]);
    if (length) std::memcpy(input.get(), row.data(), length);

    static PDEV* pdev = new PDEV();
    {
        const DWORD bound = Tx_RleBound(static_cast<DWORD>(length));
        std::unique_ptr<BYTE[]> out(new BYTE[std::max<DWORD>(bound, 1)]);
        const DWORD n = Tx_CompressRle(pdev, out.get(), input.get(), static_cast<DWORD>(length));
        Check(n <= bound, "run-length coding past its bound");
        std::vector<uint8_t> coded(out.get(), out.get() + n), dummy;
        std::vector<std::vector<uint8_t>> rows;
        Check(pxl::DecompressBlock(1, coded, length, 1, dummy, rows).empty() && rows.size() == 1 && rows[0] == row,
              "run-length coding does not give the row back");
        // The portable coder, which processors without AVX2 run, writes the same bytes.
        std::unique_ptr<BYTE[]> portable(new BYTE[std::max<DWORD>(bound, 1)]);
        const DWORD m = Tx_CompressRleWith(TX_RLE_PORTABLE, portable.get(), input.get(), static_cast<DWORD>(length));
        Check(m == n && std::memcmp(portable.get(), out.get(), n) == 0, "the two run-length coders differ");
    }
    {
        const DWORD bound = Tx_DeltaRowBound(static_cast<DWORD>(length));
        std::unique_ptr<BYTE[]> out(new BYTE[std::max<DWORD>(bound, 1)]);
        std::unique_ptr<BYTE[]> work(new BYTE[std::max<size_t>(length, 1)]);
        if (length) std::memcpy(work.get(), seed.data(), length);
        const DWORD n = Tx_CompressDeltaRow(out.get(), input.get(), static_cast<DWORD>(length), work.get());
        Check(n <= bound, "delta-row coding past its bound");
        if (length <= TX_DELTA_MAX_ROW) Check(n > 0, "a delta row within the longest row is refused");
        if (n > 0) {
            std::vector<uint8_t> coded(out.get(), out.get() + n), before = seed;
            std::vector<std::vector<uint8_t>> rows;
            const std::string error = pxl::DecompressBlock(3, coded, length, 1, before, rows);
            Check(error.empty() && rows.size() == 1 && rows[0] == row, "delta-row coding does not give the row back");
            Check(length == 0 || std::memcmp(work.get(), row.data(), length) == 0, "the seed does not take the row");
        }
    }
    return 0;
}
