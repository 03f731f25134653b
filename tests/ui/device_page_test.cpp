// The printer-properties pages: the device settings page with a scripted USB
// printer (sleep time, trays, driver version, font substitution) and the
// About page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/setupapi/driverstore.h"
#include "platform/windows/uidriver.h"
#include "pages_fixture.h"
#include "support/text_fit.h"
#include "ui/ui/devicepage.h"
#include "ui/ui/fontsubst.h"
#include "ui/ui/lang.h"
#include "ui/ui/sheet.h"

using namespace winsim;

namespace {

// Dialog item IDs on the device settings page that several tests look up with GetDlgItem: the
// sleep-time list, its caption, the driver version text and the web link.
constexpr int kSleepList = 1393, kSleepCaption = 1447, kVersion = 1448, kLink = 1255;

// Printer properties open the queue for administration.
class DevicePageTest : public PluginPagesTest {
protected:
    // gtest constructs the fixture before calling SetUp, so access_ is already set when the base
    // fixture's SetUp runs.
    DevicePageTest() { access_ = PRINTER_ALL_ACCESS; }
    // The base fixture is set up first. The clock is then made virtual so that Ui_AdvanceClock
    // drives page timers deterministically. A scripted printer is attached on the queue's port.
    // The global font substitution list is freed and marked not saveable, so that no test starts
    // with a table left by an earlier one.
    void SetUp() override {
        PluginPagesTest::SetUp();
        Clock_SetVirtual(true);
        device_ = UsbPrinter_Attach(u"QM0001", 1);  // USB001, the queue's port
        ASSERT_NE(device_, nullptr);
        FontSubst_Free(&g_fontSubstList);
        g_fontSubstListSaveable = false;
    }
    // Undoes SetUp in reverse. Open UI is reset before the scripted printers are detached,
    // recorded shell and help calls are cleared, the real clock returns, and the base fixture is
    // torn down last because it was set up first.
    void TearDown() override {
        Ui_Reset();
        UsbPrinter_DetachAll();
        Shell_ClearRequests();
        Help_Clear();
        Clock_SetVirtual(false);
        FontSubst_Free(&g_fontSubstList);
        PluginPagesTest::TearDown();
    }

    // The header is a member rather than a local because its address is passed as the sheet's
    // LPARAM and must stay valid while the sheet is open. EXPECT is used instead of ASSERT because
    // gtest's ASSERT macros only work in functions returning void.
    HWND Open() {
        header_ = DEVICEPROPERTYHEADER{sizeof header_, 0, printer_, name_.data()};
        HWND sheet = SheetHost_Open(DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header_));
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    // Returns the sentinel "(none)" when the value is absent or the read fails, so callers always
    // compare a string. A stored value must be REG_SZ with its terminator counted: "480" is
    // reported as 8 bytes.
    std::u16string StoredSleep() {
        WCHAR text[32] = {};
        DWORD type = 0, got = 0;
        if (GetPrinterDataW(printer_, const_cast<LPWSTR>(u"SleepTime"), &type, reinterpret_cast<LPBYTE>(text),
                            sizeof text, &got) != ERROR_SUCCESS)
            return u"(none)";
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(got, (std::u16string(text).size() + 1) * 2) << "stored with its terminator";
        return text;
    }
    // Writes the same layout that StoredSleep checks. For example, "15" is written as 6 bytes:
    // three UTF-16 units including the terminator.
    void StoreSleep(const std::u16string& text) {
        SetPrinterDataW(printer_, const_cast<LPWSTR>(u"SleepTime"), REG_SZ,
                        reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.c_str())),
                        static_cast<DWORD>((text.size() + 1) * 2));
    }
    // Returns the item data (the minutes) of the selected entry, or -1 when the list has no
    // selection.
    static LONG_PTR SelectedMinutes(HWND page) {
        ControlState s = Ui_State(GetDlgItem(page, kSleepList));
        return s.selection >= 0 ? s.itemData[static_cast<size_t>(s.selection)] : -1;
    }
    // Maps a number of minutes to its list position by searching item data, so tests do not depend
    // on the order of entries. Returns -1 when no entry carries that value.
    static int IndexOfMinutes(HWND page, LONG_PTR minutes) {
        ControlState s = Ui_State(GetDlgItem(page, kSleepList));
        for (size_t i = 0; i < s.itemData.size(); ++i)
            if (s.itemData[i] == minutes) return static_cast<int>(i);
        return -1;
    }
    // Binary mode keeps the "\r\n" line ends exactly as given. The temporary stream is closed at
    // the end of the statement, so the file is complete before the page reads it.
    void WriteInf(const std::string& name, const std::string& text) {
        std::ofstream(Host(u"C:\\Windows\\inf\\" + Widen(name)), std::ios::binary) << text;
    }

    // The scripted printer from SetUp: tests set its reply and inspect the controls, writes, reads
    // and open handles it recorded.
    UsbPrinterDevice* device_ = nullptr;
    // Holds the header whose address Open hands to the sheet; see Open.
    DEVICEPROPERTYHEADER header_{};
};

TEST_F(DevicePageTest, ChoosingSixtyMinutesSendsTheSleepCommand) {
    device_->reply = {2, 254};  // ready, 480 minutes
    HWND sheet = Open();
    HWND page = SheetHost_Page(sheet, 0);
    ASSERT_NE(page, nullptr);
    ControlState list = Ui_State(GetDlgItem(page, kSleepList));
    EXPECT_TRUE(list.enabled && list.visible);
    // Six fixed choices are offered, and the printer's reported time selects one of them.
    EXPECT_EQ(list.itemData, (std::vector<LONG_PTR>{1, 5, 15, 30, 60, 480}));
    EXPECT_EQ(SelectedMinutes(page), 480);
    // Opening the page alone already stores the time the printer reported.
    EXPECT_EQ(StoredSleep(), u"480");
    // The status query: request 0, value 0, and room for 256 bytes.
    ASSERT_FALSE(device_->controls.empty());
    // Opening sends exactly one kind of request, the vendor get command, with three zero input
    // bytes and a 256-byte reply buffer.
    EXPECT_EQ(device_->controls[0].code, DWORD(IOCTL_USBPRINT_VENDOR_GET_COMMAND));
    EXPECT_EQ(device_->controls[0].input, std::vector<BYTE>(3, 0));
    EXPECT_EQ(device_->controls[0].outputSize, 256u);
    // Reading the status writes nothing to the printer.
    EXPECT_TRUE(device_->writes.empty());

    // Choosing a different time must mark page 0 changed; Apply then sends the command.
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, kSleepList), IndexOfMinutes(page, 60)));
    EXPECT_TRUE(SheetHost_IsChanged(sheet, 0));
    ASSERT_TRUE(SheetHost_Apply(sheet));
    // Apply sends three writes: the language switch, a 16-byte command and the exit sequence.
    ASSERT_EQ(device_->writes.size(), 3u);
    const std::string pjl = "\x1B%-12345X@PJL ENTER LANGUAGE=ACL\r\n";
    EXPECT_EQ(device_->writes[0], std::vector<BYTE>(pjl.begin(), pjl.end()));
    EXPECT_EQ(device_->writes[1],
              (std::vector<BYTE>{0x00, 0xAC, 0xFF, 0x82, 0x00, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const std::string exit = "\x1B%-12345X";
    EXPECT_EQ(device_->writes[2], std::vector<BYTE>(exit.begin(), exit.end()));
    ASSERT_FALSE(device_->reads.empty());
    // After the command, the page reads back 16 bytes.
    EXPECT_EQ(device_->reads.back(), 16u);
    EXPECT_EQ(StoredSleep(), u"60");
    // Every handle the page opened on the device is closed again once Apply returns.
    EXPECT_EQ(device_->openHandles, 0);
    EXPECT_TRUE(MessageBox_Records().empty());

    // Applying again with nothing changed sends nothing more.
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_EQ(device_->writes.size(), 3u);
    EXPECT_TRUE(SheetHost_Ok(sheet));
    // Neither a device information list nor an extra spooler handle is left open after OK.
    EXPECT_EQ(SetupDi_OpenListCount(), 0u);
    EXPECT_EQ(Spooler_OpenHandleCount(), 1u);  // the fixture's own
}

// A printer reporting state 3 is not ready. Apply warns once with a warning icon, sends nothing
// and keeps the old stored time. The page is marked unchanged, and after the virtual clock
// advances by 25 it is marked changed again, so the pending choice can be retried.
TEST_F(DevicePageTest, BusyPrinterWarnsAndMarksThePageChangedAgain) {
    device_->reply = {3, 30};  // busy, 30 minutes
    HWND sheet = Open();
    HWND page = SheetHost_Page(sheet, 0);
    EXPECT_EQ(SelectedMinutes(page), 30);
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, kSleepList), IndexOfMinutes(page, 5)));
    MessageBox_Script({IDOK});
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_TRUE(device_->writes.empty());
    EXPECT_EQ(StoredSleep(), u"30");
    ASSERT_EQ(MessageBox_Records().size(), 1u);
    EXPECT_EQ(MessageBox_Records()[0].text.substr(0, 22), u"The printer is not rea");
    EXPECT_TRUE(MessageBox_Records()[0].style & MB_ICONWARNING);
    EXPECT_FALSE(SheetHost_IsChanged(sheet, 0));
    Ui_AdvanceClock(25);
    EXPECT_TRUE(SheetHost_IsChanged(sheet, 0));

    // Ready now: Apply again sends the command.
    device_->reply = {4, 30};
    // A reply with state 4 is accepted, so the pending choice of 5 minutes is sent and then
    // stored.
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_EQ(device_->writes.size(), 3u);
    EXPECT_EQ(StoredSleep(), u"5");
    SheetHost_Cancel(sheet);
}

// A one-byte reply carries no time, so the stored "15" is selected and left as it was.
TEST_F(DevicePageTest, ShortOrMissingRepliesFallBackToTheStoredTime) {
    StoreSleep(u"15");
    device_->reply = {2};  // one byte: a state without a sleep time
    HWND sheet = Open();
    HWND page = SheetHost_Page(sheet, 0);
    EXPECT_EQ(SelectedMinutes(page), 15);
    EXPECT_EQ(StoredSleep(), u"15");
    SheetHost_Cancel(sheet);

    UsbPrinter_DetachAll();  // no device at all
    DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"SleepTime"));
    sheet = Open();
    page = SheetHost_Page(sheet, 0);
    // With no printer and no stored value, the list falls back to its first entry, 1 minute.
    EXPECT_EQ(SelectedMinutes(page), 1);
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, kSleepList), IndexOfMinutes(page, 30)));
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_EQ(StoredSleep(), u"1");  // written by the change; nothing could be sent
    SheetHost_Cancel(sheet);
}

TEST_F(DevicePageTest, NetworkPortsHideAndOtherUsersCannotUseTheSleepList) {
    device_->reply = {2, 5};
    // Re-registering the queue's port under the TCP monitor hides the list and its caption. No
    // status query is sent, and Apply sends nothing.
    ASSERT_TRUE(Spooler_AddPort(u"USB001", kTcpPortMonitor));
    HWND sheet = Open();
    HWND page = SheetHost_Page(sheet, 0);
    EXPECT_FALSE(Ui_State(GetDlgItem(page, kSleepList)).visible);
    EXPECT_FALSE(Ui_State(GetDlgItem(page, kSleepCaption)).visible);
    EXPECT_TRUE(device_->controls.empty());
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_TRUE(device_->writes.empty());
    SheetHost_Cancel(sheet);

    // A local queue, but the user's administrator group is not enabled: the
    // list shows the printer's time, disabled, and Apply sends nothing.
    ASSERT_TRUE(Spooler_AddPort(u"USB001", kUsbPortMonitor));
    // With the administrator group not enabled, the list is visible and shows the printer's 5
    // minutes but is disabled.
    Machine_Settings().adminEnabled = false;
    sheet = Open();
    page = SheetHost_Page(sheet, 0);
    ControlState list = Ui_State(GetDlgItem(page, kSleepList));
    EXPECT_TRUE(list.visible);
    EXPECT_FALSE(list.enabled);
    EXPECT_EQ(SelectedMinutes(page), 5);
    // The selection is forced with CB_SETCURSEL rather than Ui_Select because the list is
    // disabled; Apply must still send nothing.
    SendDlgItemMessageW(page, kSleepList, CB_SETCURSEL, static_cast<WPARAM>(IndexOfMinutes(page, 60)), 0);
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_TRUE(device_->writes.empty());
    SheetHost_Cancel(sheet);
    // Restored by hand because TearDown does not reset this setting, and later tests would
    // otherwise see a disabled list.
    Machine_Settings().adminEnabled = true;
}

TEST_F(DevicePageTest, TraysAreStoredAsTheirRecord) {
    HWND sheet = Open();
    HWND page = SheetHost_Page(sheet, 0);
    // Control 5080 offers twelve entries. Both 5080 and 1460 stay disabled until 5084 is switched
    // to "Installed", while 5081 stays disabled even then.
    EXPECT_EQ(Ui_State(GetDlgItem(page, 5080)).items.size(), 12u);
    EXPECT_EQ(Ui_State(GetDlgItem(page, 5084)).items, (std::vector<std::u16string>{u"Not Installed", u"Installed"}));
    EXPECT_FALSE(Ui_State(GetDlgItem(page, 5080)).enabled);
    EXPECT_FALSE(Ui_State(GetDlgItem(page, 1460)).enabled);
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, 5084), 1));
    EXPECT_TRUE(Ui_State(GetDlgItem(page, 5080)).enabled);
    EXPECT_TRUE(Ui_State(GetDlgItem(page, 1460)).enabled);
    EXPECT_FALSE(Ui_State(GetDlgItem(page, 5081)).enabled);
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, 5080), 3));
    EXPECT_TRUE(SheetHost_Ok(sheet));

    DWORD size = 0, type = 0, got = 0;
    ASSERT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"TrayInstallSize"), &type, reinterpret_cast<LPBYTE>(&size),
                              sizeof size, &got),
              DWORD(ERROR_SUCCESS));
    // TrayInstallSize holds the byte length of the TrayInstall record.
    EXPECT_EQ(size, 20u);
    BYTE record[32] = {};
    ASSERT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"TrayInstall"), &type, record, sizeof record, &got),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    ASSERT_EQ(got, 20u);
    // Traced from the selections: 5084 at index 1 lands in byte 0, 5080 at index 3 lands in byte
    // 8, and every other byte is zero.
    const BYTE expected[20] = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(record, expected, 20), 0);

    // Reopened: the stored positions are selected.
    sheet = Open();
    page = SheetHost_Page(sheet, 0);
    // On reopening, the record is read back into both selections.
    EXPECT_EQ(Ui_State(GetDlgItem(page, 5084)).selection, 1);
    EXPECT_EQ(Ui_State(GetDlgItem(page, 5080)).selection, 3);
    SheetHost_Cancel(sheet);
}

TEST_F(DevicePageTest, DriverVersionComesFromTheInstalledInf) {
    WCHAR version[128];
    // With no INF files installed, the version comes back empty.
    DevicePage_ShowDriverVersion(version);
    EXPECT_EQ(std::u16string(version), u"");
    // Of the three files, only oem7.inf's version is returned. oem1.inf names the model with a
    // different right-hand side, and setup.inf has no model section. The spaces around "=" in
    // oem7.inf are accepted.
    WriteInf("oem1.inf", "[Version]\r\nDriverVer=01/01/2001,9.9.9.9\r\n[Vorna]\r\nVorna QM-L740P Series PCL6=other\r\n");
    WriteInf("oem7.inf",
             "[Version]\r\nDriverVer = 06/21/2019,1.2.3.4\r\n[Vorna]\r\n"
             "Vorna QM-L740P Series PCL6 = RM47,USBPRINT\\Laser_PrinterKTD83MX4QC7\r\n");
    WriteInf("setup.inf", "[Version]\r\nDriverVer=02/02/2002,8.8\r\n");
    DevicePage_ShowDriverVersion(version);
    EXPECT_EQ(std::u16string(version), u"1.2.3.4");

    HWND sheet = Open();
    // Both pages show the same version text, with page 1 selected before it is read.
    EXPECT_EQ(Ui_Text(GetDlgItem(SheetHost_Page(sheet, 0), kVersion)), u"1.2.3.4");
    ASSERT_TRUE(SheetHost_SelectPage(sheet, 1));
    EXPECT_EQ(Ui_Text(GetDlgItem(SheetHost_Page(sheet, 1), kVersion)), u"1.2.3.4");
    // On both pages the version stands beside its label, and the web link
    // beside its own.
    for (int page : {0, 1})
        for (const auto& [label, value] : {std::pair{1252, kVersion}, std::pair{1444, kLink}}) {
            // For each label and value pair, the value must share the label's top edge and start
            // at or to the right of the label's right edge.
            RECT l{}, v{};
            GetWindowRect(GetDlgItem(SheetHost_Page(sheet, page), label), &l);
            GetWindowRect(GetDlgItem(SheetHost_Page(sheet, page), value), &v);
            EXPECT_EQ(v.top, l.top) << "page " << page << " control " << value;
            EXPECT_GE(v.left, l.right) << "page " << page << " control " << value;
        }
    SheetHost_Cancel(sheet);

    // Without a comma: empty.
    WriteInf("oem7.inf",
             "[Version]\r\nDriverVer=1.2.3.4\r\n[Vorna]\r\n"
             "Vorna QM-L740P Series PCL6=RM47,USBPRINT\\Laser_PrinterKTD83MX4QC7\r\n");
    // The version is taken after the comma that follows the date, so a DriverVer without a comma
    // yields an empty string.
    DevicePage_ShowDriverVersion(version);
    EXPECT_EQ(std::u16string(version), u"");
}

// The package's printer INF, copied into the INF folder as Windows copies it
// when the driver is installed: both pages show its DriverVer.
TEST_F(DevicePageTest, DriverVersionOfThePackagesInf) {
    const std::string source = std::string(QM_SOURCE_DIR) + "/Install/inf/QML740P.inf";
    std::filesystem::copy_file(source, Host(u"C:\\QML740P.inf"), std::filesystem::copy_options::overwrite_existing);
    WCHAR published[MAX_PATH] = {};
    // SPOST_PATH makes SetupCopyOEMInfW publish the file into the INF folder under a generated oem
    // name, where the page searches for it.
    ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\QML740P.inf", nullptr, SPOST_PATH, 0, published, MAX_PATH, nullptr, nullptr));
    HWND sheet = Open();
    EXPECT_EQ(Ui_Text(GetDlgItem(SheetHost_Page(sheet, 0), kVersion)), u"1.0.2.15");
    ASSERT_TRUE(SheetHost_SelectPage(sheet, 1));
    EXPECT_EQ(Ui_Text(GetDlgItem(SheetHost_Page(sheet, 1), kVersion)), u"1.0.2.15");
    SheetHost_Cancel(sheet);
}

// The printer properties' pages and the font substitution dialog in the
// English, French and Arabic language libraries, measured with the dialog
// font the window pictures draw with: every text fits its control.
TEST_F(DevicePageTest, EveryTextFitsItsControl) {
    for (const char16_t* language : {u"English", u"French", u"Arabic"}) {
        HKEY key = nullptr;
        // Each iteration writes the language value before Open, so that the sheet loads that
        // language's texts. The size is in bytes and includes the terminator.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vorna QM-L740P Series PCL6", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, u"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(language),
                       static_cast<DWORD>((std::u16string(language).size() + 1) * 2));
        RegCloseKey(key);
        const std::string lang = Narrow(language);
        HWND sheet = Open();
        ExpectTextsFit(SheetHost_Page(sheet, 0), lang + " device settings page");
        bool shown = false;
        // The callback runs when the dialog appears, checks its texts and cancels it. shown
        // confirms that the button really opened the dialog.
        Dialog_Script([&](HWND dlg) {
            shown = true;
            ExpectTextsFit(dlg, lang + " font substitution dialog");
            Ui_ClickId(dlg, IDCANCEL);
        });
        EXPECT_TRUE(Ui_ClickId(SheetHost_Page(sheet, 0), 1455));
        EXPECT_TRUE(shown);
        ASSERT_TRUE(SheetHost_SelectPage(sheet, 1));
        ExpectTextsFit(SheetHost_Page(sheet, 1), lang + " about page");
        SheetHost_Cancel(sheet);
        // Clears the script so it cannot answer a dialog in the next iteration.
        Dialog_Clear();
    }
}

TEST_F(DevicePageTest, HelpAndTheWebLink) {
    HWND sheet = Open();
    HWND device = SheetHost_Page(sheet, 0);
    EXPECT_EQ(Ui_Text(GetDlgItem(device, 1248)), u"Vorna");
    // Help on the sleep list asks for HH_HELP_CONTEXT with context 1171.
    EXPECT_TRUE(Ui_Help(GetDlgItem(device, kSleepList)));
    ASSERT_EQ(Help_Calls().size(), 1u);
    EXPECT_EQ(Help_Calls()[0].command, UINT(HH_HELP_CONTEXT));
    EXPECT_EQ(Help_Calls()[0].data, 1171u);
    EXPECT_TRUE(Ui_Click(GetDlgItem(device, kLink)));
    ASSERT_TRUE(SheetHost_SelectPage(sheet, 1));
    HWND about = SheetHost_Page(sheet, 1);
    EXPECT_EQ(Ui_Text(about), u"About");
    EXPECT_EQ(Ui_Text(GetDlgItem(about, 1248)), u"Vorna QM-L740P Series PCL6");
    // The About page's version is empty here because this test installs no INF.
    EXPECT_EQ(Ui_Text(GetDlgItem(about, kVersion)), u"");
    Help_Clear();
    EXPECT_TRUE(Ui_Help(GetDlgItem(about, kLink)));
    EXPECT_TRUE(Ui_Help(GetDlgItem(about, 1248)));
    // Of the two help requests on the About page, only one reaches the help system, with context
    // 1170.
    ASSERT_EQ(Help_Calls().size(), 1u);
    EXPECT_EQ(Help_Calls()[0].data, 1170u);
    EXPECT_TRUE(Ui_Click(GetDlgItem(about, kLink)));
    std::vector<ShellRequest> links = Shell_Requests();
    // Clicking the link on both pages gives two shell requests, each opening the same web address
    // in a normal window.
    ASSERT_EQ(links.size(), 2u);
    for (const ShellRequest& r : links) {
        EXPECT_EQ(r.verb, "open");
        EXPECT_EQ(r.file, kMakerWebAddress);
        EXPECT_EQ(r.show, SW_SHOWNORMAL);
    }
    EXPECT_TRUE(SheetHost_Help(sheet));
    // The sheet's own help button uses context 511.
    EXPECT_EQ(Help_Calls().back().data, 511u);
    SheetHost_Cancel(sheet);
}

// Saves a one-record table (Arial, substitute 6) and keeps the file's bytes. Applying a sleep
// change, and later applying after the dialog was cancelled with a changed selection in 1009, must
// both leave the file byte for byte unchanged.
TEST_F(DevicePageTest, ApplyLeavesAStoredFontTableAloneUnlessTheDialogAcceptedIt) {
    FontSubstList stored;
    ASSERT_TRUE(FontSubst_SetNames(&stored, {u"Arial"}));
    stored.records[0].sSubstitute = 6;
    ASSERT_EQ(FontSubst_SaveFile(&stored), 1);
    FontSubst_Free(&stored);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(FontSubst_GetFilePath(path));
    const std::string before = ReadHostFile(Host(path));

    device_->reply = {2, 30};
    HWND sheet = Open();
    HWND page = SheetHost_Page(sheet, 0);
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, kSleepList), IndexOfMinutes(page, 60)));
    ASSERT_TRUE(SheetHost_Apply(sheet));
    // The sleep command was really sent, so this Apply did run and did not just return early.
    EXPECT_EQ(device_->writes.size(), 3u);
    EXPECT_EQ(ReadHostFile(Host(path)), before);

    // The dialog from the page's button: cancelled, the table stays.
    Dialog_Script([](HWND dlg) {
        EXPECT_TRUE(Ui_Select(GetDlgItem(dlg, 1009), 0));
        EXPECT_TRUE(Ui_ClickId(dlg, IDCANCEL));
    });
    // Button 1455 opens the font substitution dialog, which the script above cancels.
    EXPECT_TRUE(Ui_ClickId(page, 1455));
    ASSERT_TRUE(Ui_Select(GetDlgItem(page, kSleepList), IndexOfMinutes(page, 15)));
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_EQ(ReadHostFile(Host(path)), before);
    SheetHost_Cancel(sheet);
    Dialog_Clear();
}

}  // namespace
