// DrvConvertDevMode and DevQueryPrintEx, resolved by name from the built
// plug-in the way the spooler calls them.
#include <cstring>
#include <vector>

#include "devmode_fixture.h"
#include "tools/driver_setup.h"

namespace {

// Country 49 gives the A4 defaults that later checks rely on. The country is set before
// PluginTest::SetUp, and both exports are looked up by name after it.
class ExportsTest : public PluginTest {
protected:
    void SetUp() override {
        settings_.countryCode = 49;
        PluginTest::SetUp();
        convert_ = Export<PFN_DrvConvertDevMode>("DrvConvertDevMode");
        query_ = Export<PFN_DevQueryPrintEx>("DevQueryPrintEx");
    }
    // The exports take a non-const LPWSTR, so the queue name is kept in a writable member and
    // Queue() hands out its buffer.
    std::u16string queue_ = kQueue;
    LPWSTR Queue() { return queue_.data(); }
    PFN_DrvConvertDevMode convert_ = nullptr;
    PFN_DevQueryPrintEx query_ = nullptr;
};

// A count of 4000 is refused with ERROR_INSUFFICIENT_BUFFER, the needed 5080 is written back, and
// the 0xEE buffer stays untouched. A null output with a big enough count is refused the same way.
TEST_F(ExportsTest, DriverDefaultNeedsTheWholeUiDevmode) {
    std::vector<BYTE> out(5080, 0xEE);
    LONG count = 4000;
    SetLastError(0);
    EXPECT_FALSE(convert_(Queue(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 5080);
    EXPECT_EQ(out, std::vector<BYTE>(5080, 0xEE));

    count = 5080;
    EXPECT_FALSE(convert_(Queue(), nullptr, nullptr, &count, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // count still holds 5080 from the line above, so this call succeeds.
    ASSERT_TRUE(convert_(Queue(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(count, 5080);
    const UIDEVMODE* dm = reinterpret_cast<const UIDEVMODE*>(out.data());
    // The private part starts right after the 220-byte public part, and 220 + 4860 extra bytes
    // gives the 5080 total.
    EXPECT_EQ(std::memcmp(out.data() + 220, "PRIV", 4), 0);
    EXPECT_EQ(std::u16string(dm->dmPublic.dmDeviceName), std::u16string(winsim::kDriverName).substr(0, 31));
    EXPECT_EQ(dm->dmPublic.dmPaperSize, 9);  // A4 locale
    EXPECT_EQ(dm->dmPublic.dmSize, 220);
    EXPECT_EQ(dm->dmPublic.dmDriverExtra, 4860);
    // The private part produced by the export must already pass validation without any byte
    // changing.
    UIPRIVDEVMODE validated = dm->dmPrivate;
    Devmode_ValidatePrivate(&validated);
    EXPECT_EQ(std::memcmp(&validated, &dm->dmPrivate, sizeof validated), 0);
    // The export must close every spooler handle it opened.
    EXPECT_EQ(winsim::Spooler_OpenHandleCount(), 0u);

    std::u16string unknown = u"No such printer";
    EXPECT_FALSE(convert_(unknown.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &count,
                          CDM_DRIVER_DEFAULT));
}

// The output carries the default public header, so its size fields describe the full UI record.
// All 5080 bytes of the input, including the changed copies and MultipleUp, must arrive unchanged.
TEST_F(ExportsTest, ConvertIntoTheCallersShape) {
    UIDEVMODE in = DefaultDevmode(u"App");
    in.dmPublic.dmCopies = 7;
    in.dmPrivate.MultipleUp = 2;

    std::vector<BYTE> out(5080, 0);
    reinterpret_cast<UIDEVMODE*>(out.data())->dmPublic = DefaultDevmode().dmPublic;
    LONG count = 5080;
    ASSERT_TRUE(convert_(Queue(), &in.dmPublic, reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_CONVERT));
    EXPECT_EQ(count, 5080);
    EXPECT_EQ(std::memcmp(out.data(), &in, 5080), 0);

    // The caller's DEVMODE claims more than its buffer: refused, untouched.
    std::vector<BYTE> small(1000, 0);
    DEVMODEW* s = reinterpret_cast<DEVMODEW*>(small.data());
    *s = DefaultDevmode().dmPublic;
    // The header claims the full default size but count says 1000, so the call is refused and the
    // buffer keeps its bytes.
    const std::vector<BYTE> before = small;
    count = 1000;
    SetLastError(0);
    EXPECT_FALSE(convert_(Queue(), &in.dmPublic, s, &count, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(small, before);

    // An empty output takes the input's shape, which must fit the count.
    std::fill(small.begin(), small.end(), 0);
    // An output with only a spec version takes the input's 5080-byte shape, which is more than
    // count's 1000, so the call is refused.
    s->dmSpecVersion = 0x401;
    const std::vector<BYTE> empty = small;
    SetLastError(0);
    EXPECT_FALSE(convert_(Queue(), &in.dmPublic, s, &count, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(small, empty);

    // Too small to hold a DEVMODE header, no output, no input, no count.
    count = 40;
    // 40 bytes cannot hold a DEVMODE header. The calls after it are refused for a null output, a
    // null input and a null count, each with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(convert_(Queue(), &in.dmPublic, s, &count, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    count = 5080;
    EXPECT_FALSE(convert_(Queue(), &in.dmPublic, nullptr, &count, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(convert_(Queue(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(convert_(Queue(), &in.dmPublic, reinterpret_cast<DEVMODEW*>(out.data()), nullptr, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// The old-spooler form needs 304 bytes, a 192-byte header plus 112 driver bytes. With 303 the call
// is refused, the count becomes 304 and the buffer is not touched. On success the header carries
// the older version numbers, and the 112 driver bytes are zero.
TEST_F(ExportsTest, ConvertForTheOldSpooler) {
    const UIDEVMODE in = DefaultDevmode(u"App");
    std::vector<BYTE> out(304, 0xEE);
    LONG count = 303;
    EXPECT_FALSE(convert_(Queue(), const_cast<DEVMODEW*>(&in.dmPublic), reinterpret_cast<DEVMODEW*>(out.data()),
                          &count, CDM_CONVERT351));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(count, 304);
    EXPECT_EQ(out, std::vector<BYTE>(304, 0xEE));

    ASSERT_TRUE(convert_(Queue(), const_cast<DEVMODEW*>(&in.dmPublic), reinterpret_cast<DEVMODEW*>(out.data()),
                         &count, CDM_CONVERT351));
    EXPECT_EQ(count, 304);
    const DEVMODEW* o = reinterpret_cast<const DEVMODEW*>(out.data());
    EXPECT_EQ(o->dmSpecVersion, 0x320);
    EXPECT_EQ(o->dmDriverVersion, 0x350);
    EXPECT_EQ(o->dmSize, 192);
    EXPECT_EQ(o->dmDriverExtra, 112);
    EXPECT_EQ(std::u16string(o->dmDeviceName), u"App");
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 192, out.end()), std::vector<BYTE>(112, 0));

    count = 304;
    // A null input is refused in this mode as well.
    EXPECT_FALSE(convert_(Queue(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_CONVERT351));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // An unknown mode fails without an error code.
    SetLastError(1234);
    // Mode 8 is not one of the modes these tests use, and it fails while leaving the last error at
    // 1234.
    EXPECT_FALSE(convert_(Queue(), const_cast<DEVMODEW*>(&in.dmPublic), reinterpret_cast<DEVMODEW*>(out.data()),
                          &count, 8));
    EXPECT_EQ(GetLastError(), 1234u);
}

// A null info or level 0 is refused, and level 1 without a DEVMODE is accepted. A valid job is
// accepted and leaves the message buffer untouched.
TEST_F(ExportsTest, QueryPrintAcceptsAndRefuses) {
    EXPECT_FALSE(query_(nullptr));
    DEVQUERYPRINT_INFO info{};
    info.cbSize = sizeof info;
    info.Level = 0;
    EXPECT_FALSE(query_(&info));
    info.Level = 1;
    EXPECT_TRUE(query_(&info));  // no DEVMODE

    UIDEVMODE job = DefaultDevmode(u"Job");
    info.pDevMode = &job.dmPublic;
    WCHAR message[64];
    std::fill(std::begin(message), std::end(message), u'?');
    info.pszErrorStr = message;
    info.cchErrorStr = 64;
    EXPECT_TRUE(query_(&info));
    EXPECT_EQ(message[0], u'?');

    // A DEVMODE that can't be merged: refused, with the reason (no language
    // library is loaded in this process, so the reason is empty).
    job.dmPublic.dmSize = 212;
    EXPECT_FALSE(query_(&info));
    EXPECT_EQ(message[0], 0);
    EXPECT_EQ(info.cchNeeded, 1u);
    job.dmPublic.dmSize = 220;
    job.dmPublic.dmDeviceName[0] = 0;
    info.cchNeeded = 0;
    EXPECT_FALSE(query_(&info));
    EXPECT_EQ(info.cchNeeded, 1u);
}

// The reason text comes from the process's language library (through the
// seam in the unit under test).
class QueryMessageTest : public MachineTest {};

// The reason comes from globalTexts, not chosenTexts, which holds "wrong library" to show it is
// not used. dmFields = 0 makes the job refused. The 46-character reason needs 47 cells whether it
// fits, is cut to 9 characters in 10 cells with message[10] untouched, or there is no buffer at
// all.
TEST_F(QueryMessageTest, ReasonIsCutToTheBufferAndCountsWhatItNeeds) {
    SeamProviders seams;
    const std::u16string reason = u"The document settings do not fit this printer.";
    seams.globalTexts[207] = reason;
    seams.chosenTexts[207] = u"wrong library";
    UIDEVMODE job = DefaultDevmode(u"Job");
    job.dmPublic.dmFields = 0;
    WCHAR message[64];
    DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, &job.dmPublic, message, 64, 0};
    EXPECT_FALSE(DevQueryPrintEx(&info));
    EXPECT_EQ(std::u16string(message), reason);
    EXPECT_EQ(info.cchNeeded, reason.size() + 1);

    std::fill(std::begin(message), std::end(message), u'?');
    info.cchErrorStr = 10;
    EXPECT_FALSE(DevQueryPrintEx(&info));
    EXPECT_EQ(std::u16string(message), reason.substr(0, 9));
    EXPECT_EQ(message[10], u'?');
    EXPECT_EQ(info.cchNeeded, reason.size() + 1);

    info.pszErrorStr = nullptr;
    info.cchErrorStr = 0;
    info.cchNeeded = 0;
    EXPECT_FALSE(DevQueryPrintEx(&info));
    EXPECT_EQ(info.cchNeeded, reason.size() + 1);
}

}  // namespace
