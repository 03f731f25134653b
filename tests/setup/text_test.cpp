/*
 * Tests the setup's text helpers and the install frame's language choice against resource
 * libraries built on the simulated machine. TextTest builds a language library and a program
 * library, loads the first and makes it the resource handle, so LoadResString reads its strings,
 * and it fills g_szHeadline for the %Text% substitution and clears it on teardown.
 * LanguageChoiceTest writes a configuration naming English, French and German libraries, builds
 * only the English and French ones plus a picture library, then constructs CDlg_MainManage and
 * reads its language fields. The other tests cover the UI-language table, suffixes, message box
 * flags, USB ID matching, INF presence and relaunch refusal.
 */
#include "Install/wizard/InstallFrame.h"
#include "Install/common/SetupText.h"
#include "Install/discovery/UsbDetect.h"
#include "setup_fixture.h"
#include "support/reslib_builder.h"

namespace {

class TextTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // The headline replaces an exact-case %Text% in loaded strings, as cases 156 and 202
        // expect.
        wcscpy_s16(g_szHeadline, 1024, u"Vorna QM-L740");
        // 1100 characters with the two-character escape at 1000: the length stays 1100, conversion
        // makes it 1099, and the load cuts it to 1023 with the break still at 1000.
        std::u16string longText(1100, u'x');
        longText.replace(1000, 2, u"\\n");
        // 156 is only the placeholder, 200 holds an escaped break, 201 a real line feed, 202 the
        // placeholder in three spellings, 203 the long text.
        ResLibBuilder()
            .String(156, u"%Text%")
            .String(200, u"Line one\\nLine two")
            .String(201, u"Real\nfeed")
            .String(202, u"%text% and %TEXT% stay, %Text% goes")
            .String(203, longText)
            .Write(Host(u"C:\\Pkg\\lang.dll"));
        // A second library with its own 156 and an id 300 that lang.dll lacks; the test still
        // expects 156 to come from lang.dll, the resource handle.
        ResLibBuilder().String(156, u"Programm").String(300, u"only in the program").Write(Host(u"C:\\Pkg\\prog.dll"));
        lang_ = LoadLibraryW(u"C:\\Pkg\\lang.dll");
        // ASSERT_NE ends only SetUp, so the resource handle is set only after a successful load.
        ASSERT_NE(lang_, nullptr);
        AfxSetResourceHandle(lang_);
    }
    void TearDown() override {
        // The handle is cleared before the library is freed, so it never names a freed module.
        AfxSetResourceHandle(nullptr);
        if (lang_) FreeLibrary(lang_);
        // Empties the headline so no later test gets this substitution.
        g_szHeadline[0] = 0;
        SetupTest::TearDown();
    }
    HMODULE lang_ = nullptr;
};

TEST_F(TextTest, LoadResStringTable) {
    // result is what LoadResString returns: in these cases 0 where an escaped \n became a break
    // and 3 for the others.
    struct Case {
        UINT id;
        int result;
        std::u16string text;
    } cases[] = {
        {156, 3, u"Vorna QM-L740"},
        {200, 0, u"Line one\nLine two"},
        {201, 3, u"Real\nfeed"},
        {202, 3, u"%text% and %TEXT% stay, Vorna QM-L740 goes"},
    };
    for (const Case& c : cases) {
        WCHAR buf[1024] = {};
        EXPECT_EQ(LoadResString(c.id, buf), c.result) << c.id;
        EXPECT_EQ(std::u16string(buf), c.text) << c.id;
    }
    // A long text keeps its line break past 511 characters and is cut at 1023.
    WCHAR buf[1024] = {};
    // Returns 0 like case 200, since its escape is converted too.
    EXPECT_EQ(LoadResString(203, buf), 0);
    std::u16string got = buf;
    EXPECT_EQ(got.size(), 1023u);
    EXPECT_EQ(got[1000], u'\n');
    // Missing everywhere: 0, buffer untouched; a null buffer: 1.
    WCHAR keep[1024] = u"keep";
    // An unknown id also returns 0, the same as a converted text, and leaves the buffer as it was.
    EXPECT_EQ(LoadResString(999, keep), 0);
    EXPECT_EQ(std::u16string(keep), u"keep");
    // A null buffer is the only case here that returns 1.
    EXPECT_EQ(LoadResString(156, nullptr), 1);
    WCHAR out[1024];
    // ReplaceNewlineEscapes also returns 1 for a null output and 0 otherwise; a trailing escape is
    // converted as well.
    EXPECT_EQ(ReplaceNewlineEscapes(u"a\\nb", nullptr), 1);
    EXPECT_EQ(ReplaceNewlineEscapes(u"a\\nb\\n", out), 0);
    EXPECT_EQ(std::u16string(out), u"a\nb\n");
}

// SetControlTexts pairs each window with the id at the same index: it substitutes the headline but
// keeps escapes, and an unknown id gets a fixed error text.
TEST_F(TextTest, SetControlTextsTable) {
    // A dialog-class popup gives the three static controls a parent.
    HWND parent = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND a = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    HWND c = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    HWND wins[] = {a, b, c};
    UINT ids[] = {200, 202, 999};
    SetControlTexts(wins, ids, 3);
    WCHAR t[1024];
    GetWindowTextW(a, t, 1024);
    EXPECT_EQ(std::u16string(t), u"Line one\\nLine two");  // no escape conversion
    GetWindowTextW(b, t, 1024);
    EXPECT_EQ(std::u16string(t), u"%text% and %TEXT% stay, Vorna QM-L740 goes");
    GetWindowTextW(c, t, 1024);
    EXPECT_EQ(std::u16string(t), u"Load String Error!");
    // Destroying the parent destroys its three children too.
    DestroyWindow(parent);
}

// The same primary language can map by sublanguage: 0x040A gives English while 0x080A and 0x500A
// give Spanish, and 0x4401 gives English while 0x0401 and 0x4001 give Arabic.
TEST_F(SetupTest, UiLanguageTable) {
    struct Case {
        LANGID id;
        const char16_t* key;
    } cases[] = {
        {0x040A, u"English"}, {0x080A, u"Spanish"},  {0x500A, u"Spanish"},  {0x0409, u"English"},
        {0x0401, u"Arabic"},  {0x4001, u"Arabic"},   {0x4401, u"English"},  {0x0804, u"Simplified_Chinese"},
        {0x0C04, u"Traditional_Chinese"}, {0x100C, u"French"}, {0x0407, u"German"}, {0x0411, u"Japanese"},
        {0x040D, u"Hebrew"},  {0x0816, u"Portuguese"}, {0x0814, u"Norwegian"}, {0x081D, u"Swedish"},
        {0x0415, u"Polish"},  {0x041F, u"Turkish"},  {0x0419, u"Russian"},  {0x0810, u"Italian"},
        {0x0413, u"English"},
    };
    for (const Case& c : cases) {
        // The setting is read at each call, so one loop covers every case.
        winsim::Machine_Settings().userUiLangId = c.id;
        WCHAR buf[128] = {};
        GetUiLanguageName(buf);
        EXPECT_EQ(std::u16string(buf), c.key) << std::hex << c.id;
    }
}

TEST_F(SetupTest, SuffixTable) {
    // Polish and Portuguese fall back to "enus"; a lowercase "hebrew" does too.
    EXPECT_EQ(std::u16string(BuiltinLanguageSuffix(u"Polish")), u"enus");
    EXPECT_EQ(std::u16string(BuiltinLanguageSuffix(u"Portuguese")), u"enus");
    EXPECT_EQ(std::u16string(BuiltinLanguageSuffix(u"Spanish")), u"esmx");
    EXPECT_EQ(std::u16string(BuiltinLanguageSuffix(u"Traditional_Chinese")), u"zhtw");
    EXPECT_EQ(std::u16string(BuiltinLanguageSuffix(u"hebrew")), u"enus");
    // Only the exact-case Hebrew gets right-to-left flags here; lowercase "arabic" gets the type
    // back unchanged.
    EXPECT_EQ(MessageBoxTypeFor(MB_OK, u"Hebrew"), static_cast<UINT>(MB_OK | MB_RTLREADING | MB_RIGHT));
    EXPECT_EQ(MessageBoxTypeFor(MB_OK, u"arabic"), static_cast<UINT>(MB_OK));
}

// The install frame's language choice, on a package with English and French
// libraries (German is configured but its library is missing).
class LanguageChoiceTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // %Systembit% resolves to x64 here, where the libraries are placed; only French has a
        // suffix entry.
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", R"(<SERTUP_INFO>
<Headingline><Content>Vorna</Content></Headingline>
<MODEL><Model_Info type="3">QM-L740P</Model_Info></MODEL>
<PriName><PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel></PriName>
<DLL_SETUP><source_dll ID="English">Lang\%Systembit%\SetupENU.dll</source_dll>
<source_dll ID="French">Lang\%Systembit%\SetupFRA.dll</source_dll>
<source_dll ID="German">Lang\%Systembit%\SetupDEU.dll</source_dll></DLL_SETUP>
<SUFFIX><suffixName ID="French">FRX</suffixName></SUFFIX>
</SERTUP_INFO>)");
        std::filesystem::create_directories(Host(u"C:\\Pkg\\Lang\\x64"));
        ResLibBuilder().String(156, u"English title").Write(Host(u"C:\\Pkg\\Lang\\x64\\SetupENU.dll"));
        ResLibBuilder().String(156, u"Titre").Write(Host(u"C:\\Pkg\\Lang\\x64\\SetupFRA.dll"));
        // The picture library; BitmapLibraryRules removes it to show its effect on the language
        // library.
        ResLibBuilder().String(1, u"pictures").Write(Host(u"C:\\Pkg\\Qelpix64.dll"));
    }
    void TearDown() override {
        // The frame sets the resource handle to a language library that is released with it.
        AfxSetResourceHandle(nullptr);
        SetupTest::TearDown();
    }
    // Reads id 156 through the current resource handle, showing which library the frame made
    // active.
    std::u16string Title() {
        WCHAR buf[1024] = {};
        LoadResString(156, buf);
        return buf;
    }
};

// Only the two languages whose library file exists are listed, French under its own name; with the
// fixture's UI language the choice is English and unlocked.
TEST_F(LanguageChoiceTest, ListOffersOnlyLanguagesWithALibrary) {
    CDlg_MainManage frame(nullptr, u"");
    ASSERT_EQ(frame.m_vecLanguages.size(), 2u);
    EXPECT_EQ(frame.m_vecLanguages[0].key, u"English");
    EXPECT_EQ(frame.m_vecLanguages[1].displayName, u"Français");
    EXPECT_EQ(std::u16string(frame.m_szLanguage), u"English");
    EXPECT_EQ(frame.m_bLanguageLocked, 0);
    EXPECT_EQ(Title(), u"English title");
}

TEST_F(LanguageChoiceTest, UiLanguageThenStoredValueThenCommandLine) {
    // A French UI language picks French when neither a stored value nor a command line names one.
    winsim::Machine_Settings().userUiLangId = 0x040C;
    {
        CDlg_MainManage frame(nullptr, u"");
        EXPECT_EQ(std::u16string(frame.m_szLanguage), u"French");
        EXPECT_EQ(Title(), u"Titre");
        // Reads the SUFFIX entry of the chosen language.
        frame.LoadLanguageSuffix();
        EXPECT_EQ(std::u16string(frame.m_szLangSuffix), u"FRX");
    }
    // A stored value is used and locks, even when not offered.
    HKEY key;
    // The key is named after the PriModel text of the configuration.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const WCHAR v[] = u"Klingon";
    // sizeof v counts the terminating null, as REG_SZ data needs.
    RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(v), sizeof v);
    RegCloseKey(key);
    {
        CDlg_MainManage frame(nullptr, u"");
        EXPECT_EQ(std::u16string(frame.m_szLanguage), u"Klingon");
        EXPECT_EQ(frame.m_bLanguageLocked, 1);
        EXPECT_EQ(frame.m_hLangDll, nullptr);
        frame.LoadLanguageSuffix();
        EXPECT_EQ(std::u16string(frame.m_szLangSuffix), u"enus");
    }
    // The command line comes first; an unlisted key loads no library.
    {
        // German is listed but has no library file: nothing is loaded and the resource handle
        // stays the program's.
        CDlg_MainManage frame(nullptr, u"German");
        EXPECT_EQ(std::u16string(frame.m_szLanguage), u"German");
        EXPECT_EQ(frame.m_bLanguageLocked, 0);
        EXPECT_EQ(frame.m_hLangDll, nullptr);
        EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
    }
}

TEST_F(LanguageChoiceTest, BitmapLibraryRules) {
    {
        // Arabic never uses the picture library.
        CDlg_MainManage frame(nullptr, u"Arabic");
        EXPECT_EQ(frame.m_bUseBitmapDll, 0);
        EXPECT_EQ(frame.m_hBitmapDll, nullptr);
    }
    // Without the picture library, French is still chosen but its language library is not loaded.
    std::filesystem::remove(Host(u"C:\\Pkg\\Qelpix64.dll"));
    CDlg_MainManage frame(nullptr, u"French");
    EXPECT_EQ(frame.m_bUseBitmapDll, 1);
    EXPECT_EQ(frame.m_hLangDll, nullptr);  // no language library without pictures
    EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
}

TEST_F(LanguageChoiceTest, InstalledModelLocksTheLanguage) {
    // IsModelPrinterInstalled compares the installed driver's name with the configured model
    // case-sensitively: the upper-cased name gives 0.
    InstallDriver();  // a queue whose driver is the configured model's
    // The fixture's driver is named after the queue; configure that name as a model.
    WriteFile(u"C:\\Pkg\\SetupCFG.xml", std::string(R"(<SERTUP_INFO><MODEL><Model_Info type="3">)") +
                                            winsim::Narrow(kQueue) + "</Model_Info></MODEL></SERTUP_INFO>");
    // The configuration is reloaded after each rewrite, since the check reads the loaded copy.
    ASSERT_TRUE(LoadSetupConfigFrom(u"C:\\Pkg\\SetupCFG.xml"));
    EXPECT_EQ(IsModelPrinterInstalled(), 1);
    WriteFile(u"C:\\Pkg\\SetupCFG.xml", std::string(R"(<SERTUP_INFO><MODEL><Model_Info type="3">)") +
                                            winsim::Narrow(winsim::ToUpper(kQueue)) + "</Model_Info></MODEL></SERTUP_INFO>");
    ASSERT_TRUE(LoadSetupConfigFrom(u"C:\\Pkg\\SetupCFG.xml"));
    EXPECT_EQ(IsModelPrinterInstalled(), 0);
}

TEST_F(SetupTest, UsbEntriesAndPackageChecks) {
    // Entry A is a full ID, B a lowercase prefix; Empty, Wild and NoDevice match nothing in these
    // cases.
    LoadDoc(R"(<SERTUP_INFO>
<USB><USB_Info ID="A">USB\VID_3A1F&amp;PID_0740</USB_Info><USB_Info ID="B">usb\vid_3a1f</USB_Info>
<USB_Info ID="Empty"></USB_Info><USB_Info ID="Wild">USB\VID_*</USB_Info><USB_Info ID="NoDevice">USB\</USB_Info></USB>
<INF><Infinpackage ID="PRINTER">QML740P.inf</Infinpackage></INF>
<SCINF><InfPath ID="M1">Scanner\%Systembit%\S.inf</InfPath></SCINF>
</SERTUP_INFO>)");
    WCHAR model[260] = u"untouched";
    // Matching ignores case and the trailing instance part, and the last matching entry sets the
    // model.
    EXPECT_EQ(MatchUsbDeviceId(u"USB\\VID_3A1F&PID_0740\\5&1", model), 1);
    EXPECT_EQ(std::u16string(model), u"B");  // the later matching entry wins
    EXPECT_EQ(MatchUsbDeviceId(u"USB\\VID_3A1F&PID_0741\\1", model), 1);
    EXPECT_EQ(std::u16string(model), u"B");
    wcscpy_s16(model, 260, u"untouched");
    // Without a match the model buffer is left as it was.
    EXPECT_EQ(MatchUsbDeviceId(u"USB\\VID_9999&PID_1\\1", model), 0);  // no empty or wildcard match
    EXPECT_EQ(std::u16string(model), u"untouched");

    std::vector<ModelRecord> models(2);
    wcscpy_s16(models[0].szModel, 256, u"M");
    wcscpy_s16(models[0].szType, 256, u"2");
    wcscpy_s16(models[1].szModel, 256, u"M");
    wcscpy_s16(models[1].szType, 256, u"1");
    // A model with records of types 2 and 1 counts as USB-only; the lookup by name is
    // case-sensitive.
    EXPECT_EQ(IsUsbOnlyModel(u"M", models), 1);
    EXPECT_EQ(IsUsbOnlyModel(u"m", models), 0);

    // INF paths are taken below the package folder C:\Pkg.
    EXPECT_EQ(IsPrinterInfPresent(), 0);
    WriteFile(u"C:\\Pkg\\QML740P.inf", "x");
    EXPECT_EQ(IsPrinterInfPresent(), 1);
    // A model with no scanner entry counts as present.
    EXPECT_EQ(IsScannerInfPresent(u"NoScanner"), 1);
    EXPECT_EQ(IsScannerInfPresent(u"M1"), 0);
    WriteFile(u"C:\\Pkg\\Scanner\\x64\\S.inf", "x");
    EXPECT_EQ(IsScannerInfPresent(u"M1"), 1);
    LoadDoc(R"(<SERTUP_INFO><INF><Infinpackage ID="PRINTER"></Infinpackage></INF></SERTUP_INFO>)");
    EXPECT_EQ(IsPrinterInfPresent(), 0);  // an empty INF text is no INF
}

// RelaunchWithLanguage refuses past step 1 and refuses a key with a quote; neither starts a
// process.
TEST_F(LanguageChoiceTest, RelaunchOnlyAtTheFirstSteps) {
    CDlg_MainManage frame(nullptr, u"English");
    frame.m_nStep = 2;
    EXPECT_EQ(frame.RelaunchWithLanguage(u"French"), 0);
    frame.m_nStep = 1;
    EXPECT_EQ(frame.RelaunchWithLanguage(u"Fr\"ench"), 0);
    EXPECT_TRUE(winsim::Process_Started().empty());
}

}  // namespace
