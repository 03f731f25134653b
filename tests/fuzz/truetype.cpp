// The TrueType reader and download: any font file through the table reader,
// the collection face search, the outline font header and the download of
// characters and glyph indices with their composites.  What is written must
// be a well-formed PCL XL fragment (the tests' own decoder reads it).
//
// Input: 8 bytes of glyph indices to download, then the font file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gdi/pclxl_device_double.h"
#include "gdi/ttf_builder.h"
#include "pclxl/pclxl_decoder.h"
#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/gdi/txfont.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

void CheckWritten()
{
    const Bytes& out = CapturedBytes();
    if (!out.empty()) {
        pxl::Job job = pxl::DecodeFragment(out);
        if (!job.Ok()) {
            std::fprintf(stderr, "%s\n", pxl::Listing(job).substr(0, 4000).c_str());
            qmfuzz::Broken("the font download is not well-formed PCL XL");
        }
    }
    g_device.out.clear();
}

// Small built fonts (simple and composite glyphs, a collection) and the
// fonts the documents use.
void Seeds(const qmfuzz::SeedSink& write)
{
    const std::vector<uint8_t> glyphs{1, 0, 2, 0, 3, 0, 0x10, 0};
    auto put = [&](const std::string& name, const std::vector<uint8_t>& font) {
        std::vector<uint8_t> b = glyphs;
        b.insert(b.end(), font.begin(), font.end());
        write(name, b);
    };
    ttf::Font small;
    small.glyphs = {ttf::Bytes{}, ttf::SimpleGlyph(), ttf::CompositeGlyph({1, 1}), ttf::CompositeGlyph({2, 3})};
    small.cmap = {{'A', 1}, {'B', 2}, {'C', 3}, {' ', 0}};
    small.extra[ttf::Tag("prep")] = {1, 2, 3};
    small.extra[ttf::Tag("name")] = ttf::NameTable(u"Small");
    put("small", small.Build());
    ttf::Font shortLoca = small;
    shortLoca.shortLoca = true;
    put("small-short-loca", shortLoca.Build());
    put("collection", ttf::Collection({small.Build(), shortLoca.Build()}));
    for (const char* path : {ttf::kLiberationSans, ttf::kLiberationMono, ttf::kDejaVuSans}) {
        const std::vector<uint8_t> font = qmfuzz::ReadHostFile(path);
        if (font.empty()) qmfuzz::Broken("a test font is missing");
        put(std::filesystem::path(path).stem().string(), font);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    WCHAR glyphs[4];
    std::memcpy(glyphs, data, sizeof glyphs);
    const TTFILE file{data + 8, static_cast<DWORD>(size - 8)};
    static const std::u16string text = u"ABC Hello \u00e9\u0416\u4e2d";

    ResetDevice();
    PDEV* pdev = TestPdev();
    FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
    pdev->job.fontCache.bCacheCodes = TRUE;

    const DWORD face = Tx_FindCollectionFace(&file, "Small");
    for (DWORD f : {0u, 1u, face}) {
        BYTE out[64];
        for (DWORD tag : {0u, TT_TAG('c', 'm', 'a', 'p'), TT_TAG('h', 'e', 'a', 'd'), TT_TAG('n', 'a', 'm', 'e')}) {
            const DWORD length = Tx_ReadTtTable(&file, tag, 0, nullptr, 0, f);
            Check(length <= file.cb, "a table longer than its file");
            Check(Tx_ReadTtTable(&file, tag, 4, out, sizeof out, f) <= sizeof out, "a table copy past its buffer");
        }
        BYTE user[4];
        WORD count = 0;
        if (!Tx_WriteTrueTypeHeaderFile(pdev, &file, f, user, &count, "F", 100))
            Check(CapturedBytes().empty(), "a refused font header left bytes behind");
        CheckWritten();

        TTFACE tf;
        if (!Tx_OpenFace(&file, f, &tf)) continue;
        const WORD id = FontCach_AddFont(pdev, "F", 0, 0, FONTCACH_KEY_OUTLINE, nullptr, 0);
        DWORD sent = 0;
        TTCHARS chars{text.data(), static_cast<DWORD>(text.size()), FALSE, FALSE};
        Tx_DownloadChars(pdev, &tf, "F", id, &chars, &sent);
        CheckWritten();
        TTCHARS byIndex{glyphs, 4, TRUE, FALSE};
        Tx_DownloadChars(pdev, &tf, "F", id, &byIndex, &sent);
        CheckWritten();
        for (WCHAR g : glyphs) {
            SHORT lsb;
            WORD advance;
            Tx_GlyphMetrics(&tf, g, &lsb, &advance);
        }
        Pclxl_ResetFontCache(pdev);
        FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
    }
    return 0;
}
