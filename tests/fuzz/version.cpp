// Version resources: any bytes as a file's version resource, read as the
// setup program reads a control's version (size, block, then lookups).  A
// block is accepted only when it holds its own root length, and every value
// a lookup gives lies inside the bytes the caller's buffer holds, also when
// that buffer is shorter than the block.  Input: a byte choosing the buffer
// length, then the resource.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/resources.h"
#include "support/fuzz_machine.h"
#include "support/reslib_builder.h"

using qmfuzz::Check;

namespace {

std::string g_host;

void Lookups(const BYTE* block, size_t size)
{
    static const char16_t* const queries[] = {
        u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\ProductVersion",
        u"\\StringFileInfo\\040904E4\\FileVersion", u"\\StringFileInfo", u"\\\\x\\\\", u"\\StringFileInfo\\040904B0",
        u"VarFileInfo"};
    for (const char16_t* q : queries) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block, q, &value, &length)) continue;
        const BYTE* at = static_cast<const BYTE*>(value);
        Check(at >= block && at <= block + size, "a looked-up value lies outside the block");
        Check(length <= size - static_cast<size_t>(at - block), "a looked-up value runs past the block");
    }
}

void Seeds(const qmfuzz::SeedSink& write)
{
    // A block with the fixed info, a translation and a string table.
    const std::string script = std::string(QM_FUZZ_TMP) + "/seed-version.rcs";
    const std::string library = std::string(QM_FUZZ_TMP) + "/seed-version.dll";
    {
        std::vector<uint8_t> text;
        const std::string s =
            "VERSIONINFO 1 {\n  FILEVERSION 1, 2, 3, 4\n  PRODUCTVERSION 1, 2, 3, 4\n"
            "  TRANSLATION 0x0409, 1200\n  STRINGS 0x0409, 1200 { \"ProductVersion\" \"10,0,45,2\" }\n}\n";
        FILE* f = std::fopen(script.c_str(), "wb");
        if (!f) qmfuzz::Broken("cannot write the seed script");
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
    if (std::system((std::string(QM_RESCOMP) + " '" + script + "' -o '" + library + "' >/dev/null").c_str()) != 0)
        qmfuzz::Broken("cannot compile the seed version resource");
    std::vector<BYTE> block;
    if (winsim::Resources_ReadFromFile(library, 16, 1, block)) qmfuzz::Broken("the seed has no version resource");
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), block.begin(), block.end());
    write("version", seed);
    seed[0] = 0x80;
    write("version-cut", seed);
    std::remove(script.c_str());
    std::remove(library.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    CreateDirectoryW(u"C:\\fuzz", nullptr);
    std::string host;
    winsim::MapPath(u"C:\\fuzz\\v.dll", host, nullptr);
    g_host = host;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qmfuzz::Input in(data, size);
    const uint8_t cut = in.Byte();
    std::vector<BYTE> resource(in.Rest(), in.Rest() + in.Left());
    if (!ResLibBuilder().Raw(16, 1, resource).Write(g_host)) qmfuzz::Broken("cannot write the library");
    DWORD handle = 1;
    const DWORD total = GetFileVersionInfoSizeW(u"C:\\fuzz\\v.dll", &handle);
    Check(handle == 0, "the handle is not zeroed");
    if (total == 0) {
        std::vector<BYTE> any(64);
        Check(!GetFileVersionInfoW(u"C:\\fuzz\\v.dll", 0, 64, any.data()), "a refused block is read");
        return 0;
    }
    Check(total == resource.size(), "the size is not the resource's");
    Check(total >= 6 && static_cast<size_t>(resource[0] | (resource[1] << 8)) <= total,
          "a block shorter than its root length is accepted");
    // The whole block, then one cut to a shorter buffer (exactly sized, so
    // the sanitizer sees any read past it).
    {
        std::unique_ptr<BYTE[]> block(new BYTE[total]);
        Check(GetFileVersionInfoW(u"C:\\fuzz\\v.dll", 0, total, block.get()), "a sized block is not read");
        Lookups(block.get(), total);
    }
    const DWORD shorter = cut ? 1 + (total - 1) * cut / 256 : total;
    std::unique_ptr<BYTE[]> block(new BYTE[shorter]);
    if (GetFileVersionInfoW(u"C:\\fuzz\\v.dll", 0, shorter, block.get())) Lookups(block.get(), shorter);
    return 0;
}
