// Resource libraries: any bytes as a language library, loaded as the plug-in
// loads one, then every resource its directory names (up to 24) looked up
// and used: its bytes, strings, bitmaps, icons, dialogs and the manifest's
// activation context.  Pictures and contexts made are all released.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/resources/resfile.h"
#include "platform/windows/user.h"
#include "support/fuzz_machine.h"
#include "support/reslib_builder.h"

using qmfuzz::Check;

namespace {

// Returns FALSE for every message.
INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Reads two bytes as a little-endian 16-bit value.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Looks up one resource by numeric type and id, reads each of its bytes, then uses it in the way
// its type calls for.
void UseResource(HMODULE module, uint16_t type, uint16_t id)
{
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (info) {
        const DWORD size = SizeofResource(module, info);
        HGLOBAL loaded = LoadResource(module, info);
        const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
        if (bytes) {
            volatile BYTE sum = 0;
            for (DWORD i = 0; i < size; ++i) sum = sum + bytes[i];
        }
    }
    switch (type) {
    case winsim::resfile::kRtString:
        // String block id covers strings (id - 1)*16 to id*16 - 1: id 2 gives 16 to 31. With id 0,
        // the start wraps to 0xFFFFFFF0 and the end is 0, so no string is read.
        for (UINT s = (id - 1u) * 16u; s < id * 16u; ++s) {
            WCHAR text[80];
            const int n = LoadStringW(module, s, text, 80);
            Check(n >= 0 && n < 80 && text[n] == 0, "a string not cut and terminated in its buffer");
            const WCHAR* inside = nullptr;
            // A buffer size of 0 asks LoadStringW for a read-only pointer into the resource, and
            // the return value is the string's length; its last character is then read.
            const int all = LoadStringW(module, s, reinterpret_cast<LPWSTR>(&inside), 0);
            if (all > 0 && inside) {
                volatile WCHAR last = inside[all - 1];
                (void)last;
            }
        }
        break;
    case winsim::resfile::kRtBitmap:
        // Each bitmap and icon is destroyed as soon as it is made, so the live picture count is
        // back where it started.
        if (HBITMAP b = LoadBitmapW(module, MAKEINTRESOURCEW(id))) DeleteObject(b);
        if (HANDLE b = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))
            DeleteObject(static_cast<HBITMAP>(b));
        break;
    case winsim::resfile::kRtGroupIcon:
        if (HICON i = LoadIconW(module, MAKEINTRESOURCEW(id))) DestroyIcon(i);
        if (HANDLE i = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0))
            DestroyIcon(static_cast<HICON>(i));
        break;
    case winsim::resfile::kRtDialog:
        if (HWND w = CreateDialogParamW(module, MAKEINTRESOURCEW(id), nullptr, Quiet, 0)) DestroyWindow(w);
        break;
    case winsim::resfile::kRtManifest: {
        ACTCTXW actx{};
        actx.cbSize = sizeof actx;
        actx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        actx.hModule = module;
        actx.lpResourceName = MAKEINTRESOURCEW(id);
        HANDLE c = CreateActCtxW(&actx);
        // Both the failure value and null are treated as no context.
        if (c != INVALID_HANDLE_VALUE && c) {
            ULONG_PTR cookie = 0;
            // The context is deactivated right after it is activated, leaving no context active
            // between inputs.
            if (ActivateActCtx(c, &cookie)) DeactivateActCtx(0, cookie);
            ReleaseActCtx(c);
        }
        break;
    }
    default:
        break;
    }
}

// The built language libraries, and a small one with a picture and a
// manifest.
void Seeds(const qmfuzz::SeedSink& write)
{
    for (const char* language : {"enus", "ja", "ar"}) {
        const std::vector<uint8_t> library =
            qmfuzz::ReadHostFile(std::string(QM_DRIVER_BUILD_DIR) + "/QM-L740" + language + ".dll");
        if (library.empty()) qmfuzz::Broken("a language library is missing");
        write(std::string("language-") + language, library);
    }
    std::vector<BYTE> dib;
    // A 40-byte header for a 2x2 picture at 24 bits. Each row is 2*3 = 6 bytes, padded to 8, so
    // two rows make the 16 pixel bytes that follow.
    for (DWORD v : {40u, 2u, 2u}) PutLe32(dib, v);
    PutLe16(dib, 1);
    PutLe16(dib, 24);
    for (int i = 0; i < 6; ++i) PutLe32(dib, 0);
    for (int i = 0; i < 16; ++i) dib.push_back(static_cast<BYTE>(i * 16));
    const std::string manifest = "<?xml version=\"1.0\"?><assembly manifestVersion=\"1.0\"/>";
    const std::string host = std::string(QM_FUZZ_TMP) + "/seed-library.dll";
    ResLibBuilder()
        .String(1, u"Settings")
        .String(17, u"Paper")
        .Raw(winsim::resfile::kRtBitmap, 100, dib)
        .Raw(winsim::resfile::kRtManifest, 2, std::vector<BYTE>(manifest.begin(), manifest.end()))
        .Write(host);
    write("small-library", qmfuzz::ReadHostFile(host));
    std::remove(host.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    // The folder the library is written into for each input.
    CreateDirectoryW(u"C:\\fuzz", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Shared objects go to the dynamic linker, not to the resource reader.
    if (size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0) return 0;
    const std::u16string path = u"C:\\fuzz\\QM-L740enus.dll";
    if (!qmfuzz::WriteMachineFile(path, data, size)) qmfuzz::Broken("cannot write the library");
    // These counts are taken before the load and compared after FreeLibrary.
    const size_t images = winsim::Image_LiveCount(), contexts = winsim::ActCtx_LiveCount();

    HMODULE module = LoadLibraryW(path.c_str());
    if (module) {
        WCHAR text[16];
        LoadStringW(module, 1, text, 16);
        if (size >= 16) {
            uint32_t count = 0;
            std::memcpy(&count, data + 8, 4);
            // The count is read from offset 8, and 16-byte entries start at offset 16, each with
            // the type in its first two bytes and the id in the next two. At most 24 entries are
            // used, and only those that fit in the input: 50 bytes hold two.
            for (uint32_t i = 0; i < count && i < 24 && 16 + 16 * (i + 1) <= size; ++i) {
                const uint8_t* e = data + 16 + 16 * i;
                UseResource(module, Le16(e), Le16(e + 2));
            }
        }
        FreeLibrary(module);
    }
    Check(winsim::Image_LiveCount() == images, "a picture made from the library is left alive");
    Check(winsim::ActCtx_LiveCount() == contexts, "an activation context is left alive");
    // The file is deleted, so the next input writes a new one.
    DeleteFileW(path.c_str());
    return 0;
}
