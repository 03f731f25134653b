// Connected USB printers of the configured models on scripted device trees.
#include "Install/discovery/UsbDetect.h"
#include "setup_fixture.h"

using namespace winsim;

namespace {

class UsbDetectTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        LoadDoc(R"(<SERTUP_INFO><USB>
<USB_Info ID="QM-L740P">USB\VID_3A1F&amp;PID_0740</USB_Info>
<USB_Info ID="QM-L740U">USB\VID_3A1F&amp;PID_0741</USB_Info>
<USB_Info ID="QM-L740U Rev2">usb\vid_3a1f&amp;pid_0741&amp;</USB_Info>
</USB></SERTUP_INFO>)");
    }
    void TearDown() override {
        UsbPrinter_DetachAll();
        SetupDi_ClearFailures();
        SetupTest::TearDown();
    }
    struct Row {
        std::u16string model, port;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Find() {
        std::vector<UsbPrinterRecord> records;
        FindUsbPrinterPorts(records);
        EXPECT_EQ(SetupDi_OpenListCount(), 0u);  // every device set destroyed
        std::vector<Row> rows;
        for (const UsbPrinterRecord& r : records) {
            rows.push_back({r.szModel, r.szPort});
            EXPECT_EQ(r.szUnused[0], 0);
        }
        return rows;
    }
    static std::u16string ParamsKey(const std::u16string& devicePath) {
        return DeviceInterface_Key(GUID_DEVINTERFACE_USBPRINT, devicePath) + u"\\#\\Device Parameters";
    }
};

TEST_F(UsbDetectTest, PrintersOfConfiguredModelsInEnumerationOrder) {
    EXPECT_TRUE(Find().empty());
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"A1", 1));
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_9999&PID_0001", u"A2", 3));  // another maker's printer
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0741", u"A3", 2));
    // The later of two matching entries names the model; letter case is ignored.
    const std::vector<Row> expected = {{u"QM-L740P", u"USB001"}, {u"QM-L740U", u"USB002"}};
    EXPECT_EQ(Find(), expected);

    UsbPrinterDevice* third = UsbPrinter_Plug(u"USB\\vid_3a1f&pid_0741&MI_00", u"B1", 4);
    ASSERT_TRUE(third);
    EXPECT_EQ(Find().back(), (Row{u"QM-L740U Rev2", u"USB004"}));
    // An unplugged printer is no longer listed.
    ASSERT_TRUE(UsbPrinter_Unplug(third));
    EXPECT_EQ(Find(), expected);
}

TEST_F(UsbDetectTest, OnlyTheFirstSixDevicesAreExamined) {
    // Foreign devices sort first (VID_1111 before VID_3A1F).
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_1111&PID_0001", u"F" + Widen(std::to_string(i)), 10 + i));
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"S6", 6));
    EXPECT_EQ(Find(), (std::vector<Row>{{u"QM-L740P", u"USB006"}}));
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_1111&PID_0001", u"F5", 20));  // now the sixth
    EXPECT_TRUE(Find().empty());
}

TEST_F(UsbDetectTest, DevicesWithoutAUsablePortAreLeftOut) {
    UsbPrinterDevice* noPort = UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"N1", 1);
    ASSERT_TRUE(noPort);
    {
        HKEY h;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ParamsKey(noPort->devicePath).c_str(), 0, KEY_ALL_ACCESS, &h),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(h, u"Port Number"), ERROR_SUCCESS);
        RegCloseKey(h);
    }
    // An IEEE 1284.4 (DOT4) interface of a matching device.
    const std::u16string dot4Path = u"\\\\?\\dot4#vid_3a1f&pid_0740#7&1#" + Guid_ToString(GUID_DEVINTERFACE_USBPRINT);
    ASSERT_TRUE(Device_Add(u"USB\\VID_3A1F&PID_0740\\D4", {u"USB\\VID_3A1F&PID_0740"}, GUID_DEVCLASS_USB, u"USB",
                           u"dot4", true));
    ASSERT_TRUE(DeviceInterface_Add(GUID_DEVINTERFACE_USBPRINT, dot4Path, u"USB\\VID_3A1F&PID_0740\\D4", true));
    {
        HKEY h;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ParamsKey(dot4Path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        const DWORD port = 7;
        RegSetValueExW(h, u"Port Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4);
        RegCloseKey(h);
    }
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"Z9", 9));
    EXPECT_EQ(Find(), (std::vector<Row>{{u"QM-L740P", u"USB009"}}));
}

TEST_F(UsbDetectTest, AFailingInterfaceQueryEndsTheSearchKeepingEarlierRecords) {
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"A1", 1));
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"A2", 2));
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"A3", 3));
    const std::vector<Row> first = {{u"QM-L740P", u"USB001"}};
    struct Case {
        const char* call;
        unsigned skip;  // successful calls before the failure
    } cases[] = {
        {"SetupDiEnumDeviceInterfaces", 1},
        {"SetupDiGetDeviceInterfaceDetailW", 2},  // the second printer's size query
        {"SetupDiGetDeviceInterfaceDetailW", 3},  // the second printer's detail
    };
    for (const Case& c : cases) {
        SetupDi_InjectFailure(c.call, c.skip, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(Find(), first) << c.call << " " << c.skip;
        SetupDi_ClearFailures();
    }
    // No set at all: nothing found, nothing left open.
    SetupDi_InjectFailure("SetupDiGetClassDevsW", 0, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(Find().empty());
    EXPECT_EQ(Find().size(), 3u);
}

TEST_F(UsbDetectTest, EmptyOrWildcardEntriesMatchNoDevice) {
    LoadDoc(R"(<SERTUP_INFO><USB><USB_Info ID="Any"></USB_Info><USB_Info ID="Star">USB\*</USB_Info>
<USB_Info ID="Enumerator">USB\</USB_Info></USB></SERTUP_INFO>)");
    ASSERT_TRUE(UsbPrinter_Plug(u"USB\\VID_3A1F&PID_0740", u"A1", 1));
    EXPECT_TRUE(Find().empty());
}

}  // namespace
