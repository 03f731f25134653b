/*
 * Tests the configuration query layer against a parsed XML document: single text lookups, lookups
 * keyed by an attribute value, and list queries that fill ConfigEntry vectors. Each fixture loads
 * a document before it queries it. The tests also cover cutting long values at fixed buffer sizes,
 * resolving the language library path per build variant, and joining and collapsing path steps.
 * They check the copy-files style chosen from the simulated OS version and the loading of
 * SetupCFG.xml, which exits with code one when the file is missing or malformed.
 */
#include <cstring>

#include "Install/common/SystemChecks.h"
#include "setup_fixture.h"

namespace {

// Sample document shaped for edge cases: a model keyed by an attribute other than ID, a node whose
// two attributes carry the same key, a node without text, a folder list followed by stray text and
// another element, a first Section lacking Wanted, and the build placeholder written in two letter
// cases.
const char kDoc[] = R"(<?xml version="1.0" encoding="utf-8"?>
<SERTUP_INFO>
  <Headingline><Content>Vorna QM-L740 Series</Content></Headingline>
  <MultiFunc><Type>1</Type></MultiFunc>
  <PriName>
    <PriModel ID="QM-L740P">Vorna QM-L740P Series PCL6</PriModel>
    <PriModel Other="QM-L740P">second</PriModel>
    <PriModel ID="QM-L740U">Vorna QM-L740U Series PCL6</PriModel>
    <PriModel ID="Drücker">Queue für Drücker</PriModel>
  </PriName>
  <KEYTYPE>
    <Typename name="Q" alias="Q">twice</Typename>
    <Typename ID="Q">once</Typename>
    <Typename ID="R"/>
  </KEYTYPE>
  <CreateFolder>
    <Folder><Dir>\Vorna</Dir><Dir>\QM-L740</Dir>stray text<Note>\Stray</Note></Folder>
    <uisname>Uninst</uisname>
  </CreateFolder>
  <Section><Other>x</Other></Section>
  <Section><Wanted ID="a">first</Wanted><Wanted ID="b">second</Wanted></Section>
  <DLL_SETUP>
    <source_dll ID="English">Lang\%Systembit%\SetupENU.dll</source_dll>
    <source_dll ID="French">Lang\%SYSTEMBIT%\SetupFRA.dll</source_dll>
  </DLL_SETUP>
</SERTUP_INFO>
)";

// Turns a null-terminated buffer into a string, so EXPECT_EQ compares contents up to the first
// terminator and not pointers.
std::u16string Str(const WCHAR* s) { return s; }

class ConfigQueryTest : public SetupTest {
protected:
    // The base setup runs first and kDoc is loaded after it, so every test of this fixture starts
    // from the same document.
    void SetUp() override {
        SetupTest::SetUp();
        LoadDoc(kDoc);
    }
};

TEST_F(ConfigQueryTest, TextQueries) {
    WCHAR buf[260] = {};
    EXPECT_TRUE(GetConfigText(u"/SERTUP_INFO/Headingline/Content", buf, 260));
    EXPECT_EQ(Str(buf), u"Vorna QM-L740 Series");
    // Relative paths start at the document node too.
    EXPECT_TRUE(GetConfigText(u"SERTUP_INFO/CreateFolder/uisname", buf, 260));
    EXPECT_EQ(Str(buf), u"Uninst");
    // An absent trailing element: true and empty.
    EXPECT_TRUE(GetConfigText(u"/SERTUP_INFO/CreateFolder/Missing", buf, 260));
    EXPECT_EQ(Str(buf), u"");

    // Keyed: any attribute name matches, first in document order wins.
    std::memset(buf, 0, sizeof buf);
    EXPECT_TRUE(GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", u"QM-L740P", buf, 260));
    EXPECT_EQ(Str(buf), u"Vorna QM-L740P Series PCL6");
    // The first Typename carries "Q" in both name and alias and comes before the ID="Q" node, so
    // "twice" wins and not "once".
    EXPECT_TRUE(GetConfigTextByAttr(u"/SERTUP_INFO/KEYTYPE/Typename", u"Q", buf, 260));
    EXPECT_EQ(Str(buf), u"twice");
    // A non-ASCII key matches.
    EXPECT_TRUE(GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", u"Drücker", buf, 260));
    EXPECT_EQ(Str(buf), u"Queue für Drücker");
    // No match: false, buffer untouched.
    WCHAR keep[8] = u"keep";
    // Both misses, an unknown key and an unknown element, must return false without writing, which
    // the check on keep proves after the second call.
    EXPECT_FALSE(GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", u"QM-L999", keep, 8));
    EXPECT_FALSE(GetConfigTextByAttr(u"/SERTUP_INFO/PriName/Missing", u"QM-L740P", keep, 8));
    EXPECT_EQ(Str(keep), u"keep");
    // A matching node without text gives an empty text.
    EXPECT_TRUE(GetConfigTextByAttr(u"/SERTUP_INFO/KEYTYPE/Typename", u"R", keep, 8));
    EXPECT_EQ(Str(keep), u"");
}

TEST_F(ConfigQueryTest, ListQueries) {
    std::vector<ConfigEntry> v;
    // The attribute name is a narrow string, while keys in the keyed queries are UTF-16.
    ASSERT_TRUE(GetConfigNodeList(u"/SERTUP_INFO/PriName/PriModel", "ID", v));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(Str(v[0].szAttr), u"QM-L740P");
    EXPECT_EQ(Str(v[1].szAttr), u"");  // no "ID" attribute
    EXPECT_EQ(Str(v[1].szText), u"second");
    EXPECT_EQ(Str(v[3].szAttr), u"Drücker");

    // Attribute name empty: empty values.
    ASSERT_TRUE(GetConfigNodeList(u"/SERTUP_INFO/PriName/PriModel", "", v));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(Str(v[0].szAttr), u"");

    // The element path list: first match and its siblings of the same name;
    // the stray text and element after the list are not folder steps.
    ASSERT_TRUE(GetConfigPathList(u"/SERTUP_INFO/CreateFolder/Folder/Dir", "", v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(Str(v[0].szText), u"\\Vorna");
    EXPECT_EQ(Str(v[1].szText), u"\\QM-L740");
    // The step search backtracks into the next same-named section.
    ASSERT_TRUE(GetConfigPathList(u"/SERTUP_INFO/Section/Wanted", "ID", v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(Str(v[1].szAttr), u"b");
    EXPECT_EQ(Str(v[1].szText), u"second");

    // A key carried by two attributes of one node is entered twice.
    ASSERT_TRUE(GetConfigNodesWithAttr(u"/SERTUP_INFO/KEYTYPE/Typename", u"Q", v));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(Str(v[0].szText), u"twice");
    EXPECT_EQ(Str(v[1].szText), u"twice");
    EXPECT_EQ(Str(v[2].szText), u"once");
    EXPECT_EQ(Str(v[2].szAttr), u"Q");

    // Nothing selected: true and an emptied vector.
    for (auto q : {0, 1, 2}) {
        // The vector is refilled with one entry each round, so the emptiness check shows that a
        // query selecting nothing clears old content.
        v.assign(1, ConfigEntry{});
        bool ok = q == 0   ? GetConfigNodeList(u"/SERTUP_INFO/Nothing/Here", "ID", v)
                  : q == 1 ? GetConfigPathList(u"/SERTUP_INFO/Nothing/Here", "ID", v)
                           : GetConfigNodesWithAttr(u"/SERTUP_INFO/Nothing/Here", u"Q", v);
        EXPECT_TRUE(ok) << q;
        EXPECT_TRUE(v.empty()) << q;
    }
}

TEST_F(ConfigQueryTest, DocumentElementNameAloneFailsEveryQuery) {
    std::vector<ConfigEntry> v(1);
    // Ten bytes are five UTF-16 units, "kept" plus its terminator, so the later comparison shows
    // that no failing query wrote to the entry.
    std::memcpy(v[0].szText, u"kept", 10);
    WCHAR buf[8] = u"kept";
    EXPECT_FALSE(GetConfigNodeList(u"SERTUP_INFO", "ID", v));
    EXPECT_FALSE(GetConfigPathList(u"SERTUP_INFO", "ID", v));
    EXPECT_FALSE(GetConfigNodesWithAttr(u"SERTUP_INFO", u"Q", v));
    EXPECT_FALSE(GetConfigTextByAttr(u"SERTUP_INFO", u"Q", buf, 8));
    EXPECT_FALSE(GetConfigText(u"SERTUP_INFO", buf, 8));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(Str(v[0].szText), u"kept");
    EXPECT_EQ(Str(buf), u"kept");
    // A malformed XPath is a failure, not an exception.
    EXPECT_FALSE(GetConfigText(u"/SERTUP_INFO/[", buf, 8));
    EXPECT_FALSE(GetConfigNodeList(u"/SERTUP_INFO/[", "", v));
}

// The base fixture loads no document here, so every query fails and the buffer keeps its old text.
TEST_F(SetupTest, EmptyDocumentFailsQueries) {
    WCHAR buf[8] = u"kept";
    std::vector<ConfigEntry> v;
    EXPECT_FALSE(GetConfigText(u"/SERTUP_INFO/Headingline/Content", buf, 8));
    EXPECT_FALSE(GetConfigPathList(u"/SERTUP_INFO/CreateFolder/Folder/Dir", "", v));
    EXPECT_EQ(Str(buf), u"kept");
}

TEST_F(SetupTest, LongValuesAreCutAtTheDestination) {
    std::string big(2000, 'a');
    // Values are cut to 1023 units, so index 1022 is the last unit kept; placing Z there shows the
    // cut falls exactly at that index.
    big[1022] = 'Z';
    std::string astral;  // U+1F5A8 (a printer) as UTF-8: a surrogate pair in UTF-16
    // 600 four-byte characters become 1200 UTF-16 units, well over the 1023-unit limit.
    for (int i = 0; i < 600; ++i) astral += "\xF0\x9F\x96\xA8";
    LoadDoc("<SERTUP_INFO><L><V ID=\"" + big + "\">" + big + "</V><V ID=\"s\">" + astral +
            "</V></L><H><Content>" + big + "</Content></H></SERTUP_INFO>");
    std::vector<ConfigEntry> v;
    ASSERT_TRUE(GetConfigPathList(u"/SERTUP_INFO/L/V", "ID", v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(std::char_traits<char16_t>::length(v[0].szAttr), 1023u);
    EXPECT_EQ(std::char_traits<char16_t>::length(v[0].szText), 1023u);
    EXPECT_EQ(v[0].szText[1022], u'Z');
    // A pair is never split: 511 whole pairs fit in 1023 units.
    EXPECT_EQ(std::char_traits<char16_t>::length(v[1].szText), 1022u);
    EXPECT_EQ(v[1].szText[1021], 0xDDA8);

    WCHAR small[16];
    std::fill(std::begin(small), std::end(small), u'#');
    // A size of 10 leaves room for nine characters and the terminator; small[10] still holding '#'
    // shows nothing is written past the given size.
    ASSERT_TRUE(GetConfigText(u"/SERTUP_INFO/H/Content", small, 10));
    EXPECT_EQ(Str(small), u"aaaaaaaaa");
    EXPECT_EQ(small[10], u'#');

    LoadDoc("<SERTUP_INFO><Headingline><Content>" + big + "</Content></Headingline></SERTUP_INFO>");
    // The headline global obeys the same 1023-unit cut as the query buffers.
    LoadHeadlineText();
    EXPECT_EQ(std::char_traits<char16_t>::length(g_szHeadline), 1023u);
}

TEST_F(ConfigQueryTest, HeadlineAndMultiFuncType) {
    // Both loaders read from the fixture's document into globals that the checks then inspect.
    LoadHeadlineText();
    LoadMultiFuncType();
    EXPECT_EQ(Str(g_szHeadline), u"Vorna QM-L740 Series");
    EXPECT_EQ(Str(g_szMultiFuncType), u"1");
}

TEST_F(ConfigQueryTest, LanguageLibraryPathPerBuild) {
    // The default build variant puts x64 in place of the placeholder; after switching to kBuild32
    // the same entry gives x32.
    EXPECT_EQ(GetLanguageDllPath(u"English"), u"C:\\Pkg\\Lang\\x64\\SetupENU.dll");
    SetBuildVariant(kBuild32);
    EXPECT_EQ(GetLanguageDllPath(u"English"), u"C:\\Pkg\\Lang\\x32\\SetupENU.dll");
    // Another case of the placeholder is not replaced.
    EXPECT_EQ(GetLanguageDllPath(u"French"), u"C:\\Pkg\\Lang\\%SYSTEMBIT%\\SetupFRA.dll");
    // A language without an entry yields the program folder itself.
    EXPECT_EQ(GetLanguageDllPath(u"Klingon"), u"C:\\Pkg\\");
}

// Entries holding parent steps, a drive root or a double-backslash start all yield an empty path
// instead of one outside the program folder.
TEST_F(SetupTest, LanguageLibraryPathRefusesEscapingEntries) {
    LoadDoc(R"(<SERTUP_INFO><DLL_SETUP><source_dll ID="A">..\..\Windows\evil.dll</source_dll>
<source_dll ID="B">C:\evil.dll</source_dll><source_dll ID="C">\\server\share\evil.dll</source_dll></DLL_SETUP></SERTUP_INFO>)");
    for (const char16_t* k : {u"A", u"B", u"C"}) EXPECT_EQ(GetLanguageDllPath(k), u"") << winsim::Narrow(k);
}

// A null expected output means the join must return false and leave the output string as
// "untouched".
TEST_F(SetupTest, JoinTable) {
    struct Case {
        const char16_t* base;
        const char16_t* text;
        const char16_t* out;  // nullptr: refused
    } cases[] = {
        {u"C:\\Program Files", u"\\Vorna", u"C:\\Program Files\\Vorna"},
        {u"C:\\Pkg\\", u"Lang\\x64\\a.dll", u"C:\\Pkg\\Lang\\x64\\a.dll"},
        {u"C:\\Pkg", u"Lang\\a.dll", u"C:\\Pkg\\Lang\\a.dll"},
        {u"C:\\Pkg\\", u"\\Vorna", u"C:\\Pkg\\\\Vorna"},  // doubled separator kept
        {u"C:", u"name", u"C:\\name"},                    // never drive-relative
        {u"C:\\Pkg\\", u"", u"C:\\Pkg\\"},
        {u"C:\\Pkg\\", u"a..b\\c...d", u"C:\\Pkg\\a..b\\c...d"},
        {u"C:\\Pkg\\", u"..\\x", nullptr},
        {u"C:\\Pkg\\", u"a\\..", nullptr},
        {u"C:\\Pkg\\", u"a/../b", nullptr},
        {u"C:\\Pkg\\", u"a\\... \\b", nullptr},
        {u"C:\\Pkg\\", u"D:x", nullptr},
        {u"C:\\Pkg\\", u"a:b", nullptr},
        {u"C:\\Pkg\\", u"\\\\srv\\share", nullptr},
        {u"C:\\Pkg\\", u"//srv/share", nullptr},
        // Steps as the file layer uses them: trailing dots and spaces go, a
        // step of dots and spaces only names no folder.
        {u"C:\\drivers", u"3.", u"C:\\drivers\\3"},
        {u"C:\\Pkg", u"\\Vorna \\a.dll. ", u"C:\\Pkg\\Vorna\\a.dll"},
        {u"C:\\Pkg", u".", nullptr},
        {u"C:\\Pkg", u"\\...", nullptr},
        {u"C:\\Pkg", u"\\. .", nullptr},
        {u"C:\\Pkg", u"a\\  \\b", nullptr},
        {u"C:\\Pkg", u"*.inf", nullptr},
        {u"C:\\Pkg", u"a\tb", nullptr},
    };
    for (const Case& c : cases) {
        std::u16string out = u"untouched";
        bool ok = JoinConfigPath(c.base, c.text, out);
        EXPECT_EQ(ok, c.out != nullptr) << winsim::Narrow(c.text);
        EXPECT_EQ(out, c.out ? c.out : u"untouched") << winsim::Narrow(c.text);
    }
    // Overlong joins are refused, never cut.
    WCHAR buf[12];
    // "C:\ab" (5) plus a separator (1) plus "cdefg" (5) is 11 characters, and with the terminator
    // it fills the 12-unit buffer exactly; "cdefgh" needs 13 and is refused.
    EXPECT_TRUE(JoinConfigPath(u"C:\\ab", u"cdefg", buf, 12));  // 11 characters fit
    EXPECT_EQ(Str(buf), u"C:\\ab\\cdefg");
    EXPECT_FALSE(JoinConfigPath(u"C:\\ab", u"cdefgh", buf, 12));
    // A refused join is expected to leave a trace line containing "refused".
    bool traced = false;
    for (const std::string& l : winsim::Trace_Lines()) traced |= l.find("refused") != std::string::npos;
    EXPECT_TRUE(traced);
}

// Runs of backslashes inside a path shrink to one, except the two at the very start, which are
// kept.
TEST(CollapseSeparators, OneSeparatorBetweenParts) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"C:\\Windows\\System32\\\\Vorna\\\\QM-L740\\Uninst", u"C:\\Windows\\System32\\Vorna\\QM-L740\\Uninst"},
        {u"C:\\a\\\\\\b\\", u"C:\\a\\b\\"},
        {u"C:\\a\\b.exe", u"C:\\a\\b.exe"},
        {u"\\\\server\\\\share\\x", u"\\\\server\\share\\x"},  // UNC start kept
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(CollapseSeparators(c.in), c.out) << winsim::Narrow(c.in);
}

// Versions 5.1 and 5.2, including product type 3, get the XP style; 5.0, 6.1, 10.0 and a failed
// version query all fall back to the W7 style.
TEST_F(SetupTest, CopyFilesStyleByOsId) {
    struct Case {
        DWORD major, minor, type;
        int failure;
        const char16_t* style;
    } cases[] = {
        {5, 1, 1, 0, u"/XPSTYLE"}, {5, 2, 3, 0, u"/XPSTYLE"},  {5, 2, 1, 0, u"/XPSTYLE"},
        {5, 0, 1, 0, u"/W7STYLE"}, {6, 1, 1, 0, u"/W7STYLE"},  {10, 0, 1, 0, u"/W7STYLE"},
        {5, 1, 1, 2, u"/W7STYLE"},  // failed version query
    };
    for (const Case& c : cases) {
        // The simulated machine settings are changed in place for each case before the style is
        // read again.
        auto& s = winsim::Machine_Settings();
        s.osMajor = c.major;
        s.osMinor = c.minor;
        s.productType = c.type;
        s.versionQueryFailure = c.failure;
        EXPECT_EQ(Str(GetCopyFilesStyleNode()), c.style) << c.major << "." << c.minor;
    }
}

TEST_F(SetupTest, MissingOrMalformedConfigurationEndsWithCodeOne) {
    // The exit hook throws instead of ending the process, so the test can catch the code that
    // LoadSetupConfig passes to exit.
    winsim::Process_SetExitHook([](UINT code) { throw ExitCalled{code}; });
    // The empty string stands for a missing file, because it is never written after the removal;
    // the second entry leaves an element unclosed.
    for (const char* content : {"", "<SERTUP_INFO><Open></SERTUP_INFO>"}) {
        std::filesystem::remove(Host(u"C:\\Pkg\\SetupCFG.xml"));
        if (*content) WriteFile(u"C:\\Pkg\\SetupCFG.xml", content);
        winsim::Trace_Clear();
        UINT code = 0;
        try {
            LoadSetupConfig();
        } catch (const ExitCalled& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 1u) << content;
        auto lines = winsim::Trace_Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "XMLload fail");
        // After a failed load the global document must hold no root element.
        EXPECT_FALSE(g_setupCfgDoc.document_element());
    }
    // With a well-formed file beside the program, loading returns normally without reaching the
    // exit hook.
    WriteFile(u"C:\\Pkg\\SetupCFG.xml", kDoc);
    LoadSetupConfig();  // found beside the program
    EXPECT_TRUE(g_setupCfgDoc.document_element());
}

}  // namespace

namespace {
// The package's own configuration: its folder steps put the uninstaller copy
// three levels below the system folder, and it names the queue the UI
// plug-in reads.
TEST_F(SetupTest, PackageConfiguration) {
    // Reads the shipped SetupCFG.xml from the source tree in binary, so the parser sees its bytes
    // unchanged.
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml", std::ios::binary);
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadDoc(xml);
    std::vector<ConfigEntry> dirs;
    ASSERT_TRUE(GetConfigPathList(u"/SERTUP_INFO/CreateFolder/Folder/Dir", "", dirs));
    ASSERT_EQ(dirs.size(), 2u);
    WCHAR uis[260] = {}, queue[260] = {};
    ASSERT_TRUE(GetConfigText(u"/SERTUP_INFO/CreateFolder/uisname", uis, 260));
    EXPECT_NE(uis[0], 0);
    // Each folder step begins with a backslash, which JoinConfigPath keeps when appending it to a
    // base without a trailing separator.
    for (const ConfigEntry& d : dirs) EXPECT_EQ(d.szText[0], u'\\');
    // Each model's name is its printer driver's name, so the uninstall page
    // finds the model's queues by their driver.
    std::vector<ConfigEntry> models;
    ASSERT_TRUE(GetConfigPathList(u"/SERTUP_INFO/MODEL/Model_Info", "type", models));
    ASSERT_EQ(models.size(), 2u);
    for (const ConfigEntry& m : models) {
        // Each model's text is used as the key, and the PriModel found by it must have that same
        // text, so model names and queue names agree.
        ASSERT_TRUE(GetConfigTextByAttr(u"/SERTUP_INFO/PriName/PriModel", m.szText, queue, 260));
        EXPECT_EQ(std::u16string(queue), std::u16string(m.szText));
    }
    EXPECT_EQ(std::u16string(models[0].szText), u"Vorna QM-L740P Series PCL6");
    WCHAR title[1024] = {};
    ASSERT_TRUE(GetConfigText(u"/SERTUP_INFO/Headingline/Content", title, 1024));
    EXPECT_NE(title[0], 0);
}
}  // namespace
