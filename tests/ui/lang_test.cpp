// Language choice, language libraries, help files, resource texts and
// message boxes of the UI plug-in.
#include <filesystem>
#include <string>

#include "support/machine_fixture.h"
#include "ui/ui/lang.h"
#include "ui/ui/pagehelp.h"
#include "ui/ui/seams.h"

DRVEXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID);
DRVEXPORT HRESULT DllCanUnloadNow(void);

namespace {

class LangTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        Lang_RightToLeft = Lang_DecimalComma = false;
        // The plug-in as installed, so that its folder is the driver folder.
        plugin_ = LoadLibraryW((winsim::KnownFolder_DriverDir() + u"\\QM-L740ui.dll").c_str());
        ASSERT_NE(plugin_, nullptr);
        g_hModule = plugin_;
    }
    void TearDown() override {
        g_hModule = nullptr;
        if (plugin_) FreeLibrary(plugin_);
        MachineTest::TearDown();
    }
    static void SetRegistryLanguage(const char16_t* name) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 static_cast<DWORD>((std::u16string(name).size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static std::u16string LibraryName() {
        WCHAR name[kLangFileCells];
        return Lang_GetResourceDllName(name);
    }
    static std::u16string HelpName() {
        WCHAR name[kLangFileCells];
        return Lang_GetHelpFileName(name);
    }
    std::string DriverFile(const char* name) { return Host(winsim::KnownFolder_DriverDir()) + "/" + name; }

    HMODULE plugin_ = nullptr;
};

struct LanguageCase {
    const char16_t* registry;  // nullptr: no registry value
    LANGID system;
    const char16_t* library;
    bool decimalComma;
    bool rightToLeft;
};

TEST_F(LangTest, TheRegistryValueComesFirstThenTheSystemLanguage) {
    const LanguageCase cases[] = {
        {u"German", 0x0409, u"QM-L740de.dll", true, false},
        {u"german", 0x0407, u"QM-L740enus.dll", false, false},  // names match exactly
        {u"Arabic", 0x0409, u"QM-L740ar.dll", false, true},
        {u"Spanish", 0x0409, u"QM-L740esmx.dll", false, false},
        {u"Hebrew", 0x0411, u"QM-L740enus.dll", false, false},  // unknown name: English, not the system's
        {nullptr, 0x0407, u"QM-L740de.dll", true, false},
        {nullptr, 0x040A, u"QM-L740enus.dll", false, false},  // Spain's traditional sort is not in the table
        {nullptr, 0x0C0A, u"QM-L740esmx.dll", false, false},
        {nullptr, 0x3C01, u"QM-L740ar.dll", false, true},
        {nullptr, 0x1404, u"QM-L740zhcn.dll", false, false},
        {nullptr, 0x0404, u"QM-L740zhtw.dll", false, false},
        {nullptr, 0x0411, u"QM-L740ja.dll", false, false},
        {nullptr, 0x0419, u"QM-L740ru.dll", true, false},
        {nullptr, 0x080C, u"QM-L740fr.dll", true, false},
        {nullptr, 0x0810, u"QM-L740it.dll", true, false},
        {nullptr, 0x081D, u"QM-L740sv.dll", true, false},
        {nullptr, 0x0814, u"QM-L740no.dll", true, false},
        {nullptr, 0x041F, u"QM-L740tr.dll", true, false},
        {nullptr, 0x0412, u"QM-L740enus.dll", false, false},
    };
    for (const LanguageCase& c : cases) {
        HKEY software = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_ALL_ACCESS, &software);
        RegDeleteTreeW(software, u"Vorna QM-L740P Series PCL6");
        RegCloseKey(software);
        if (c.registry) SetRegistryLanguage(c.registry);
        winsim::Machine_Settings().systemLangId = c.system;
        Lang_RightToLeft = Lang_DecimalComma = false;
        std::string what = winsim::Narrow(c.registry ? c.registry : u"(system)") + " " + std::to_string(c.system);
        EXPECT_EQ(LibraryName(), c.library) << what;
        EXPECT_EQ(Lang_DecimalComma, c.decimalComma) << what;
        EXPECT_EQ(Lang_RightToLeft, c.rightToLeft) << what;
    }
    // The flags are never cleared by a later lookup.
    SetRegistryLanguage(u"German");
    EXPECT_EQ(LibraryName(), u"QM-L740de.dll");
    SetRegistryLanguage(u"English");
    EXPECT_EQ(LibraryName(), u"QM-L740enus.dll");
    EXPECT_TRUE(Lang_DecimalComma);
}

TEST_F(LangTest, AMissingLibraryFallsBackToEnglishButKeepsRightToLeft) {
    std::filesystem::remove(DriverFile("QM-L740ar.dll"));
    SetRegistryLanguage(u"Arabic");
    EXPECT_EQ(LibraryName(), u"QM-L740enus.dll");
    EXPECT_TRUE(Lang_RightToLeft);
    HMODULE lib = nullptr;
    ASSERT_EQ(Sheet_LoadResourceDll(&lib), 0u);
    WCHAR title[64];
    EXPECT_EQ(std::u16string(title, LoadStringW(lib, 106, title, 64)), u"Basic");
    FreeLibrary(lib);
    // The message box asks the language, not the library.
    EXPECT_EQ(Lang_MessageBox(nullptr, u"text", u"caption", MB_ICONWARNING | MB_YESNO), IDYES);
    SetRegistryLanguage(u"German");
    Lang_MessageBox(nullptr, u"text", u"caption", MB_ICONWARNING);
    auto boxes = winsim::MessageBox_Records();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_ICONWARNING | MB_YESNO | MB_RIGHT | MB_RTLREADING));
    EXPECT_EQ(boxes[0].text, u"text");
    EXPECT_EQ(boxes[0].caption, u"caption");
    EXPECT_EQ(boxes[1].style, static_cast<UINT>(MB_ICONWARNING));

    // Without the English library either, the sheet gets the load's error.
    std::filesystem::remove(DriverFile("QM-L740enus.dll"));
    SetRegistryLanguage(u"Arabic");
    lib = reinterpret_cast<HMODULE>(1);
    EXPECT_EQ(Sheet_LoadResourceDll(&lib), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(lib, nullptr);
}

TEST_F(LangTest, HelpFilesAreNamedByLanguageUnderTheDriverDirectory) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Simplified_Chinese", u"\\3\\QM-L740zhcn.chm"}, {u"Traditional_Chinese", u"\\3\\QM-L740zhtw.chm"},
        {u"English", u"\\3\\QM-L740enus.chm"},           {u"Russian", u"\\3\\QM-L740ru.chm"},
        {u"Japanese", u"\\3\\QM-L740ja.chm"},            {u"Arabic", u"\\3\\QM-L740ar.chm"},
        {u"French", u"\\3\\QM-L740fr.chm"},              {u"Italian", u"\\3\\QM-L740it.chm"},
        {u"Spanish", u"\\3\\QM-L740esmx.chm"},           {u"Swedish", u"\\3\\QM-L740sv.chm"},
        {u"Norwegian", u"\\3\\QM-L740no.chm"},           {u"German", u"\\3\\QM-L740de.chm"},
        {u"Turkish", u"\\3\\QM-L740tr.chm"},             {u"Polish", u"\\3\\QM-L740enus.chm"},
    };
    for (auto& [language, help] : cases) {
        SetRegistryLanguage(language);
        EXPECT_EQ(HelpName(), help) << winsim::Narrow(language);
    }
    // A page's help: the driver directory and the name, opened by context id.
    SetRegistryLanguage(u"French");
    WCHAR dir[MAX_PATH];
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed));
    std::u16string file = dir + HelpName();
    winsim::Help_Clear();
    EXPECT_NE(HtmlHelpW(nullptr, file.c_str(), HH_HELP_CONTEXT, 1172), nullptr);
    auto calls = winsim::Help_Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, winsim::KnownFolder_DriverDir() + u"\\QM-L740fr.chm");
    EXPECT_EQ(calls[0].command, static_cast<UINT>(HH_HELP_CONTEXT));
    EXPECT_EQ(calls[0].data, 1172u);
}

TEST_F(LangTest, FormattingExpandsDirectivesAndCutsToTheOutput) {
    HMODULE lib = nullptr;
    ASSERT_EQ(Sheet_LoadResourceDll(&lib), 0u);
    WCHAR out[128];
    int needed = 0;
    EXPECT_EQ(Res_FormatMessage(lib, out, 128, &needed, u"%! %d %u %x %X %c%% %s|%s|%q", 106, -5, 4000000000u, 0xabu,
                                0xabu, 0x10041u, u"wide", nullptr),
              37);
    EXPECT_EQ(std::u16string(out), u"Basic -5 4000000000 ab AB A% wide| |q");
    EXPECT_EQ(needed, 38);
    // A missing text expands to nothing.
    EXPECT_EQ(Res_FormatMessage(lib, out, 128, nullptr, u"[%!]", 9999), 2);
    EXPECT_EQ(std::u16string(out), u"[]");
    FreeLibrary(lib);

    // Capacity 5 and a 10-character expansion: 4 characters and the NUL.
    std::fill(std::begin(out), std::end(out), u'?');
    EXPECT_EQ(Res_FormatMessage(nullptr, out, 5, &needed, u"%s", u"0123456789"), 4);
    EXPECT_EQ(std::u16string(out), u"0123");
    EXPECT_EQ(out[5], u'?');
    EXPECT_EQ(needed, 11);
    // Counting goes on after the output is full only when asked.
    EXPECT_EQ(Res_FormatMessage(nullptr, out, 3, &needed, u"ab%scd", u"XYZ"), 2);
    EXPECT_EQ(needed, 8);
    EXPECT_EQ(Res_FormatMessage(nullptr, nullptr, 0, &needed, u"%d-%d", 10, 200), 0);
    EXPECT_EQ(needed, 7);
    EXPECT_EQ(Res_FormatMessage(nullptr, out, 1, nullptr, u"abc"), 0);
    EXPECT_EQ(out[0], 0);
}

TEST_F(LangTest, LoadStringShowsAMissingTextOnlyWhereItFits) {
    WCHAR buf[512];
    EXPECT_EQ(Res_LoadString(nullptr, 5025, buf, 512), 16);
    EXPECT_EQ(std::u16string(buf), u"id:5025 missing!");
    buf[0] = u'x';
    EXPECT_EQ(Res_LoadString(nullptr, 5025, buf, 10), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(Res_LoadString(nullptr, 5025, buf, 17), 16);  // exactly fits with its NUL

    HMODULE lib = nullptr;
    ASSERT_EQ(Sheet_LoadResourceDll(&lib), 0u);
    EXPECT_EQ(Res_LoadString(lib, 5025, buf, 512), 13);
    EXPECT_EQ(std::u16string(buf), u"New Watermark");
    EXPECT_EQ(Res_LoadString(lib, 5025, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"New");
    EXPECT_EQ(Res_LoadString(lib, 9999, buf, 512), 16);
    EXPECT_EQ(std::u16string(buf), u"id:9999 missing!");
    FreeLibrary(lib);
}

// Every string id that the plug-in and its pages use, by where they use it.
TEST_F(LangTest, TheEnglishLibraryHoldsEveryStringThePagesUse) {
    const UINT ids[] = {
        // titles, captions, shared
        106, 216, 126, 142, 224, 274, 275, 294, 225, 227, 136, 175, 176, 1041, 1011, 2000, 2070, 5004,
        // names of settings and the DevQueryPrintEx reason
        146, 202, 4011, 5005, 5020, 5025, 207,
        // papers, media, sources and trays
        108, 116, 110, 118, 123, 120, 121, 122, 119, 4063, 4064, 4065, 4067, 4068, 340, 4069, 111, 109, 4070, 411,
        4072, 4073, 4074, 270, 6001, 6002, 6003, 6004, 6005, 127, 388, 139, 4075, 334, 4076, 5099, 4017, 4018, 4019,
        5082, 5083, 5088, 5089,
        // basic page
        1201, 1202, 1006, 1010, 3112, 3113, 4002, 4003, 4004, 4005, 4006, 4007, 4008, 4009, 129, 2001, 2060, 2061,
        2062, 2063, 2064, 2005, 3002, 3006, 408, 5031, 5034, 5049, 5040, 5039,
        // paper page and its warnings
        4013, 1001, 1008, 4016, 4012, 1003, 4014, 4015, 406, 191, 192, 5030, 5033, 5050, 2069, 5001, 5002, 5003,
        5041, 5032, 6006, 2067, 2068,
        // custom paper size dialog
        4037, 1194, 4036, 4039, 4038, 1189, 1190, 1191, 1192, 5023, 5024, 5008, 5010,
        // layout page
        1204, 1015, 4020, 4021, 4022, 1057, 4023, 4024, 4057, 4059, 4061, 195, 143, 144, 167, 168, 147, 4028, 4029,
        165, 415, 166, 154, 155, 410, 412, 150, 151, 152, 153, 5043, 5044, 5045,
        // watermark page and dialogs
        4030, 1044, 1140, 1142, 1139, 1143, 169, 170, 171, 172, 1456, 1156, 1157, 1153, 1154, 1226, 1168, 1229, 4047, 4048, 4049, 4050, 4051, 409, 243, 244, 245, 246, 247, 248, 249, 250,
        251, 252, 413, 414, 416, 417, 1160, 1161, 1158, 2040, 2045, 2057,
        // device settings, About and font substitution
        1171, 1172, 1174, 4078, 4080, 4086, 5100, 5101, 4081, 4083, 4084, 4085, 5026, 5027, 5079, 130, 135, 133, 134,
        137};
    HMODULE lib = LoadLibraryW((winsim::KnownFolder_DriverDir() + u"\\QM-L740enus.dll").c_str());
    ASSERT_NE(lib, nullptr);
    WCHAR buf[520];
    for (UINT id : ids) EXPECT_GT(LoadStringW(lib, id, buf, 520), 0) << "string " << id;
    // The warning icon, the sheet's icon and the manifest of the pages.
    for (WORD icon : {1077, 64082}) {
        HICON h = LoadIconW(lib, MAKEINTRESOURCEW(icon));
        EXPECT_NE(h, nullptr) << icon;
        DestroyIcon(h);
    }
    ACTCTXW ctx{sizeof ctx, ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID, nullptr, 0, 0,
                nullptr, ISOLATIONAWARE_MANIFEST_RESOURCE_ID, nullptr, lib};
    HANDLE act = CreateActCtxW(&ctx);
    EXPECT_NE(act, INVALID_HANDLE_VALUE);
    EXPECT_NE(winsim::ActCtx_Manifest(act).find("Microsoft.Windows.Common-Controls"), std::string::npos);
    ReleaseActCtx(act);
    FreeLibrary(lib);
}

// Each language has its own library, and its string 108 writes numbers the
// way the language's decimal-comma flag says.
TEST_F(LangTest, EveryLanguageLibraryAgreesWithItsDecimalSeparator) {
    const char16_t* languages[] = {u"Simplified_Chinese", u"Traditional_Chinese", u"English", u"Russian",
                                   u"Japanese", u"Arabic", u"French", u"Italian", u"Spanish", u"Swedish",
                                   u"Norwegian", u"German", u"Turkish"};
    for (const char16_t* language : languages) {
        SetRegistryLanguage(language);
        Lang_DecimalComma = false;
        HMODULE lib = nullptr;
        ASSERT_EQ(Sheet_LoadResourceDll(&lib), 0u) << winsim::Narrow(language);
        EXPECT_EQ(winsim::Module_WinPath(lib), winsim::KnownFolder_DriverDir() + u"\\" + LibraryName());
        WCHAR letter[256];
        ASSERT_GT(LoadStringW(lib, 108, letter, 256), 0);
        EXPECT_EQ(std::u16string(letter).find(u',') != std::u16string::npos, Lang_DecimalComma)
            << winsim::Narrow(language);
        FreeLibrary(lib);
    }
}

TEST_F(LangTest, TheSettingsCodeGetsItsTextsFromTheLanguageLibrary) {
    WCHAR buf[64];
    EXPECT_EQ(Seam_LoadString(TextLibrary::Chosen, 202, buf, 64), 16);
    EXPECT_EQ(std::u16string(buf), u"Default Settings");
    // The global library only once a sheet has loaded it.
    EXPECT_EQ(Seam_LoadString(TextLibrary::Global, 202, buf, 64), 0);
    ASSERT_EQ(Sheet_LoadResourceDll(&g_hLangLib), 0u);
    EXPECT_EQ(Seam_LoadString(TextLibrary::Global, 207, buf, 64), 63);
    EXPECT_EQ(Seam_LoadStringOrFallback(TextLibrary::Global, 9999, buf, 64), 16);
    FreeLibrary(g_hLangLib);
    g_hLangLib = nullptr;
}

TEST_F(LangTest, UnloadingReleasesTheLanguageLibraryAndTheActivationContext) {
    size_t modules = winsim::Module_LoadedCount();
    ASSERT_EQ(Sheet_LoadResourceDll(&g_hLangLib), 0u);
    ACTCTXW ctx{sizeof ctx, ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID, nullptr, 0, 0,
                nullptr, ISOLATIONAWARE_MANIFEST_RESOURCE_ID, nullptr, g_hLangLib};
    g_hActCtx = CreateActCtxW(&ctx);
    ASSERT_NE(g_hActCtx, INVALID_HANDLE_VALUE);
    g_bActCtxCreated = true;
    EXPECT_TRUE(DllMain(plugin_, DLL_THREAD_DETACH, nullptr));
    EXPECT_EQ(winsim::ActCtx_LiveCount(), 1u);
    EXPECT_TRUE(DllMain(plugin_, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(winsim::ActCtx_LiveCount(), 0u);
    EXPECT_FALSE(g_bActCtxCreated);
    EXPECT_EQ(g_hLangLib, nullptr);
    EXPECT_EQ(winsim::Module_LoadedCount(), modules);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(LangTest, DebugTraceGrowsItsBufferUpToTenAttempts) {
    std::string text(5000, 'x');
    EXPECT_TRUE(DebugTrace("%s", text.c_str()));
    EXPECT_EQ(winsim::Trace_Lines().back(), text);
    std::string huge(1024u << 10, 'y');  // more than ten attempts hold
    EXPECT_FALSE(DebugTrace("%s!", huge.c_str()));
    EXPECT_EQ(winsim::Trace_Lines().back().size(), 1024u << 9);
    EXPECT_FALSE(DebugTrace(nullptr));
}

}  // namespace
