// Resource libraries: the compiler, the module loader's reader and the
// resource calls.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

void WriteHostFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 2 x 2 24-bit bottom-up .bmp: red, green on the top row; blue, white below.
std::string SmallBmp() {
    std::string px = std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8) +  // bottom row: blue, white (+pad)
                     std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);   // top row: red, green (+pad)
    std::string b = "BM";
    auto put32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    put32(static_cast<uint32_t>(54 + px.size()));
    put32(0);
    put32(54);
    put32(40);
    put32(2);
    put32(2);
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i) put32(0);
    return b + px;
}

class ResourceTest : public MachineTest {
protected:
    // Compiles a script (and the files beside it) into C:\lib\<name>; the
    // compiler's exit status.
    int Compile(const std::string& script, const std::u16string& name = u"test.dll") {
        std::string dir = root_ + "/scripts";
        WriteHostFile(dir + "/main.rcs", script);
        std::string out = Host(u"C:\\lib\\" + name);
        fs::create_directories(fs::path(out).parent_path());
        std::string cmd = std::string(QM_RESCOMP) + " '" + dir + "/main.rcs' -o '" + out + "' 2>'" + dir + "/err.txt'";
        int rc = std::system(cmd.c_str());
        errors_ = ReadHostFile(dir + "/err.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    HMODULE Load(const std::u16string& name = u"test.dll") {
        std::u16string path = u"C:\\lib\\" + name;
        return LoadLibraryW(path.c_str());
    }
    std::string errors_;
};

TEST_F(ResourceTest, LoadStringCopiesCutsAndReportsMissingTexts) {
    ASSERT_EQ(Compile("STRINGTABLE {\n 5 \"Five\"\n 17 \"Tab\\there \\\"q\\\" \xC3\xA9\"\n 4095 \"Last\"\n}\n"), 0)
        << errors_;
    HMODULE h = Load();
    ASSERT_NE(h, nullptr) << GetLastError();
    WCHAR buf[32];
    EXPECT_EQ(LoadStringW(h, 5, buf, 32), 4);
    EXPECT_EQ(std::u16string(buf), u"Five");
    EXPECT_EQ(LoadStringW(h, 17, buf, 32), 14);
    EXPECT_EQ(std::u16string(buf), u"Tab\there \"q\" \u00e9");
    EXPECT_EQ(LoadStringW(h, 4095, buf, 32), 4);
    // Cut to the buffer, terminated.
    EXPECT_EQ(LoadStringW(h, 17, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"Tab");
    // Missing: in a present block, in a missing block.
    buf[0] = u'x';
    EXPECT_EQ(LoadStringW(h, 6, buf, 32), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(LoadStringW(h, 200, buf, 32), 0);
    // Buffer size 0: a read-only pointer to the text, not terminated.
    const WCHAR* text = nullptr;
    EXPECT_EQ(LoadStringW(h, 4095, reinterpret_cast<LPWSTR>(&text), 0), 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 4), u"Last");
    // A module without resources (the program) has no strings.
    EXPECT_EQ(LoadStringW(nullptr, 5, buf, 32), 0);
    EXPECT_TRUE(FreeLibrary(h));
}

// A module may hold its strings in several languages (translations beside
// its own): LoadStringW gives a string in the user's display language, else
// in one of its family, else the module's own; a string in one language
// only is given in it.
TEST_F(ResourceTest, LoadStringTakesTheUsersLanguageOfAStringHeldInSeveral) {
    ASSERT_EQ(Compile("LANGUAGE 0x0804\nSTRINGTABLE { 1 \"yi\" 2 \"er\" }\n"
                      "STRINGTABLE LANGUAGE 0x0409 { 1 \"one\" }\n"
                      "STRINGTABLE LANGUAGE 0x040C { 1 \"un\" }\n"),
              0)
        << errors_;
    HMODULE h = Load();
    ASSERT_NE(h, nullptr) << GetLastError();
    const struct {
        LANGID display;
        const char16_t* one;
    } cases[] = {{0x0409, u"one"}, {0x040C, u"un"}, {0x0C0C, u"un"}, {0x0804, u"yi"}, {0x0401, u"yi"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        winsim::Machine_Settings().userUiLangId = c.display;
        WCHAR buf[32] = {};
        EXPECT_EQ(LoadStringW(h, 1, buf, 32), static_cast<int>(std::u16string(c.one).size()));
        EXPECT_EQ(std::u16string(buf), c.one);
        EXPECT_EQ(LoadStringW(h, 2, buf, 32), 2);
        EXPECT_EQ(std::u16string(buf), u"er");
    }
    EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(ResourceTest, FindResourceTellsMissingTypeFromMissingName) {
    WriteHostFile(root_ + "/scripts/app.manifest", "<assembly manifestVersion=\"1.0\"/>");
    ASSERT_EQ(Compile("MANIFEST 2 \"app.manifest\"\nRCDATA 7 \"app.manifest\"\n"), 0) << errors_;
    HMODULE h = Load();
    ASSERT_NE(h, nullptr);
    HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(2), RT_MANIFEST);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(h, r), 33u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(h, r)), "<assembly", 9), 0);
    EXPECT_NE(FindResourceW(h, u"#7", RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceW(h, MAKEINTRESOURCEW(3), RT_MANIFEST), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(h, MAKEINTRESOURCEW(111), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceW(h, u"NAMED", RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(2), RT_MANIFEST), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));

    // An activation context from the manifest; a missing manifest fails.
    ACTCTXW ctx{sizeof ctx, ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID, nullptr, 0, 0,
                nullptr, MAKEINTRESOURCEW(2), nullptr, h};
    HANDLE act = CreateActCtxW(&ctx);
    ASSERT_NE(act, INVALID_HANDLE_VALUE);
    ULONG_PTR cookie = 0;
    EXPECT_TRUE(ActivateActCtx(act, &cookie));
    EXPECT_TRUE(DeactivateActCtx(0, cookie));
    ReleaseActCtx(act);
    EXPECT_EQ(winsim::ActCtx_LiveCount(), 0u);
    ctx.lpResourceName = MAKEINTRESOURCEW(1);
    EXPECT_EQ(CreateActCtxW(&ctx), INVALID_HANDLE_VALUE);
    FreeLibrary(h);
}

TEST_F(ResourceTest, BitmapsAndIconsDecodeToPixels) {
    WriteHostFile(root_ + "/scripts/p.bmp", SmallBmp());
    std::string ico = ReadHostFile(std::string(QM_SOURCE_DIR) + "/ui/ui/lang/pictures/warning.ico");
    ASSERT_FALSE(ico.empty());
    WriteHostFile(root_ + "/scripts/w.ico", ico);
    ASSERT_EQ(Compile("BITMAP 901 \"p.bmp\"\nICON 1077 \"w.ico\"\n"), 0) << errors_;
    HMODULE h = Load();
    ASSERT_NE(h, nullptr);
    HBITMAP bmp = LoadBitmapW(h, MAKEINTRESOURCEW(901));
    const winsim::ImageObject* img = winsim::Image_FromHandle(bmp);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->height, 2);
    EXPECT_EQ(img->pixels, (std::vector<DWORD>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    EXPECT_EQ(LoadBitmapW(h, MAKEINTRESOURCEW(902)), nullptr);

    // The icon image nearest the size asked for.
    HANDLE small = LoadImageW(h, MAKEINTRESOURCEW(1077), IMAGE_ICON, 18, 18, 0);
    HICON large = LoadIconW(h, MAKEINTRESOURCEW(1077));
    ASSERT_NE(winsim::Image_FromHandle(small), nullptr);
    ASSERT_NE(winsim::Image_FromHandle(large), nullptr);
    EXPECT_EQ(winsim::Image_FromHandle(small)->width, 16);
    EXPECT_EQ(winsim::Image_FromHandle(large)->width, 32);
    EXPECT_EQ(winsim::Image_FromHandle(large)->transparent[0], 1);  // a corner is see-through
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(small)));
    EXPECT_TRUE(DestroyIcon(large));
    // A loaded bitmap is a GDI object: DeleteObject frees it, once.
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_EQ(winsim::Image_LiveCount(), 0u);
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A .bmp file read by LoadImageW.
    WriteHostFile(Host(u"C:\\pic.bmp"), SmallBmp());
    HANDLE fromFile = LoadImageW(nullptr, u"C:\\pic.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(winsim::Image_FromHandle(fromFile), nullptr);
    EXPECT_EQ(winsim::Image_FromHandle(fromFile)->pixels[3], 0xFFFFFFu);
    winsim::Image_Delete(fromFile);
    FreeLibrary(h);
}

TEST_F(ResourceTest, DialogTemplatesAreExtendedTemplates) {
    ASSERT_EQ(Compile("DIALOG 111 0, 0, 252, 218\n STYLE DS_CONTROL | WS_CHILD\n CAPTION \"Basic\"\n"
                      " FONT 8, \"MS Shell Dlg\"\n{\n"
                      "  CONTROL \"Copies\", 1018, \"Static\", SS_LEFT, 7, 9, 40, 8\n"
                      "  CONTROL \"\", 1020, \"msctls_updown32\", UDS_SETBUDDYINT | NOT WS_VISIBLE, 60, 7, 10, 14, "
                      "WS_EX_CLIENTEDGE 77\n}\n"),
              0)
        << errors_;
    HMODULE h = Load();
    ASSERT_NE(h, nullptr);
    HRSRC r = FindResourceW(h, MAKEINTRESOURCEW(111), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    const BYTE* d = static_cast<const BYTE*>(LockResource(LoadResource(h, r)));
    auto u16 = [&](size_t at) { return static_cast<WORD>(d[at] | (d[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return static_cast<DWORD>(u16(at) | (u16(at + 2) << 16)); };
    EXPECT_EQ(u16(0), 1);                               // dlgVer
    EXPECT_EQ(u16(2), 0xFFFF);                          // extended template
    EXPECT_EQ(u32(12), 0x40000000u | 0x400u | 0x40u);   // WS_CHILD | DS_CONTROL | DS_SETFONT
    EXPECT_EQ(u16(16), 2);                              // controls
    EXPECT_EQ(u16(22), 252);
    EXPECT_EQ(u16(26), 0);                              // no menu
    EXPECT_EQ(u16(28), 0);                              // default class
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(d + 30), 5), u"Basic");
    size_t at = 30 + 12 + 4 + 2;                        // title, point size, weight, italic, charset
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(d + at), 12), u"MS Shell Dlg");
    at = (at + 26 + 3) & ~size_t(3);                    // first control, DWORD-aligned
    EXPECT_EQ(u32(at + 8), 0x50000000u);                // WS_CHILD | WS_VISIBLE | SS_LEFT
    EXPECT_EQ(u32(at + 20), 1018u);
    EXPECT_EQ(u16(at + 24), 0xFFFF);
    EXPECT_EQ(u16(at + 26), 0x0082);                    // the Static atom
    at = (at + 28 + 14 + 2 + 3) & ~size_t(3);           // "Copies", no creation data
    EXPECT_EQ(u32(at), 77u);                            // help id
    EXPECT_EQ(u32(at + 4), 0x200u);                     // WS_EX_CLIENTEDGE
    EXPECT_EQ(u32(at + 8), 0x40000002u);                // WS_CHILD | UDS_SETBUDDYINT, not visible
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(d + at + 24), 15), u"msctls_updown32");
    FreeLibrary(h);
}

TEST_F(ResourceTest, DialogTextsWriteSharedTemplatesInTheScriptsLanguage) {
    // The shared template, as a language library includes it.
    WriteHostFile(root_ + "/scripts/shared.rcs",
                  "DIALOG 7 0, 0, 100, 40\n STYLE WS_POPUP | WS_CAPTION\n CAPTION \"Setup\"\n{\n"
                  "  CONTROL \"Done.\", 10, \"Static\", SS_LEFT, 0, 0, 50, 8\n"
                  "  CONTROL \"Other\", 11, \"Static\", SS_LEFT, 0, 10, 50, 8\n}\n");
    ASSERT_EQ(Compile("DIALOGTEXTS {\n \"Setup\" \"Installation\"\n \"Done.\" \"Termin\xC3\xA9.\"\n}\n"
                      "INCLUDE \"shared.rcs\"\n"),
              0)
        << errors_;
    HMODULE h = Load();
    ASSERT_NE(h, nullptr);
    HWND d = CreateDialogParamW(h, MAKEINTRESOURCEW(7), nullptr,
                                [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(d, nullptr);
    WCHAR text[64] = {};
    GetWindowTextW(d, text, 64);
    EXPECT_EQ(std::u16string(text), u"Installation");
    GetDlgItemTextW(d, 10, text, 64);
    EXPECT_EQ(std::u16string(text), u"Termin\u00e9.");
    GetDlgItemTextW(d, 11, text, 64);
    EXPECT_EQ(std::u16string(text), u"Other");  // no entry: as the template has it
    DestroyWindow(d);
    FreeLibrary(h);
    fs::remove(Host(u"C:\\lib\\test.dll"));

    // An entry no dialog uses (a mistyped or stale text), one given twice,
    // and one after the dialogs: errors naming the entry's line.
    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"DIALOGTEXTS { \"Setup\" \"Installation\"\n \"Done\" \"Fini\" }\nINCLUDE \"shared.rcs\"\n",
         "main.rcs:2: no dialog has the text \"Done\""},
        {"DIALOGTEXTS {\n \"Setup\" \"A\"\n \"Setup\" \"B\" }\nINCLUDE \"shared.rcs\"\n",
         "main.rcs:3: dialog text \"Setup\" given twice"},
        {"INCLUDE \"shared.rcs\"\nDIALOGTEXTS { \"Setup\" \"Installation\" }\n",
         "main.rcs:2: no dialog has the text \"Setup\""},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(Compile(b.script), 1) << b.script;
        EXPECT_NE(errors_.find(b.error), std::string::npos) << errors_;
        EXPECT_FALSE(fs::exists(Host(u"C:\\lib\\test.dll")));
    }
}

TEST_F(ResourceTest, ScriptErrorsNameTheLineAndWriteNothing) {
    EXPECT_EQ(Compile("STRINGTABLE {\n 5 \"ok\"\n 6 unquoted\n}\n"), 1);
    EXPECT_NE(errors_.find("main.rcs:3:"), std::string::npos) << errors_;
    EXPECT_FALSE(fs::exists(Host(u"C:\\lib\\test.dll")));
    EXPECT_EQ(Compile("BITMAP 1 \"missing.bmp\"\n"), 1);
    EXPECT_NE(errors_.find("missing.bmp"), std::string::npos);
    EXPECT_EQ(Compile("DIALOG 1 0 0 10 10 { CONTROL \"x\" 1 \"Button\" BS_NOSUCH 0 0 1 1 }\n"), 1);
    EXPECT_NE(errors_.find("BS_NOSUCH"), std::string::npos);
}

// A library is outside input: damaged files are refused at load, never read
// out of bounds.
TEST_F(ResourceTest, DamagedLibrariesAreRefused) {
    ASSERT_EQ(Compile("STRINGTABLE { 1 \"One\" 40 \"Forty\" }\n"), 0) << errors_;
    std::string good = ReadHostFile(Host(u"C:\\lib\\test.dll"));
    auto put32 = [](std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    std::vector<std::pair<const char*, std::string>> cases;
    cases.push_back({"truncated data", good.substr(0, good.size() - 3)});
    cases.push_back({"truncated table", good.substr(0, 20)});
    std::string b = good;
    put32(b, 8, 0x10000000);
    cases.push_back({"entry count", b});
    b = good;
    put32(b, 16 + 8, 0xFFFFFFF0);
    cases.push_back({"data offset", b});
    b = good;
    put32(b, 16 + 12, 0x7FFFFFFF);
    cases.push_back({"data size", b});
    b = good;
    b[0] = 'X';
    cases.push_back({"magic", b});
    for (auto& [what, bytes] : cases) {
        WriteHostFile(Host(u"C:\\lib\\bad.dll"), bytes);
        EXPECT_EQ(Load(u"bad.dll"), nullptr) << what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << what;
    }
    // A string block whose counts run past its end gives no text.
    b = good;
    size_t block = 0;
    std::memcpy(&block, &b[16 + 8], 4);
    b[block + 2] = '\x7F';  // string 1's length
    WriteHostFile(Host(u"C:\\lib\\bad.dll"), b);
    HMODULE h = Load(u"bad.dll");
    ASSERT_NE(h, nullptr);
    WCHAR buf[8];
    EXPECT_EQ(LoadStringW(h, 1, buf, 8), 0);
    FreeLibrary(h);
}

// The built language libraries are what their scripts compile to now: an edit
// of a script reaches the build without any other change.
TEST_F(ResourceTest, BuiltLanguageLibrariesMatchTheirScripts) {
    for (const char* lang : {"English enus", "German de", "Arabic ar"}) {
        std::string name(lang), script = name.substr(0, name.find(' ')), suffix = name.substr(name.find(' ') + 1);
        std::string out = root_ + "/fresh-" + suffix + ".dll";
        std::string cmd = std::string(QM_RESCOMP) + " '" + QM_SOURCE_DIR + "/ui/ui/lang/" + script + ".rcs' -o '" +
                          out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string built = ReadHostFile(std::string(QM_DRIVER_BUILD_DIR) + "/QM-L740" + suffix + ".dll");
        EXPECT_FALSE(built.empty()) << suffix;
        EXPECT_TRUE(built == ReadHostFile(out)) << "QM-L740" << suffix << ".dll is out of date";
    }
}

}  // namespace

namespace {

// The build rule itself: a project that uses qm_resource_library picks up an
// edit of an included script on the next build, with nothing else changed.
TEST_F(ResourceTest, AnEditedScriptIsRebuiltByTheBuild) {
    std::string src = root_ + "/project", bin = root_ + "/project-build";
    WriteHostFile(src + "/CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\nproject(resources NONE)\n"
                  "set(QM_RESCOMP \"" + std::string(QM_RESCOMP) + "\")\n"
                  "include(\"" + std::string(QM_SOURCE_DIR) + "/tools/QmResources.cmake\")\n"
                  "qm_resource_library(${CMAKE_BINARY_DIR}/lib.dll ${CMAKE_SOURCE_DIR}/main.rcs)\n"
                  "add_custom_target(libs ALL DEPENDS ${CMAKE_BINARY_DIR}/lib.dll)\n");
    WriteHostFile(src + "/main.rcs", "INCLUDE \"texts.rcs\"\n");
    WriteHostFile(src + "/texts.rcs", "STRINGTABLE { 108 \"Letter (8.5 x 11 in)\" }\n");
    std::string quiet = " >'" + root_ + "/build.log' 2>&1";
    ASSERT_EQ(std::system(("cmake -S '" + src + "' -B '" + bin + "' -G Ninja" + quiet).c_str()), 0)
        << ReadHostFile(root_ + "/build.log");
    ASSERT_EQ(std::system(("cmake --build '" + bin + "'" + quiet).c_str()), 0) << ReadHostFile(root_ + "/build.log");

    auto text108 = [&] {
        std::error_code ec;
        fs::create_directories(Host(u"C:\\lib"), ec);
        fs::copy_file(bin + "/lib.dll", Host(u"C:\\lib\\copy.dll"), fs::copy_options::overwrite_existing, ec);
        HMODULE h = Load(u"copy.dll");
        WCHAR buf[64] = {};
        if (h) LoadStringW(h, 108, buf, 64);
        if (h) FreeLibrary(h);
        return std::u16string(buf);
    };
    EXPECT_EQ(text108(), u"Letter (8.5 x 11 in)");
    WriteHostFile(src + "/texts.rcs", "STRINGTABLE { 108 \"Letter (8,5 x 11 in)\" }\n");
    fs::last_write_time(src + "/texts.rcs", fs::file_time_type::clock::now() + std::chrono::seconds(2));
    ASSERT_EQ(std::system(("cmake --build '" + bin + "'" + quiet).c_str()), 0) << ReadHostFile(root_ + "/build.log");
    EXPECT_EQ(text108(), u"Letter (8,5 x 11 in)");
}

// A library's file is read once and kept while it stays the same file; a
// file put in its place (a new file renamed over it, as an update does, even
// one carrying an old time) is read anew at the next load, and a module
// loaded before keeps the texts it had.
TEST_F(ResourceTest, ALibraryReplacedOnDiskIsReadAnewAndLoadedModulesKeepTheirs) {
    ASSERT_EQ(Compile("STRINGTABLE { 1 \"Old\" }\n", u"old.dll"), 0) << errors_;
    ASSERT_EQ(Compile("STRINGTABLE { 1 \"New\" }\n", u"new.dll"), 0) << errors_;
    const std::string lib = Host(u"C:\\lib\\lang.dll");
    const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::copy_file(Host(u"C:\\lib\\old.dll"), lib);
    fs::last_write_time(lib, settled);
    auto text = [](HMODULE h) {
        WCHAR buf[8] = {};
        return LoadStringW(h, 1, buf, 8) > 0 ? std::u16string(buf) : u"(none)";
    };
    HMODULE first = Load(u"lang.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first), u"Old");
    ASSERT_TRUE(FreeLibrary(first));
    HMODULE again = Load(u"lang.dll");  // read once, kept: the same texts
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text(again), u"Old");
    fs::copy_file(Host(u"C:\\lib\\new.dll"), lib + ".part");
    fs::last_write_time(lib + ".part", settled);
    fs::rename(lib + ".part", lib);
    // Still loaded: the module keeps what it had; a new load after its
    // release reads the new file.
    EXPECT_EQ(text(again), u"Old");
    ASSERT_TRUE(FreeLibrary(again));
    HMODULE updated = Load(u"lang.dll");
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(text(updated), u"New");
    FreeLibrary(updated);
}

}  // namespace
