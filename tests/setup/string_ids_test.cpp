// Every string the setup program shows exists in its own (Simplified Chinese)
// table and in every language library of the package.
#include <filesystem>

#include "setup_fixture.h"

namespace {

// The string numbers of both wizards and both engines.  253 and 254 live
// only in the language libraries.
constexpr UINT kProgramAndLibraries[] = {
    156, 157, 158, 159, 160, 163, 165, 167, 168, 169, 170, 172, 173, 174, 175, 176, 177, 178, 179, 181, 182,
    184, 186, 189, 190, 191, 194, 195, 197, 201, 203, 206, 207, 209, 210, 211, 212, 220, 222, 224, 225, 226,
    227, 228, 229, 230, 235, 237, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 255,
    256, 257, 258, 259, 260, 300, 301, 302, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319,
    320, 321, 330, 331, 332, 333, 334, 340, 341, 342, 343, 344, 345, 346, 347, 350, 370, 371, 372, 373, 374, 375, 376, 377, 378, 379,
    380, 381, 382, 383, 384, 385, 386, 387, 388, 389, 390, 391, 392, 393, 394, 395, 396, 397, 398, 399, 400, 401, 402,
    420, 421, 422, 423, 430, 440, 441, 442, 450, 451, 452, 453, 454, 455, 456,
};
constexpr UINT kLibrariesOnly[] = {253, 254};
// The kind words of the items the program lists (391-399): each table says
// them in words, never as the install record's own "classkey", "runvalue"
// and "oeminf".
constexpr UINT kWordedKinds[] = {397, 398, 399};
constexpr const char16_t* kRecordWords[] = {u"classkey", u"runvalue", u"oeminf"};
// Bitmaps the pages load: from the bitmap library, or from the language
// library for right-to-left languages.
constexpr UINT kPictures[] = {144, 145, 146, 147, 149, 150, 151, 152, 153, 531, 12010};

class StringIdsTest : public SetupTest {
protected:
    HMODULE Load(const std::string& hostFile, const std::u16string& name) {
        std::filesystem::copy_file(hostFile, Host(u"C:\\Pkg\\" + name));
        HMODULE m = LoadLibraryW((u"C:\\Pkg\\" + name).c_str());
        EXPECT_NE(m, nullptr) << hostFile;
        return m;
    }
    static std::u16string Text(HMODULE m, UINT id) {
        WCHAR buf[1024] = {};
        return LoadStringW(m, id, buf, 1024) > 0 ? buf : u"";
    }
};

TEST_F(StringIdsTest, EveryStringResolvesInTheProgramAndEachLibrary) {
    HMODULE program = Load(QM_SETUP_RESOURCES, u"own.dll");
    for (UINT id : kProgramAndLibraries) EXPECT_FALSE(Text(program, id).empty()) << "program " << id;
    for (UINT id : kWordedKinds)
        for (const char16_t* word : kRecordWords) EXPECT_NE(Text(program, id), word) << "program " << id;
    EXPECT_EQ(Text(program, 156), u"Halvik K4783-K4837-K4873 Series");
    EXPECT_EQ(Text(program, 197), u"当前未搜索到打印机，是否继续安装？");
    FreeLibrary(program);

    struct Library {
        const char* file;
        const char16_t* next;  // string 158
        bool pictures;
    } libraries[] = {
        {"SetupENU.dll", u"Next", false},
        {"SetupFRA.dll", u"Suivant", false},
        {"SetupARA.dll", u"التالي", true},
    };
    for (const Library& lib : libraries) {
        for (const char* bits : {"x64", "x32"}) {
            const std::string file = std::string(QM_SETUP_PACKAGE) + "/Lang/" + bits + "/" + lib.file;
            HMODULE m = Load(file, winsim::Widen(std::string(bits) + lib.file));
            for (UINT id : kProgramAndLibraries) EXPECT_FALSE(Text(m, id).empty()) << file << " " << id;
            for (UINT id : kLibrariesOnly) EXPECT_FALSE(Text(m, id).empty()) << file << " " << id;
            for (UINT id : kWordedKinds)
                for (const char16_t* word : kRecordWords) EXPECT_NE(Text(m, id), word) << file << " " << id;
            EXPECT_EQ(Text(m, 158), lib.next);
            EXPECT_EQ(Text(m, 156), u"%Text%");  // the configured headline
            for (int t : {138, 141}) EXPECT_NE(FindResourceW(m, MAKEINTRESOURCEW(t), RT_DIALOG), nullptr) << t;
            for (UINT id : kPictures) {
                HBITMAP b = LoadBitmapW(m, MAKEINTRESOURCEW(id));
                EXPECT_EQ(b != nullptr, lib.pictures) << file << " bitmap " << id;
                if (b) DeleteObject(b);
            }
            FreeLibrary(m);
        }
    }
    for (const char* name : {"Qelpix64.dll", "Qelpix32.dll"}) {
        HMODULE m = Load(std::string(QM_SETUP_PACKAGE) + "/" + name, winsim::Widen(name));
        for (UINT id : kPictures) {
            HBITMAP b = LoadBitmapW(m, MAKEINTRESOURCEW(id));
            EXPECT_NE(b, nullptr) << name << " " << id;
            if (b) DeleteObject(b);
        }
        FreeLibrary(m);
    }
}

}  // namespace
