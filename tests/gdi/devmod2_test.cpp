// Render DEVMODE: defaults, version check, the merge group by group, the
// media matrix and the module's helpers.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "support/field_listing.h"
#include "support/machine_fixture.h"
#include "pcl6/gdi/util.h"
#include "pcl6/intrface/devmod2.h"
#include "pcl6/intrface/xmodel.h"

namespace {

std::unique_ptr<RENDERDEVMODE> Defaults(LPCWSTR device = u"QM-L740") {
    auto rm = std::make_unique<RENDERDEVMODE>();
    // The 0xCD fill is not a value the defaults produce, so any byte that Devmod2_InitDevMode
    // leaves unwritten keeps it. The listing compared in the defaults tests then shows that byte.
    // The record is heap-owned, and every test that calls this gets a fresh, fully initialised
    // copy. The EXPECT records a failed init without stopping the caller.
    std::memset(rm.get(), 0xCD, sizeof *rm);  // the defaults write every byte
    EXPECT_EQ(Devmod2_InitDevMode(rm.get(), device), 1);
    return rm;
}

// Gives a byte view that starts at dmPrivate. The offset and size pairs in GroupCases count from
// the start of the private part, not from the start of the whole record.
const BYTE* Priv(const RENDERDEVMODE& rm) { return reinterpret_cast<const BYTE*>(&rm.dmPrivate); }

// The debug group as the defaults and every merge leave it.
void ExpectDebugGroupDefaults(const RENDERPRIVDEVMODE& p, DWORD renderOptions) {
    // Every field here is checked against a fixed value except dwRenderOptions. The defaults list
    // it as 140, but after a merge into a target holding 0x3 the result is 0x8F. So each caller
    // passes the value it expects.
    EXPECT_EQ(p.dwDebugFlags, 0x20Eu);
    EXPECT_EQ(std::u16string(p.szDumpPath), u"c:\\ui.txt");
    EXPECT_EQ(std::u16string(p.szTextDumpPath), u"c:\\text.txt");
    EXPECT_EQ(p.dwRenderOptions, renderOptions);
    EXPECT_EQ(p.dwImageScalePercentX, 100);
    EXPECT_EQ(p.dwImageScalePercentY, 100);
    EXPECT_EQ(p.dwImageRatioLimit, 100);
    EXPECT_EQ(p.wDebugFirst, 0);
    EXPECT_EQ(p.wDebugLast, 0);
    EXPECT_EQ(p.wDebug13628, 60);
    EXPECT_EQ(p.bPcl13564, 0);
    EXPECT_EQ(p.wPcl13566, 0);
}

// SetCountry writes the simulated machine's country code, which the defaults read when choosing
// the paper. Code 1 gives Letter and code 44 gives A4, as the defaults tests show.
class RenderDevmodeTest : public MachineTest {
protected:
    void SetCountry(int code) { winsim::Machine_Settings().countryCode = code; }
};

// --- defaults -----------------------------------------------------------------

// The fields the defaults name, in the order of the public defaults and of
// the private part's table; every other byte of the record must be zero.
std::vector<listing::Field> DefaultFields() {
    // Each LISTED entry pairs a struct member with the base offset of its part. This lets the
    // listing find DEVMODEW members and private members inside the one RENDERDEVMODE buffer.
    const size_t pub = offsetof(RENDERDEVMODE, dmPublic);
    const size_t priv = offsetof(RENDERDEVMODE, dmPrivate);
    // The order matters. listing::List emits lines in this order, and the tests compare its output
    // with kHeader, the paper text, kPublicRest and the private strings joined in the same order.
    return {
        LISTED(DEVMODEW, pub, dmDeviceName),
        LISTED(DEVMODEW, pub, dmSpecVersion),
        LISTED(DEVMODEW, pub, dmDriverVersion),
        LISTED(DEVMODEW, pub, dmSize),
        LISTED(DEVMODEW, pub, dmDriverExtra),
        LISTED(DEVMODEW, pub, dmFields),
        LISTED(DEVMODEW, pub, dmOrientation),
        LISTED(DEVMODEW, pub, dmPaperSize),
        LISTED(DEVMODEW, pub, dmPaperLength),
        LISTED(DEVMODEW, pub, dmPaperWidth),
        LISTED(DEVMODEW, pub, dmFormName),
        LISTED(DEVMODEW, pub, dmPrintQuality),
        LISTED(DEVMODEW, pub, dmScale),
        LISTED(DEVMODEW, pub, dmCopies),
        LISTED(DEVMODEW, pub, dmDefaultSource),
        LISTED(DEVMODEW, pub, dmColor),
        LISTED(DEVMODEW, pub, dmDuplex),
        LISTED(DEVMODEW, pub, dmYResolution),
        LISTED(DEVMODEW, pub, dmTTOption),
        LISTED(DEVMODEW, pub, dmCollate),
        LISTED(RENDERPRIVDEVMODE, priv, wPrivKind),
        LISTED(RENDERPRIVDEVMODE, priv, wOption8),
        LISTED(RENDERPRIVDEVMODE, priv, dwSignature),
        LISTED(RENDERPRIVDEVMODE, priv, szSettingsName),
        LISTED(RENDERPRIVDEVMODE, priv, bNupNum),
        LISTED(RENDERPRIVDEVMODE, priv, bShiftMode),
        LISTED(RENDERPRIVDEVMODE, priv, SRatio),
        LISTED(RENDERPRIVDEVMODE, priv, wPaperCode),
        LISTED(RENDERPRIVDEVMODE, priv, bPaperOrientation),
        LISTED(RENDERPRIVDEVMODE, priv, lOrigPaperCode),
        LISTED(RENDERPRIVDEVMODE, priv, lOrigPaperLength),
        LISTED(RENDERPRIVDEVMODE, priv, lOrigPaperWidth),
        LISTED(RENDERPRIVDEVMODE, priv, bBookletSheets),
        LISTED(RENDERPRIVDEVMODE, priv, lBooklet1868),
        LISTED(RENDERPRIVDEVMODE, priv, bLetterRegion),
        LISTED(RENDERPRIVDEVMODE, priv, szFormsFolder),
        LISTED(RENDERPRIVDEVMODE, priv, OverlayFile),
        LISTED(RENDERPRIVDEVMODE, priv, bColorAdjust),
        LISTED(RENDERPRIVDEVMODE, priv, bColor2962),
        LISTED(RENDERPRIVDEVMODE, priv, bColor2963),
        LISTED(RENDERPRIVDEVMODE, priv, wmData.wmIndex),
        LISTED(RENDERPRIVDEVMODE, priv, szHeaderFace),
        LISTED(RENDERPRIVDEVMODE, priv, dwHeaderSize),
        LISTED(RENDERPRIVDEVMODE, priv, dwHeader7752),
        LISTED(RENDERPRIVDEVMODE, priv, wUser7816),
        LISTED(RENDERPRIVDEVMODE, priv, szUserName),
        LISTED(RENDERPRIVDEVMODE, priv, szAddress),
        LISTED(RENDERPRIVDEVMODE, priv, bText13588),
        LISTED(RENDERPRIVDEVMODE, priv, DeviceFontFace),
        LISTED(RENDERPRIVDEVMODE, priv, DeviceFontSize),
        LISTED(RENDERPRIVDEVMODE, priv, wText13604),
        LISTED(RENDERPRIVDEVMODE, priv, dwDebugFlags),
        LISTED(RENDERPRIVDEVMODE, priv, wDebug13628),
        LISTED(RENDERPRIVDEVMODE, priv, szDumpPath),
        LISTED(RENDERPRIVDEVMODE, priv, szTextDumpPath),
        LISTED(RENDERPRIVDEVMODE, priv, dwRenderOptions),
        LISTED(RENDERPRIVDEVMODE, priv, dwImageScalePercentX),
        LISTED(RENDERPRIVDEVMODE, priv, dwImageScalePercentY),
        LISTED(RENDERPRIVDEVMODE, priv, dwImageRatioLimit),
    };
}

// The reviewed defaults of each region: the header, the paper part, the rest.
const char kHeader[] = R"(dmSpecVersion = 1025 (0x401)
dmDriverVersion = 1280 (0x500)
dmSize = 220
dmDriverExtra = 14680 (0x3958)
dmFields = 40723 (0x9F13)
dmOrientation = 1
)";
// Paper lengths and widths are in tenths of a millimetre, as DEVMODE defines them. So 2794 is
// 279.4 mm and 2159 is 215.9 mm.
const char kLetterPaper[] = R"(dmPaperSize = 1
dmPaperLength = 2794
dmPaperWidth = 2159
dmFormName = "Letter"
)";
const char kA4Paper[] = R"(dmPaperSize = 9
dmPaperLength = 2970
dmPaperWidth = 2100
dmFormName = "A4"
)";
// This is shared by both regions. Everything after the paper fields up to SRatio is the same
// whatever the country.
const char kPublicRest[] = R"(dmPrintQuality = 600
dmScale = 100
dmCopies = 1
dmDefaultSource = 7
dmColor = 1
dmDuplex = 1
dmYResolution = 600
dmTTOption = 1
dmCollate = 1
wPrivKind = 1
wOption8 = 25
dwSignature = 1447645776 (0x56495250)
szSettingsName = "Standard"
bNupNum = 1
bShiftMode = 1
SRatio = 100
)";
// The paper group, the booklet group and the region flag.
std::string PrivatePaper(int code, int length, int width, int letterRegion) {
    // The paper code is written twice, into wPaperCode and lOrigPaperCode. PrivatePaper(9, 2970,
    // 2100, 0) yields "wPaperCode = 9", "lOrigPaperCode = 9", length 2970, width 2100 and
    // "bLetterRegion = 0". The booklet lines are fixed.
    const std::string c = std::to_string(code);
    return "wPaperCode = " + c + "\nbPaperOrientation = 1\nlOrigPaperCode = " + c + "\nlOrigPaperLength = " +
           std::to_string(length) + "\nlOrigPaperWidth = " + std::to_string(width) +
           "\nbBookletSheets = 5\nlBooklet1868 = 1\nbLetterRegion = " + std::to_string(letterRegion) + "\n";
}
std::string PrivateRest(const char* folder, const char* user) {
    // The folder fills both szFormsFolder and OverlayFile, so the defaults point the overlay at
    // the forms folder. The raw string keeps the dump paths' single backslashes as the listing
    // prints them.
    return std::string("szFormsFolder = \"") + folder + "\"\nOverlayFile = \"" + folder + "\"\n" + R"(bColorAdjust = 1
bColor2962 = 1
bColor2963 = 3
wmData.wmIndex = 0
szHeaderFace = "Times New Roman"
dwHeaderSize = 9
dwHeader7752 = 1
wUser7816 = 1
szUserName = ")" + user + R"("
szAddress = "255.255.255.255"
bText13588 = 1
DeviceFontFace = 1
DeviceFontSize = 95
wText13604 = 2
dwDebugFlags = 526 (0x20E)
wDebug13628 = 60
szDumpPath = "c:\ui.txt"
szTextDumpPath = "c:\text.txt"
dwRenderOptions = 140
dwImageScalePercentX = 100
dwImageScalePercentY = 100
dwImageRatioLimit = 100
)";
}

// The device name is cut to 31 characters, leaving room for the terminator in the 32-character
// dmDeviceName. "A device name longer than thirt" is exactly 31 characters.
TEST_F(RenderDevmodeTest, DefaultsInALetterRegion) {
    SetCountry(1);
    auto rm = Defaults(u"A device name longer than thirty-one characters");
    EXPECT_EQ(listing::List(rm.get(), sizeof *rm, DefaultFields()),
              std::string("dmDeviceName = \"A device name longer than thirt\"\n") + kHeader + kLetterPaper +
                  kPublicRest + PrivatePaper(1, 2794, 2159, 1) +
                  PrivateRest("C:\\ProgramData\\Documents\\Ormund Lex\\Form\\", "User"));
}

// The 38-character user name is cut to its first 31 characters. The OS version and country also
// change the forms folder base and the paper, compared with the Letter test.
TEST_F(RenderDevmodeTest, DefaultsInAnA4Region) {
    SetCountry(44);
    winsim::Machine_Settings().osMajor = 6;
    winsim::Machine_Settings().osMinor = 1;
    winsim::Machine_Settings().userName = "An exceedingly long user name of forty";
    auto rm = Defaults();
    EXPECT_EQ(listing::List(rm.get(), sizeof *rm, DefaultFields()),
              std::string("dmDeviceName = \"QM-L740\"\n") + kHeader + kA4Paper + kPublicRest + PrivatePaper(9, 2970, 2100, 0) +
                  PrivateRest("C:\\Users\\Public\\Ormund Lex\\Form\\", "An exceedingly long user name o"));
    // A null record is refused with 0 rather than 1.
    EXPECT_EQ(Devmod2_InitDevMode(nullptr, u"x"), 0);
}

// Each case maps a major and minor pair to the class the function returns. 5.1 gives 0, 6.0 gives
// 1, both 6.1 and 6.3 give 2, and 10.0 falls back to 0.
TEST_F(RenderDevmodeTest, OsVersionClassAndFormsFolder) {
    const struct {
        DWORD major, minor;
        int cls;
    } cases[] = {{5, 1, 0}, {6, 0, 1}, {6, 1, 2}, {6, 3, 2}, {10, 0, 0}};
    for (const auto& c : cases) {
        winsim::Machine_Settings().osMajor = c.major;
        winsim::Machine_Settings().osMinor = c.minor;
        EXPECT_EQ(Devmod2_OsVersionClass(), c.cls) << c.major << "." << c.minor;
    }
    // A base folder too long for the field leaves no folder rather than a cut one.
    std::u16string longBase = u"C:\\" + std::u16string(250, u'p');
    SetEnvironmentVariableW(u"ALLUSERSPROFILE", longBase.c_str());
    auto rm = Defaults();
    EXPECT_EQ(rm->dmPrivate.szFormsFolder[0], 0);
    // 255 characters fit the field; 256 do not.
    std::u16string tail = u"\\Documents\\Ormund Lex\\Form\\";
    // The tail is 27 characters. The base is 3 + (255 − 27 − 3) = 228 characters, so base plus
    // tail is exactly 255.
    std::u16string base = u"C:\\" + std::u16string(255 - tail.size() - 3, u'q');
    SetEnvironmentVariableW(u"ALLUSERSPROFILE", base.c_str());
    Devmod2_FormsFolder(rm.get());
    EXPECT_EQ(wcslen16(rm->dmPrivate.szFormsFolder), 255u);
    // The same path is copied into OverlayFile, as in the defaults listing.
    EXPECT_EQ(std::u16string(rm->dmPrivate.OverlayFile), base + tail);
    // One more character makes 256, which does not fit with the terminator, so the folder is left
    // empty.
    base += u'q';
    SetEnvironmentVariableW(u"ALLUSERSPROFILE", base.c_str());
    Devmod2_FormsFolder(rm.get());
    EXPECT_EQ(rm->dmPrivate.szFormsFolder[0], 0);
    // With the variable removed there is no base at all, and the result is again an empty folder.
    SetEnvironmentVariableW(u"ALLUSERSPROFILE", nullptr);
    Devmod2_FormsFolder(rm.get());
    EXPECT_EQ(rm->dmPrivate.szFormsFolder[0], 0);
}

// The version comes from dmSize first. 188 maps to 0x320, 212 to 0x400 and 220 to 0x401. Any other
// size, including 0, returns dmSpecVersion unchanged, which here is 0x123.
TEST(RenderDevmodeVersion, SpecVersionFromSize) {
    DEVMODEW dm = {};
    dm.dmSpecVersion = 0x123;
    const struct {
        WORD size, version;
    } cases[] = {{188, 0x320}, {212, 0x400}, {220, 0x401}, {156, 0x123}, {0, 0x123}};
    for (const auto& c : cases) {
        dm.dmSize = c.size;
        EXPECT_EQ(CheckDevmodeVersion(&dm), c.version) << c.size;
    }
    // An unknown size with a zero dmSpecVersion yields 0, and so does a null pointer. The merge
    // treats 0 as a refusal.
    dm.dmSize = 100;
    dm.dmSpecVersion = 0;
    EXPECT_EQ(CheckDevmodeVersion(&dm), 0);
    EXPECT_EQ(CheckDevmodeVersion(nullptr), 0);
}

// --- merge: the user entry ------------------------------------------------------

TEST_F(RenderDevmodeTest, MergeUserRefusesAndKeepsTheTargetsSizes) {
    // A null source counts as success (1) and leaves every byte of the target as the defaults
    // wrote it.
    auto target = Defaults();
    auto base = Defaults();
    EXPECT_EQ(Devmod2_MergeUserDevMode(target.get(), nullptr), 1);
    EXPECT_EQ(std::memcmp(target.get(), base.get(), sizeof(RENDERDEVMODE)), 0);

    auto source = Defaults();
    // An empty device name makes the merge return 0, even though dmCopies differs.
    source->dmPublic.dmDeviceName[0] = 0;
    source->dmPublic.dmCopies = 5;
    EXPECT_EQ(Devmod2_MergeUserDevMode(target.get(), source.get()), 0);
    source = Defaults();
    // Size 100 with spec version 0 gives version 0 from CheckDevmodeVersion, and that is refused
    // too.
    source->dmPublic.dmSize = 100;
    source->dmPublic.dmSpecVersion = 0;
    EXPECT_EQ(Devmod2_MergeUserDevMode(target.get(), source.get()), 0);
    // Neither refused call touched the target.
    EXPECT_EQ(std::memcmp(target.get(), base.get(), sizeof(RENDERDEVMODE)), 0);

    // A converted DEVMODE keeps its own dmSize; the target keeps its sizes.
    source = Defaults();
    // Size 188 maps to version 0x320, so the source is accepted. Its public values are merged,
    // while the target keeps its own dmSize, spec version, driver extra and driver version.
    source->dmPublic.dmSize = 188;
    source->dmPublic.dmCopies = 3;
    EXPECT_EQ(Devmod2_MergeUserDevMode(target.get(), source.get()), 1);
    EXPECT_EQ(target->dmPublic.dmCopies, 3);
    EXPECT_EQ(target->dmPublic.dmSize, 220);
    EXPECT_EQ(target->dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(target->dmPublic.dmDriverExtra, 14680);
    EXPECT_EQ(target->dmPublic.dmDriverVersion, 0x500);
}

TEST_F(RenderDevmodeTest, MarkerFileKeepsTheDefaults) {
    // The open-handle count before the probe lets the test confirm that the existence check on the
    // marker file released its handle.
    const size_t openBefore = winsim::Handle_OpenCount();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\halvik_20191217", nullptr));
    // CREATE_NEW makes the test fail if the marker is already present. That keeps the "file
    // exists" state under the test's control.
    HANDLE h = CreateFileW(g_Devmod2MarkerFile, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    auto target = Defaults();
    auto source = Defaults();
    source->dmPublic.dmCopies = 9;
    source->dmPrivate.bNupNum = 4;
    EXPECT_EQ(Devmod2_MergeUserDevMode(target.get(), source.get()), 1);
    // While the marker exists, the merge still returns 1 but leaves the target equal to freshly
    // built defaults. The temporary from Defaults() lives until the end of the full expression, so
    // its pointer stays valid inside memcmp.
    EXPECT_EQ(std::memcmp(target.get(), Defaults().get(), sizeof(RENDERDEVMODE)), 0);
    EXPECT_EQ(winsim::Handle_OpenCount(), openBefore);  // the probe closed its handle
    ASSERT_TRUE(DeleteFileW(g_Devmod2MarkerFile));
    // Once the marker is deleted, the same source merges normally and its copy count of 9 arrives.
    EXPECT_EQ(Devmod2_MergeUserDevMode(target.get(), source.get()), 1);
    EXPECT_EQ(target->dmPublic.dmCopies, 9);
}

TEST_F(RenderDevmodeTest, StressTestHostsAreNotMerged) {
    // The three names show the host check is case-insensitive, accepts either path separator, and
    // also matches a name preceded by a space in the command. Each of these leaves the copy count
    // at the default 1.
    for (const char* exe : {"C:\\tools\\PrintDrvStress.exe", "D:/x/devmodecorruptw.EXE", "C:\\ntsd printdrvstress.exe"}) {
        winsim::Machine_Settings().exeName = exe;
        auto target = Defaults();
        auto source = Defaults();
        source->dmPublic.dmCopies = 9;
        Devmod2_MergeDevMode(target.get(), source.get());
        EXPECT_EQ(target->dmPublic.dmCopies, 1) << exe;
    }
    // A name that only starts with the stress tool's name does not match, so this host is merged.
    winsim::Machine_Settings().exeName = "C:\\tools\\printdrvstress2.exe";
    auto target = Defaults();
    auto source = Defaults();
    source->dmPublic.dmCopies = 9;
    Devmod2_MergeDevMode(target.get(), source.get());
    EXPECT_EQ(target->dmPublic.dmCopies, 9);
}

// --- merge: public members -------------------------------------------------------

struct PublicCase {
    // The name feeds SCOPED_TRACE. source edits the source's public part before the merge, and
    // check asserts on the target's public part after it.
    const char* name;
    std::function<void(DEVMODEW&)> source;
    std::function<void(const DEVMODEW&)> check;
};

TEST_F(RenderDevmodeTest, PublicMembers) {
    // An A4 region makes the unknown-paper case fall back to paper 9. Its expected length of 2967
    // differs from the 2970 in the defaults listing.
    SetCountry(44);
    const PublicCase cases[] = {
        {"orientation 2", [](DEVMODEW& s) { s.dmOrientation = 2; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmOrientation, 2); }},
        {"orientation 3", [](DEVMODEW& s) { s.dmOrientation = 3; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmOrientation, 1); }},
        {"orientation bit missing", [](DEVMODEW& s) { s.dmOrientation = 2; s.dmFields &= ~DM_ORIENTATION; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmOrientation, 1); }},
        {"copies 999", [](DEVMODEW& s) { s.dmCopies = 999; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmCopies, 999); }},
        {"copies 1000", [](DEVMODEW& s) { s.dmCopies = 1000; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmCopies, 1); }},
        {"quality high 600", [](DEVMODEW& s) { s.dmPrintQuality = -4; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmPrintQuality, -4); EXPECT_EQ(t.dmYResolution, 600); }},
        {"quality 300", [](DEVMODEW& s) { s.dmPrintQuality = 300; s.dmYResolution = 300; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmPrintQuality, 600); EXPECT_EQ(t.dmYResolution, 600); }},
        {"duplex 3", [](DEVMODEW& s) { s.dmDuplex = 3; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmDuplex, 3); }},
        {"duplex 4", [](DEVMODEW& s) { s.dmDuplex = 4; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmDuplex, 1); }},
        {"duplex 0", [](DEVMODEW& s) { s.dmDuplex = 0; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmDuplex, 1); }},
        {"paper A3", [](DEVMODEW& s) { s.dmPaperSize = 8; s.dmPaperWidth = 2970; s.dmPaperLength = 4200; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmPaperSize, 8); EXPECT_EQ(t.dmPaperWidth, 2970); EXPECT_EQ(t.dmPaperLength, 4200); }},
        {"paper custom 307", [](DEVMODEW& s) { s.dmPaperSize = 307; s.dmPaperWidth = 1000; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmPaperSize, 307); EXPECT_EQ(t.dmPaperWidth, 1000); }},
        {"paper 100 in an A4 region", [](DEVMODEW& s) { s.dmPaperSize = 100; s.dmPaperWidth = 1; s.dmPaperLength = 1; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmPaperSize, 9); EXPECT_EQ(t.dmPaperWidth, 2100); EXPECT_EQ(t.dmPaperLength, 2967); }},
        {"default source", [](DEVMODEW& s) { s.dmDefaultSource = 258; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmDefaultSource, 258); }},
        {"TrueType option: the defaults lack its bit", [](DEVMODEW& s) { s.dmTTOption = 3; },
         [](const DEVMODEW& t) { EXPECT_EQ(t.dmTTOption, 1); }},
        {"scale 10", [](DEVMODEW& s) { s.dmScale = 10; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmScale, 10); }},
        {"scale 400", [](DEVMODEW& s) { s.dmScale = 400; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmScale, 400); }},
        {"scale 9", [](DEVMODEW& s) { s.dmScale = 9; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmScale, 100); }},
        {"scale 401", [](DEVMODEW& s) { s.dmScale = 401; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmScale, 100); }},
        {"collate 0", [](DEVMODEW& s) { s.dmCollate = 0; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmCollate, 0); }},
        {"collate 2", [](DEVMODEW& s) { s.dmCollate = 2; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmCollate, 1); }},
        {"colour", [](DEVMODEW& s) { s.dmColor = 2; }, [](const DEVMODEW& t) { EXPECT_EQ(t.dmColor, 1); }},
    };
    // Each case starts from two fresh default records, so no case sees another case's changes.
    for (const PublicCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Defaults();
        auto source = Defaults();
        // Setting these bits on the source makes its dmTTOption and dmYResolution candidates.
        // dmTTOption is still not taken, because the target's defaults lack DM_TTOPTION (see the
        // next test).
        source->dmPublic.dmFields |= DM_TTOPTION | DM_YRESOLUTION;
        c.source(source->dmPublic);
        Devmod2_MergeDevMode(target.get(), source.get());
        c.check(target->dmPublic);
        // Whatever paper the merge settles on, the private wPaperCode must follow
        // dmPublic.dmPaperSize.
        EXPECT_EQ(target->dmPrivate.wPaperCode, target->dmPublic.dmPaperSize);
    }
}

// Here the target carries DM_TTOPTION, so the source's dmTTOption of 3 is copied. The acceptance
// depends on the target's bit, not the source's.
TEST_F(RenderDevmodeTest, TrueTypeOptionFollowsOnlyTheTargetsBit) {
    auto target = Defaults();
    auto source = Defaults();
    target->dmPublic.dmFields |= DM_TTOPTION;
    source->dmPublic.dmTTOption = 3;
    Devmod2_MergeDevMode(target.get(), source.get());
    EXPECT_EQ(target->dmPublic.dmTTOption, 3);
}

// A copy count of 0 is out of range. The merge writes the corrected 1 into the source record as
// well as the target, so the source is not treated as read-only.
TEST_F(RenderDevmodeTest, CopiesOutOfRangeAreCorrectedInTheSourceToo) {
    auto target = Defaults();
    auto source = Defaults();
    source->dmPublic.dmCopies = 0;
    Devmod2_MergeDevMode(target.get(), source.get());
    EXPECT_EQ(target->dmPublic.dmCopies, 1);
    EXPECT_EQ(source->dmPublic.dmCopies, 1);
}

// With country 1, an unknown paper falls back to Letter (1, 2159 by 2794) even though the target
// held A4 before the merge.
TEST_F(RenderDevmodeTest, UnknownPaperInTheUnitedStates) {
    SetCountry(1);
    auto target = Defaults();
    auto source = Defaults();
    target->dmPublic.dmPaperSize = 9;
    source->dmPublic.dmPaperSize = 100;
    Devmod2_MergeDevMode(target.get(), source.get());
    EXPECT_EQ(target->dmPublic.dmPaperSize, 1);
    EXPECT_EQ(target->dmPublic.dmPaperWidth, 2159);
    EXPECT_EQ(target->dmPublic.dmPaperLength, 2794);
}

// Each breaker spoils one of driver version, spec version, driver extra size or signature. Any one
// of them is enough for the source not to count as this driver's record.
TEST_F(RenderDevmodeTest, PrivatePartOnlyFromARenderDevmode) {
    const std::function<void(RENDERDEVMODE&)> breakers[] = {
        [](RENDERDEVMODE& s) { s.dmPublic.dmDriverVersion = 0x600; },
        [](RENDERDEVMODE& s) { s.dmPublic.dmSpecVersion = 0x400; },
        [](RENDERDEVMODE& s) { s.dmPublic.dmDriverExtra = 4860; },
        [](RENDERDEVMODE& s) { s.dmPrivate.dwSignature = 0; },
    };
    for (const auto& breakIt : breakers) {
        auto target = Defaults();
        auto source = Defaults();
        source->dmPublic.dmCopies = 4;
        source->dmPrivate.bNupNum = 4;
        breakIt(*source);
        // The public part is still merged (copies become 4), but the private part is skipped, so
        // bNupNum keeps the default 1 instead of the source's 4.
        Devmod2_MergeDevMode(target.get(), source.get());
        EXPECT_EQ(target->dmPublic.dmCopies, 4);
        EXPECT_EQ(target->dmPrivate.bNupNum, 1);
    }
}

// --- merge: private groups ---------------------------------------------------------

struct GroupCase {
    // Each case names a byte range of the private part, given by offset and size. accepted says
    // whether that range must end up equal to the source's bytes or to the defaults' bytes.
    const char* name;
    size_t offset;
    size_t size;
    std::function<void(RENDERPRIVDEVMODE&)> change;
    bool accepted;
};

// This is the start of the watermark data inside the private part. The watermark cases compare
// 3236 bytes from there.
const size_t kWm = RDM_WMARKDATA_OFFSET;

std::vector<GroupCase> GroupCases() {
    using P = RENDERPRIVDEVMODE;
    return {
        {"source index 4", 4, 2, [](P& s) { s.bMediaSourceIndex = 4; }, true},
        {"source index 5", 4, 2, [](P& s) { s.bMediaSourceIndex = 5; }, false},
        {"source index -1", 4, 2, [](P& s) { s.bMediaSourceIndex = -1; }, false},
        {"word 0 is 2", 0, 2, [](P& s) { s.wPrivKind = 2; }, true},
        {"word 0 is 0", 0, 2, [](P& s) { s.wPrivKind = 0; }, false},
        {"booklet byte 2", 3, 1, [](P& s) { s.bBookletPrint = 2; }, true},
        {"booklet byte 3", 3, 1, [](P& s) { s.bBookletPrint = 3; }, false},
        {"word 8 is 31", 8, 2, [](P& s) { s.wOption8 = 31; }, true},
        {"word 8 is 32", 8, 2, [](P& s) { s.wOption8 = 32; }, false},
        {"word 8 is -1", 8, 2, [](P& s) { s.wOption8 = -1; }, false},
        {"poster print 1", 1880, 3, [](P& s) { s.bPosterPrint = 1; s.bRotate180 = 3; s.bSheetOrientation = 2; }, true},
        {"poster print 2", 1880, 3, [](P& s) { s.bPosterPrint = 2; s.bRotate180 = 1; }, false},
        {"rotate 4", 1880, 3, [](P& s) { s.bRotate180 = 4; }, false},
        {"sheet orientation 3", 1880, 3, [](P& s) { s.bSheetOrientation = 3; }, false},
        {"device 1200 byte 1", 14676, 1, [](P& s) { s.bDevice1200 = 1; }, true},
        {"device 1200 byte 2", 14676, 1, [](P& s) { s.bDevice1200 = 2; }, false},
        {"4-up order 3", 100, 8, [](P& s) { s.bNupNum = 4; s.bNupPageOrder = 3; s.bNupFlags = 4; }, true},
        {"16-up", 100, 8, [](P& s) { s.bNupNum = 16; }, true},
        {"3-up", 100, 8, [](P& s) { s.bNupNum = 3; s.bNupFlags = 4; }, false},
        {"32-up", 100, 8, [](P& s) { s.bNupNum = 32; }, false},
        {"order 4", 100, 8, [](P& s) { s.bNupNum = 2; s.bNupPageOrder = 4; }, false},
        {"poster type 2", 108, 8, [](P& s) { s.wPosterType = 2; s.bCropMarks = 1; }, true},
        {"poster type high word", 108, 8, [](P& s) { s.wPosterType = 0x10002; }, true},
        {"poster type 3", 108, 8, [](P& s) { s.wPosterType = 3; s.bCropMarks = 1; }, false},
        {"booklet subsets 50", 1856, 24, [](P& s) { s.bBookletSheets = 50; s.dwBookletGutter = 1181; }, true},
        {"booklet subsets 51", 1856, 24, [](P& s) { s.bBookletSheets = 51; }, false},
        {"booklet subsets 0", 1856, 24, [](P& s) { s.bBookletSheets = 0; }, false},
        {"booklet subset mode 2", 1856, 24, [](P& s) { s.bBookletSubsets = 2; }, true},
        {"booklet subset mode 3", 1856, 24, [](P& s) { s.bBookletSubsets = 3; }, false},
        {"booklet gutter 1182", 1856, 24, [](P& s) { s.dwBookletGutter = 1182; }, false},
        {"booklet 1856 negative", 1856, 24, [](P& s) { s.lBooklet1856 = -1; }, false},
        {"booklet 1868 negative", 1856, 24, [](P& s) { s.lBooklet1868 = -1; }, false},
        {"scale 25 fit 300", 540, 8, [](P& s) { s.ISFSet = 1; s.SRatio = 25; s.FtoPaper = 300; }, true},
        {"scale 400", 540, 8, [](P& s) { s.ISFSet = 1; s.SRatio = 400; }, true},
        {"scale 24", 540, 8, [](P& s) { s.ISFSet = 1; s.SRatio = 24; }, false},
        {"scale 401", 540, 8, [](P& s) { s.ISFSet = 1; s.SRatio = 401; }, false},
        {"fit 301", 540, 8, [](P& s) { s.FtoPaper = 301; }, false},
        {"fit -1", 540, 8, [](P& s) { s.FtoPaper = -1; }, false},
        {"watermark angle 90", kWm, 3236, [](P& s) { s.wmData.wmIndex = 1; s.wmData.wmAngle = 90; }, true},
        {"watermark angle -90", kWm, 3236, [](P& s) { s.wmData.wmIndex = 1; s.wmData.wmAngle = -90; }, true},
        {"watermark angle 91", kWm, 3236, [](P& s) { s.wmData.wmIndex = 1; s.wmData.wmAngle = 91; }, false},
        {"watermark angle -91", kWm, 3236, [](P& s) { s.wmData.wmIndex = 1; s.wmData.wmAngle = -91; }, false},
        {"watermark index 32", kWm, 3236, [](P& s) { s.wmData.wmIndex = 32; }, true},
        {"watermark index 33", kWm, 3236, [](P& s) { s.wmData.wmIndex = 33; }, false},
        {"watermark position 10", kWm, 3236, [](P& s) { s.wmData.wmPosition = 10; }, true},
        {"watermark position 11", kWm, 3236, [](P& s) { s.wmData.wmPosition = 11; }, false},
        {"watermark frame 3", kWm, 3236, [](P& s) { s.wmData.wmFrameType = 3; }, false},
        {"watermark modify 2", kWm, 3236, [](P& s) { s.wmData.wmModify = 2; }, false},
        {"watermark style 8", kWm, 3236, [](P& s) { s.wmData.wmStyle1056 = 8; }, false},
        {"watermark size -1", kWm, 3236, [](P& s) { s.wmData.wmFontSize = -1; }, false},
        {"watermark tile -1", kWm, 3236, [](P& s) { s.wmData.wmTile = -1; }, false},
        {"watermark 1124 negative", kWm, 3236, [](P& s) { s.wmData.wm1124 = -1; }, false},
        {"watermark vertical negative", kWm, 3236, [](P& s) { s.wmData.wmVert = -1; }, false},
        {"watermark horizontal negative", kWm, 3236, [](P& s) { s.wmData.wmHori = -1; }, false},
        {"watermark second text unterminated", kWm, 3236,
         [](P& s) { for (WCHAR& c : s.wmData.wmText2) c = u'T'; }, false},
        {"watermark face of 31", kWm, 3236,
         [](P& s) { for (int i = 0; i < 31; ++i) s.wmData.wmTypeFace[i] = u'F'; }, true},
        {"watermark face of 32", kWm, 3236,
         [](P& s) { for (int i = 0; i < 32; ++i) s.wmData.wmTypeFace[i] = u'F'; s.wmData.wmFontSize = 1; }, false},
        {"watermark text unterminated", kWm, 3236,
         [](P& s) { for (WCHAR& c : s.wmData.wmString) c = u'T'; }, false},
        {"text group size 50", 13588, 24, [](P& s) { s.DeviceFontSize = 50; s.DeviceFontFace = 0; }, true},
        {"text group size 240", 13588, 24, [](P& s) { s.DeviceFontSize = 240; s.wText13604 = 8; s.bText13606 = 3; }, true},
        {"text group size 49", 13588, 24, [](P& s) { s.DeviceFontSize = 49; }, false},
        {"text group size 241", 13588, 24, [](P& s) { s.DeviceFontSize = 241; }, false},
        {"text group face 2", 13588, 24, [](P& s) { s.DeviceFontFace = 2; }, false},
        {"text group 13604 is 9", 13588, 24, [](P& s) { s.wText13604 = 9; }, false},
        {"text group 13606 is 4", 13588, 24, [](P& s) { s.bText13606 = 4; }, false},
        {"text group 13608 is 2", 13588, 24, [](P& s) { s.bText13608 = 2; }, false},
        {"text group 13588 is 2", 13588, 24, [](P& s) { s.bText13588 = 2; }, false},
        {"text group 13607 is 2", 13588, 24, [](P& s) { s.bText13607 = 2; }, false},
        {"colour at the limits", 2916, 568,
         [](P& s) {
             // Each value sits at the top of the range that the refusing cases below reject one
             // step beyond. For example, 7 is accepted for bColor2927 where 8 is refused, and 4
             // for bColor2963 where 5 is refused.
             s.bColor2927 = 7; s.bColor2948 = 3; s.bColor2962 = 2; s.bColor2963 = 4;
             // Odd indices take +100 and +3, and even ones −100 and −3. This covers both ends of
             // the adjustment and gamma ranges across all 12 entries.
             for (int i = 0; i < 12; ++i) { s.aColorAdjust[i] = i % 2 ? 100 : -100; s.aColorGamma[i] = i % 2 ? 3 : -3; }
         }, true},
        {"colour resolution byte", 2916, 568, [](P& s) { s.bResolutionIndex = 1; s.bColor2927 = 1; }, false},
        {"colour 2927 is 8", 2916, 568, [](P& s) { s.bColor2927 = 8; }, false},
        {"colour adjust 101", 2916, 568, [](P& s) { s.aColorAdjust[11] = 101; }, false},
        {"colour adjust -101", 2916, 568, [](P& s) { s.aColorAdjust[0] = -101; }, false},
        {"colour gamma 4", 2916, 568, [](P& s) { s.aColorGamma[5] = 4; }, false},
        {"colour 2963 is 5", 2916, 568, [](P& s) { s.bColor2963 = 5; }, false},
        {"colour text unterminated", 2916, 568, [](P& s) { std::memset(s.szColorText2, 'a', 256); }, false},
        {"colour 2944 negative", 2916, 568, [](P& s) { s.lColor2944 = -1; }, false},
        {"colour 2920 negative", 2916, 568, [](P& s) { s.lColor2920 = -1; }, false},
        {"colour 2948 is 4", 2916, 568, [](P& s) { s.bColor2948 = 4; }, false},
        {"colour 2962 is 3", 2916, 568, [](P& s) { s.bColor2962 = 3; }, false},
        {"colour gamma -4", 2916, 568, [](P& s) { s.aColorGamma[0] = -4; }, false},
        {"colour first text unterminated", 2916, 568, [](P& s) { std::memset(s.szColorText1, 'a', 256); }, false},
        {"header entry kind 5", 6720, 1096, [](P& s) { s.aHeader[5] = {7, 5, {}}; }, true},
        {"header entry kind 6", 6720, 1096, [](P& s) { s.aHeader[5] = {7, 6, {}}; }, false},
        {"header entry negative", 6720, 1096, [](P& s) { s.aHeader[0].value = -1; }, false},
        {"header face unterminated", 6720, 1096, [](P& s) { for (int i = 0; i < 256; ++i) s.szHeaderFace[i] = u'A'; }, false},
        {"address count 16", 9148, 4408, [](P& s) { s.dwAddressCount = 16; }, true},
        {"address count 17", 9148, 4408, [](P& s) { s.dwAddressCount = 17; }, false},
        {"address text unterminated", 9148, 4408, [](P& s) { std::memset(s.szAddress, '1', 25); }, false},
        {"address entry unterminated", 9148, 4408,
         [](P& s) { s.dwAddressCount = 1; std::memset(s.aAddress[0].name, 'n', 25); }, false},
        {"address entry text unterminated", 9148, 4408,
         [](P& s) {
             // The count of 2 makes entry 1 part of the checked entries; see the "beyond the
             // count" case, where an entry past the count is not checked.
             s.dwAddressCount = 2;
             // The bytes from offset 80 of entry 1 onward are filled with 256 non-zero bytes,
             // leaving no terminator in the text, and the group is refused.
             std::memset(reinterpret_cast<BYTE*>(&s.aAddress[1]) + 80, 't', 256);
         }, false},
        {"address entry text ending in the next entry", 9148, 4408,
         [](P& s) {
             // This is the same setup as the previous case.
             s.dwAddressCount = 2;
             // It writes one byte fewer than the refused case. Per the case name, the text's end
             // is then found in the following entry, and the group is accepted.
             std::memset(reinterpret_cast<BYTE*>(&s.aAddress[1]) + 80, 't', 255);
         }, true},
        {"address entry beyond the count", 9148, 4408,
         [](P& s) { s.dwAddressCount = 1; std::memset(s.aAddress[1].name, 'n', 25); }, true},
        {"address negative", 9148, 4408, [](P& s) { s.aAddress9148[2] = -1; }, false},
        {"custom paper", 560, 1296,
         [](P& s) { s.wCustomPaper = 1; s.aCustom[19] = {32767, 32767, {}}; }, true},
        {"custom flag 2", 560, 1296, [](P& s) { s.wCustomPaper = 2; }, false},
        {"custom original code 0", 560, 1296, [](P& s) { s.lOrigPaperCode = 0; }, false},
        {"custom original length negative", 560, 1296, [](P& s) { s.lOrigPaperLength = -1; }, false},
        {"custom width negative", 560, 1296, [](P& s) { s.aCustom[3].width = -1; }, false},
        {"custom length over 16 bits", 560, 1296, [](P& s) { s.aCustom[0] = {3000, 32768, {}}; }, false},
        {"options 1884 all 1", 1884, 6,
         [](P& s) { s.bOption1884 = 1; s.wOption1886 = 1; s.bA5LongEdge = 1; s.bA5LongEdge2 = 1; }, true},
        {"options 1886 is 2", 1884, 6, [](P& s) { s.wOption1886 = 2; }, false},
        {"options 1888 is 2", 1884, 6, [](P& s) { s.bA5LongEdge = 2; }, false},
        {"options 1884 is 2", 1884, 6, [](P& s) { s.bOption1884 = 2; }, false},
        {"options 1889 is 2", 1884, 6, [](P& s) { s.bA5LongEdge2 = 2; }, false},
        {"shift at the limits", 116, 424,
         [](P& s) {
             // 1181 is the largest accepted value for the shift words and margins here, and −1181
             // the lowest accepted position. Each 1182 or −1182 case below is refused.
             s.wShiftSide = 8; s.wAlignment = 4; s.wShiftFront = 1181; s.wMargin138[3] = 1181;
             // The last margin entry is set at the limit to show that the check reaches the end of
             // the array.
             s.lPositionX = -1181; s.lPositionY = 1181; s.aMargins[48] = {1181, 0, 1181, 1181};
         }, true},
        {"shift side 9", 116, 424, [](P& s) { s.wShiftSide = 9; }, false},
        {"shift side -1", 116, 424, [](P& s) { s.wShiftSide = -1; }, false},
        {"alignment 5", 116, 424, [](P& s) { s.wAlignment = 5; }, false},
        {"shift 1182", 116, 424, [](P& s) { s.wShiftBack = 1182; }, false},
        {"front shift 1182", 116, 424, [](P& s) { s.wShiftFront = 1182; }, false},
        {"word 138 is 1182", 116, 424, [](P& s) { s.wMargin138[0] = 1182; }, false},
        {"position y 1182", 116, 424, [](P& s) { s.lPositionY = 1182; }, false},
        {"position -1182", 116, 424, [](P& s) { s.lPositionX = -1182; }, false},
        {"margin 1182", 116, 424, [](P& s) { s.aMargins[48].bottom = 1182; }, false},
        {"margin -1", 116, 424, [](P& s) { s.aMargins[0].left = -1; }, false},
        {"overlay record", 1890, 1026, [](P& s) { s.bOverlay = 2; wcscpy_s16(s.OverlayFile, 256, u"form1"); }, true},
        {"overlay 3", 1890, 1026, [](P& s) { s.bOverlay = 3; }, false},
        {"overlay name unterminated", 1890, 1026,
         [](P& s) { s.bOverlay = 1; for (WCHAR& c : s.OverlayFile) c = u'o'; }, false},
        {"settings name", 20, 80, [](P& s) { wcscpy_s16(s.szSettingsName, 40, u"Mine"); }, true},
        {"settings name unterminated", 20, 80, [](P& s) { for (WCHAR& c : s.szSettingsName) c = u'n'; }, false},
    };
}

// The base is built once and only read, as the reference for what a refused group must look like.
TEST_F(RenderDevmodeTest, PrivateGroupsAcceptedOrRefusedWhole) {
    auto base = Defaults();
    for (const GroupCase& c : GroupCases()) {
        SCOPED_TRACE(c.name);
        auto target = Defaults();
        auto source = Defaults();
        c.change(source->dmPrivate);
        // If a case altered no byte in its range, source and defaults would match there and the
        // accepted/refused check could not tell the outcomes apart. So such a case stops the test.
        ASSERT_NE(std::memcmp(Priv(*source) + c.offset, Priv(*base) + c.offset, c.size), 0) << "case changes nothing";
        Devmod2_MergeDevMode(target.get(), source.get());
        // Groups are all or nothing. For instance, "poster print 2" also sets bRotate180 = 1, a
        // value "poster print 1" shows is acceptable, yet the whole 3-byte range must stay as in
        // the defaults.
        const BYTE* expected = c.accepted ? Priv(*source) : Priv(*base);
        EXPECT_EQ(std::memcmp(Priv(*target) + c.offset, expected + c.offset, c.size), 0);
    }
}

// These fields take the source's values with no range checks shown. For example,
// bFirstPageWatermark = 7 and dwJobId = 1234 arrive unchanged.
TEST_F(RenderDevmodeTest, FieldsCopiedAsTheyAre) {
    auto target = Defaults();
    auto source = Defaults();
    RENDERPRIVDEVMODE& s = source->dmPrivate;
    s.bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
    s.bFirstPageWatermark = 7;
    s.dwJobId = 1234;
    s.bReversePages = 1;
    s.wTonerDensity = 2;
    s.b1200Dpi = 1;
    Devmod2_MergeDevMode(target.get(), source.get());
    const RENDERPRIVDEVMODE& t = target->dmPrivate;
    EXPECT_EQ(t.bDocumentStyle, RDM_STYLE_TWO_PASS_LONG_EDGE);
    EXPECT_EQ(t.bFirstPageWatermark, 7);
    EXPECT_EQ(t.dwJobId, 1234u);
    EXPECT_EQ(t.bReversePages, 1);
    EXPECT_EQ(t.wTonerDensity, 2);
    EXPECT_EQ(t.b1200Dpi, 1);
}

// The source sets every debug field to something else, including dump paths and scale values.
TEST_F(RenderDevmodeTest, DebugGroupIsAlwaysReset) {
    auto target = Defaults();
    auto source = Defaults();
    RENDERPRIVDEVMODE& s = source->dmPrivate;
    s.dwDebugFlags = 0x980;
    wcscpy_s16(s.szDumpPath, 256, u"c:\\windows\\system32\\x.dll");
    wcscpy_s16(s.szTextDumpPath, 256, u"\\\\server\\share\\t.txt");
    s.dwRenderOptions = 0;
    s.dwImageScalePercentX = 5;
    s.dwImageRatioLimit = 50;
    s.wDebugFirst = 3;
    s.wDebugLast = 9;
    s.wDebug13628 = 1;
    s.bPcl13564 = 1;
    s.wPcl13566 = 1;
    // The target's own dwRenderOptions of 0x3 shows up in the result: the expected 0x8F is the
    // default 0x8C with bits 0x3 also set.
    target->dmPrivate.dwRenderOptions = 0x3;
    Devmod2_MergeDevMode(target.get(), source.get());
    ExpectDebugGroupDefaults(target->dmPrivate, 0x8F);
}

// Asking for 1200 through either dmPrintQuality or dmYResolution sets bResolutionIndex and
// bDevice1200 to 1 and both public resolutions to 1200. Paper 240 stays at 600 in every field.
TEST_F(RenderDevmodeTest, Resolution1200) {
    SetCountry(1);
    const struct {
        const char* name;
        SHORT quality, yres, paper;
        int index;
    } cases[] = {
        {"quality 1200", 1200, 600, 1, 1},
        {"y resolution 1200", 600, 1200, 1, 1},
        {"600", 600, 600, 1, 0},
        {"A3 at 1200", 1200, 1200, 8, 1},
        {"long paper stays at 600", 1200, 1200, 240, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Defaults();
        auto source = Defaults();
        source->dmPublic.dmPrintQuality = c.quality;
        source->dmPublic.dmYResolution = c.yres;
        source->dmPublic.dmPaperSize = c.paper;
        Devmod2_MergeDevMode(target.get(), source.get());
        EXPECT_EQ(target->dmPrivate.bResolutionIndex, c.index);
        EXPECT_EQ(target->dmPrivate.bDevice1200, c.index);
        EXPECT_EQ(target->dmPublic.dmPrintQuality, c.index ? 1200 : 600);
        EXPECT_EQ(target->dmPublic.dmYResolution, c.index ? 1200 : 600);
        // For each chosen resolution, the paper geometry's height must stay below 32767. That is
        // the limit the long-paper and custom-paper cases are kept under.
        PAPERGEOMETRY g = {};
        XModel_GetPaperGeometry(&g, target.get(), target->dmPublic.dmPaperSize, 0);
        EXPECT_LT(g.height, 32767);
    }
    // A custom page too large for 1200 dpi stays at 600 as well.
    auto target = Defaults();
    auto source = Defaults();
    // Custom paper 290 asks for 1200 dpi. A custom entry 20000 long leaves the index at 0, while
    // 16000 is accepted at 1200.
    source->dmPublic.dmPaperSize = 290;
    source->dmPublic.dmPrintQuality = 1200;
    source->dmPrivate.aCustom[2] = {4000, 20000, {}};
    Devmod2_MergeDevMode(target.get(), source.get());
    EXPECT_EQ(target->dmPrivate.bResolutionIndex, 0);
    // The second merge reuses the already merged target. Only the custom size changes, and it now
    // fits.
    source->dmPrivate.aCustom[2] = {4000, 16000, {}};
    Devmod2_MergeDevMode(target.get(), source.get());
    EXPECT_EQ(target->dmPrivate.bResolutionIndex, 1);
}

// --- paper and media matrix ------------------------------------------------------------

TEST(RenderDevmodeMedia, MatrixOfTheFirst22PrintablePapers) {
    // Row groups of the printable table and the media types each accepts, as the table writes them.
    const struct {
        std::vector<int> papers;
        // Letter i (at position 2·i) is 'o' if media type i is kept for these papers. 'x' means
        // the paper's default media replaces it.
        const char* accepts;  // media types 0 to 11, one letter each, separated by spaces
    } groups[] = {
        {{9, 13, 11}, "o o o o o x o o o o o o"},
        {{28, 37, 20, 27}, "x o x o x x x x x x o x"},
        {{1, 5, 14, 7, 245}, "o o o o o x o o o o o o"},
        {{250, 246}, "x o x x x o x x x x o x"},
        {{252, 243, 241, 242, 34, 70, 276, 277}, "x o x o x x x x x x o x"},
    };
    int rows = 0;
    for (const auto& g : groups) {
        for (int paper : g.papers) {
            // The papers are listed in table order, so each must report the next row index, 0
            // through 21.
            EXPECT_EQ(XModel_PrintableRow(paper), rows++);
            for (WORD media = 0; media < 12; ++media) {
                // For paper 28 in the second group, media 0 is 'x' and becomes its default 3,
                // while media 1 is 'o' and stays 1.
                WORD expected = g.accepts[2 * media] == 'o' ? media : Devmod2_DefaultMediaType(paper);
                EXPECT_EQ(Devmod2_MediaTypeForPaper(paper, media), expected) << paper << " media " << media;
            }
        }
    }
    // 3 + 4 + 5 + 2 + 8 = 22, so every row of the matrix is covered exactly once.
    EXPECT_EQ(rows, 22);
}

TEST(RenderDevmodeMedia, DefaultsAndPapersOutsideTheMatrix) {
    // Each list gives papers that share a default media type: 3, 5 and 0. The tests below reuse
    // these defaults.
    for (int code : {27, 28, 20, 37, 31, 144, 145, 146, 147, 148, 149, 150}) EXPECT_EQ(Devmod2_DefaultMediaType(code), 3);
    for (int code : {43, 82}) EXPECT_EQ(Devmod2_DefaultMediaType(code), 5);
    for (int code : {1, 9, 240, 278}) EXPECT_EQ(Devmod2_DefaultMediaType(code), 0);
    // Paper 0 (no fit-to-paper), custom paper 290 and paper 100, which is in no table, all return
    // the requested media unchanged.
    EXPECT_EQ(Devmod2_MediaTypeForPaper(0, 7), 7);      // no fit-to-paper
    EXPECT_EQ(Devmod2_MediaTypeForPaper(290, 6), 6);    // custom target
    EXPECT_EQ(Devmod2_MediaTypeForPaper(100, 6), 6);    // in no table: nothing to refuse against
    // Paper 43 lies outside the 22 rows, so any requested media is replaced by its own default, 5.
    // Likewise 144 gives 3 and 240 gives 0.
    EXPECT_EQ(Devmod2_MediaTypeForPaper(43, 1), 5);     // past the matrix: the paper's own
    EXPECT_EQ(Devmod2_MediaTypeForPaper(144, 0), 3);
    EXPECT_EQ(Devmod2_MediaTypeForPaper(240, 4), 0);
    // For the envelope, media 3 is its default and also accepted, while plain paper (0) is refused
    // and becomes 3.
    EXPECT_EQ(Devmod2_MediaTypeForPaper(28, 3), 3);
    EXPECT_EQ(Devmod2_MediaTypeForPaper(28, 0), 3);     // envelope refuses plain paper
}

// FtoPaper supplies the paper that the media is checked against. A4 refuses 5 and falls back to 0,
// and the envelope turns 2 into 3. A media value of 12 or more stops the merge, so the target
// keeps its default 0.
TEST_F(RenderDevmodeTest, MediaTypeThroughTheMerge) {
    const struct {
        const char* name;
        SHORT fit;
        WORD media;
        WORD expected;
    } cases[] = {
        {"no fit", 0, 11, 11},     {"A4 refuses 5", 9, 5, 0}, {"A4 accepts 6", 9, 6, 6},
        {"envelope 3", 28, 3, 3},  {"envelope 1", 28, 1, 1}, {"envelope 2", 28, 2, 3},
        {"above 11 ends the merge", 0, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Defaults();
        auto source = Defaults();
        source->dmPrivate.FtoPaper = c.fit;
        source->dmPrivate.wMediaType = c.media;
        Devmod2_MergeDevMode(target.get(), source.get());
        EXPECT_EQ(target->dmPrivate.wMediaType, c.expected);
    }
}

// --- helpers --------------------------------------------------------------------------------

TEST(RenderDevmodeHelpers, WideToAnsi) {
    char out[16];
    // Pre-filling with 'x' makes each EXPECT_STREQ prove that the function wrote a terminator.
    std::memset(out, 'x', sizeof out);
    // The count is the buffer size including the terminator. A size of 4 gives "abc" and returns
    // 3.
    EXPECT_EQ(Devmod2_WideToAnsi(out, u"abcdef", 4), 3);
    EXPECT_STREQ(out, "abc");
    // Sizes of 0 and −1 both convert the whole string. The accented letter becomes byte 0xE9, the
    // character with no single-byte form becomes '?', and 6 is returned.
    EXPECT_EQ(Devmod2_WideToAnsi(out, u"abcdef", 0), 6);
    EXPECT_STREQ(out, "abcdef");
    EXPECT_EQ(Devmod2_WideToAnsi(out, u"caf\u00e9 \u4e2d", -1), 6);
    EXPECT_STREQ(out, "caf\xe9 ?");
    EXPECT_EQ(Devmod2_WideToAnsi(out, u"", 5), 0);
    EXPECT_STREQ(out, "");
    // A size of 1 holds only the terminator, so the result is empty and 0 is returned. A null
    // source also gives 0.
    EXPECT_EQ(Devmod2_WideToAnsi(out, u"abc", 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Devmod2_WideToAnsi(out, nullptr, 5), 0);
}

TEST(RenderDevmodeHelpers, BlockChain) {
    DEVMOD2BLOCK* chain = nullptr;
    // Each call pushes a new block onto the head of the chain. The returned pointer is the payload
    // just past the block header, so chain + 1 is the newest payload, c.
    BYTE* a = static_cast<BYTE*>(Devmod2_AllocChainedBlock(&chain, 10));
    // A zero-byte request still yields a non-null payload that is linked into the chain.
    BYTE* b = static_cast<BYTE*>(Devmod2_AllocChainedBlock(&chain, 0));
    BYTE* c = static_cast<BYTE*>(Devmod2_AllocChainedBlock(&chain, 300));
    ASSERT_TRUE(a && b && c);
    std::memset(a, 1, 10);
    std::memset(c, 3, 300);
    EXPECT_EQ(reinterpret_cast<BYTE*>(chain + 1), c);
    EXPECT_EQ(reinterpret_cast<BYTE*>(chain->next + 1), b);
    // A request for the largest size_t returns null instead of a block, and a null chain pointer
    // is refused too.
    EXPECT_EQ(Devmod2_AllocChainedBlock(&chain, static_cast<size_t>(-1)), nullptr);
    EXPECT_EQ(Devmod2_AllocChainedBlock(nullptr, 4), nullptr);
    // Freeing walks the chain and sets the head to null. A second free of the emptied chain, and a
    // free given null, are expected to return normally.
    Devmod2_FreeBlockChain(&chain);
    EXPECT_EQ(chain, nullptr);
    Devmod2_FreeBlockChain(&chain);
    Devmod2_FreeBlockChain(nullptr);
}

// --- the settings dump's table ---------------------------------------------------------------

TEST(RenderDevmodeDump, TableRowsMatchTheLayout) {
    // Heading rows are only counted. Every other row must have a label of the form "name:"
    // followed only by tabs, and a valid offset.
    int headings = 0;
    for (int i = 0; i < RDM_DUMP_PUBLIC_ROWS + RDM_DUMP_PRIVATE_ROWS; ++i) {
        const RDMDUMPITEM& row = g_RdmDumpTable[i];
        std::u16string label(row.label);
        // Types above 8 stop the test for that row, since the later checks rely on a known type.
        ASSERT_LE(row.type, 8u) << i;
        if (row.type == RDM_DUMP_HEADING) {
            ++headings;
            continue;
        }
        // "name:" then tabs up to column 32.
        size_t colon = label.find(u':');
        ASSERT_NE(colon, std::u16string::npos) << i;
        size_t column = colon + 1;
        // Tabs advance to the next multiple of 8. For "dmCopies:\t\t\t" the colon is at index 8,
        // so the column starts at 9 and then goes 16, 24, 32.
        for (size_t k = colon + 1; k < label.size(); ++k) {
            ASSERT_EQ(label[k], u'\t') << i;
            column = (column / 8 + 1) * 8;
        }
        EXPECT_EQ(column, 32u) << winsim::Narrow(label);
        // Public rows must fall inside the 220-byte public part, matching the defaults' dmSize.
        // Private rows must fall inside RDM_PRIVATE_SIZE.
        size_t limit = i < RDM_DUMP_PUBLIC_ROWS ? 220 : RDM_PRIVATE_SIZE;
        EXPECT_LT(row.offset, limit) << i;
    }
    // The table has 9 headings in all. Row 0 opens the public section, and row 20 opens the
    // private one.
    EXPECT_EQ(headings, 9);
    EXPECT_EQ(std::u16string(g_RdmDumpTable[0].label), u"\r\nBegin of dmPublic:");
    EXPECT_EQ(std::u16string(g_RdmDumpTable[20].label), u"\r\nBegin of dmPrivate:");
    EXPECT_EQ(std::u16string(g_RdmDumpTable[12].label), u"dmCopies:\t\t\t");

    // Returns the offset of the first row whose label starts with the prefix; rfind at position 0
    // is a prefix test. A missing label records a failure and returns 0.
    auto offsetOf = [](const char16_t* prefix) -> DWORD {
        for (const RDMDUMPITEM& row : g_RdmDumpTable)
            if (std::u16string(row.label).rfind(prefix, 0) == 0) return row.offset;
        ADD_FAILURE() << winsim::Narrow(prefix);
        return 0;
    };
    // Public rows hold DEVMODEW offsets, and private rows hold offsets within the private part.
    // Watermark rows add the member's offset inside WMARKDATA to the watermark base.
    EXPECT_EQ(offsetOf(u"dmCopies:"), offsetof(DEVMODEW, dmCopies));
    EXPECT_EQ(offsetOf(u"dmCollate:"), offsetof(DEVMODEW, dmCollate));
    EXPECT_EQ(offsetOf(u"bNupPageOrder:"), RDM_PRIV_OFFSET(bNupPageOrder));
    EXPECT_EQ(offsetOf(u"byFullPage:"), RDM_PRIV_OFFSET(byFullPage));
    EXPECT_EQ(offsetOf(u"OverlayFile:"), RDM_PRIV_OFFSET(OverlayFile));
    EXPECT_EQ(offsetOf(u"wMediaType:"), RDM_PRIV_OFFSET(wMediaType));
    const DWORD wm = RDM_WMARKDATA_OFFSET;
    EXPECT_EQ(offsetOf(u"wmString:"), wm + offsetof(WMARKDATA, wmString));
    EXPECT_EQ(offsetOf(u"wmModify:"), wm + offsetof(WMARKDATA, wmModify));
    EXPECT_EQ(offsetOf(u"wmColorRef:"), wm + offsetof(WMARKDATA, wmColorRef));
    EXPECT_EQ(offsetOf(u"wmTypeFace:"), wm + offsetof(WMARKDATA, wmTypeFace));
    EXPECT_EQ(offsetOf(u"wmFontSize:"), wm + offsetof(WMARKDATA, wmFontSize));
    EXPECT_EQ(offsetOf(u"wmVert:"), wm + offsetof(WMARKDATA, wmVert));
    EXPECT_EQ(offsetOf(u"wmHori:"), wm + offsetof(WMARKDATA, wmHori));
    EXPECT_EQ(offsetOf(u"wmItalic:"), wm + offsetof(WMARKDATA, wmItalic));
    EXPECT_EQ(offsetOf(u"wmBold:"), wm + offsetof(WMARKDATA, wmBold));
    EXPECT_EQ(offsetOf(u"wmAngle:"), wm + offsetof(WMARKDATA, wmAngle));
}

}  // namespace
