// The headless window layer: dialogs from templates, the controls, messages
// in Windows order, focus, timers, modal dialogs, the property-sheet host,
// the open-file dialog and snapshots.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/dialogtext.h"
#include "platform/windows/uidriver.h"
#include "support/dialog_template.h"
#include "support/machine_fixture.h"
#include "support/small_disk.h"

using namespace winsim;

namespace {

// Control ids of TestTemplate; LogProc and CommandName tell controls apart only by these ids, so a
// new notifying control needs its id here and a case in CommandName.
enum : int {
    kEdit = 100,
    kCheck = 101,
    kRadioA = 102,
    kRadioB = 103,
    kRadioC = 104,
    kCombo = 105,
    kList = 106,
    kSpin = 107,
    kPush = 108,
    kStatic = 109,
    kNumber = 110,
    kDropCombo = 111,
};

// What the dialog procedure saw, as "message:detail" texts.
std::vector<std::string> g_log;
// The value LogProc stores in DWLP_MSGRESULT when it handles WM_NOTIFY; setting g_handleNotify to
// false makes LogProc return FALSE instead. SetUp resets both for every test.
LRESULT g_notifyAnswer = 0;  // DWLP_MSGRESULT for WM_NOTIFY
bool g_handleNotify = true;

// Turns a WM_COMMAND notification into the "NAME:id" text kept in g_log. The id picks the control
// family first because codes of different control kinds share values; any id not listed, IDOK and
// IDCANCEL included, is read as a button, and an unknown code gives "EN_?", "CBN_?", "LBN_?" or
// "BN_?". Example: CBN_SELCHANGE from id 105 gives "CBN_SELCHANGE:105".
std::string CommandName(WORD code, int id) {
    const char* n = "?";
    switch (id) {
    case kEdit:
    case kNumber:
        n = code == EN_CHANGE ? "EN_CHANGE" : code == EN_UPDATE ? "EN_UPDATE" : code == EN_SETFOCUS ? "EN_SETFOCUS"
          : code == EN_KILLFOCUS ? "EN_KILLFOCUS" : code == EN_MAXTEXT ? "EN_MAXTEXT" : "EN_?";
        break;
    case kCombo:
    case kDropCombo:
        n = code == CBN_SELCHANGE ? "CBN_SELCHANGE" : code == CBN_DROPDOWN ? "CBN_DROPDOWN" : code == CBN_CLOSEUP
          ? "CBN_CLOSEUP" : code == CBN_SELENDOK ? "CBN_SELENDOK" : code == CBN_SELENDCANCEL ? "CBN_SELENDCANCEL"
          : code == CBN_SETFOCUS ? "CBN_SETFOCUS" : code == CBN_KILLFOCUS ? "CBN_KILLFOCUS" : code == CBN_EDITCHANGE
          ? "CBN_EDITCHANGE" : code == CBN_EDITUPDATE ? "CBN_EDITUPDATE" : "CBN_?";
        break;
    case kList:
        n = code == LBN_SELCHANGE ? "LBN_SELCHANGE" : code == LBN_DBLCLK ? "LBN_DBLCLK" : code == LBN_SETFOCUS
          ? "LBN_SETFOCUS" : "LBN_?";
        break;
    default:
        n = code == BN_CLICKED ? "BN_CLICKED" : "BN_?";
    }
    return std::string(n) + ":" + std::to_string(id);
}

// Logs what the dialog receives. WM_INITDIALOG logs the init parameter and whether kEdit already
// exists, keeps the parameter in DWLP_USER and returns FALSE, so the dialog manager sets no
// default focus and the first focus notification comes from the test itself.
INT_PTR CALLBACK LogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        g_log.push_back("WM_INITDIALOG:" + std::to_string(lp) + (GetDlgItem(h, kEdit) ? ":controls" : ""));
        SetWindowLongPtrW(h, DWLP_USER, lp);
        return FALSE;
    case WM_COMMAND:
        g_log.push_back(CommandName(HIWORD(wp), LOWORD(wp)));
        // IDOK and IDCANCEL end the dialog with their own id as its result, which the modal dialog
        // tests read back.
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(h, LOWORD(wp));
        return TRUE;
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        // UDN_DELTAPOS logs the position before the step and the step, for example
        // "UDN_DELTAPOS:4:1" when a spin goes up from 4.
        if (hdr->code == UDN_DELTAPOS) {
            auto* ud = reinterpret_cast<NMUPDOWN*>(lp);
            g_log.push_back("UDN_DELTAPOS:" + std::to_string(ud->iPos) + ":" + std::to_string(ud->iDelta));
        } else if (hdr->code == TTN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMTTDISPINFOW*>(lp);
            // The tooltip text is written into the notification's buffer and TRUE is returned
            // without logging or touching DWLP_MSGRESULT, so tooltip questions leave g_log as it
            // was.
            wcscpy_s16(di->szText, 80, u"tip text");
            return TRUE;
        } else {
            g_log.push_back("WM_NOTIFY:" + std::to_string(static_cast<int>(hdr->code)));
        }
        // Only a handled notification sets DWLP_MSGRESULT; the up-down test uses g_notifyAnswer 1
        // here to refuse a step.
        if (!g_handleNotify) return FALSE;
        SetWindowLongPtrW(h, DWLP_MSGRESULT, g_notifyAnswer);
        return TRUE;
    }
    case WM_VSCROLL:
        // The low word is the scroll code, the high word the position.
        g_log.push_back("WM_VSCROLL:" + std::to_string(LOWORD(wp)) + ":" + std::to_string(HIWORD(wp)));
        return TRUE;
    case WM_TIMER:
        g_log.push_back("WM_TIMER:" + std::to_string(wp));
        return TRUE;
    case WM_HELP:
        g_log.push_back("WM_HELP:" + std::to_string(reinterpret_cast<HELPINFO*>(lp)->iCtrlId));
        return TRUE;
    case WM_APP:
        g_log.push_back("WM_APP:" + std::to_string(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

// Builds the twelve-control dialog the fixture and several tests use, sizes in dialog units, with
// extraStyle ORed into the dialog's style. The up-down control follows the first edit and has
// UDS_AUTOBUDDY, so that edit becomes its buddy; WS_GROUP on kRadioA and kRadioC makes A and B one
// radio group and C another.
std::vector<BYTE> TestTemplate(DWORD extraStyle = 0) {
    return TemplateBuilder(WS_POPUP | WS_CAPTION | WS_VISIBLE | extraStyle, 200, 160, u"Test")
        .Control(u"Edit", kEdit, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 10, 10, 60, 12)
        .Control(u"msctls_updown32", kSpin, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 70, 10, 10, 12)
        .Control(u"Button", kCheck, BS_AUTOCHECKBOX | WS_TABSTOP, 10, 30, 80, 10, u"Check")
        .Control(u"Button", kRadioA, BS_AUTORADIOBUTTON | WS_GROUP, 10, 45, 50, 10, u"A")
        .Control(u"Button", kRadioB, BS_AUTORADIOBUTTON, 60, 45, 50, 10, u"B")
        .Control(u"Button", kRadioC, BS_AUTORADIOBUTTON | WS_GROUP, 110, 45, 50, 10, u"C")
        .Control(u"ComboBox", kCombo, CBS_DROPDOWNLIST | WS_TABSTOP, 10, 60, 80, 60)
        .Control(u"ListBox", kList, LBS_NOTIFY | WS_BORDER, 100, 60, 80, 40)
        .Control(u"Button", kPush, BS_PUSHBUTTON | WS_TABSTOP, 10, 110, 50, 14, u"Push")
        .Control(u"Static", kStatic, SS_LEFT, 70, 110, 60, 8, u"Label")
        .Control(u"Edit", kNumber, ES_NUMBER | WS_TABSTOP, 10, 130, 40, 12)
        .Control(u"ComboBox", kDropCombo, CBS_DROPDOWN | WS_TABSTOP, 60, 130, 80, 60)
        .Build();
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Ui_Reset();
        g_log.clear();
        g_notifyAnswer = 0;
        g_handleNotify = true;
        tmpl_ = TestTemplate();
        // A modeless dialog with init parameter 42, built from tmpl_, which the fixture keeps
        // alive for as long as the dialog runs.
        dlg_ = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl_.data()), nullptr, LogProc,
                                          42);
        ASSERT_NE(dlg_, nullptr);
        // Clearing the log after creation leaves each test only the notifications its own actions
        // cause.
        g_log.clear();
    }
    void TearDown() override {
        // Ui_Reset destroys whatever windows a test left, so the live-window count must be 0
        // whether or not the test destroyed dlg_.
        Ui_Reset();
        EXPECT_EQ(Ui_LiveWindows(), 0u);
        // The timer tests switch to the virtual clock; later tests expect real time again.
        Clock_SetVirtual(false);
    }
    // A control of the fixture dialog by its id.
    HWND Item(int id) { return GetDlgItem(dlg_, id); }
    std::vector<BYTE> tmpl_;
    HWND dlg_ = nullptr;
};

TEST_F(WindowsTest, DialogFromTemplateHasItsControlsBeforeInitDialog) {
    std::vector<BYTE> t = TestTemplate();
    HWND d = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, LogProc, 7);
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(g_log.empty());
    // WM_INITDIALOG is the first message logged and already finds kEdit, so the controls exist
    // before it; 7 is the init parameter, also kept in DWLP_USER.
    EXPECT_EQ(g_log.front(), "WM_INITDIALOG:7:controls");
    EXPECT_EQ(GetWindowLongPtrW(d, DWLP_USER), 7);
    EXPECT_TRUE(IsWindowVisible(d));
    HWND edit = GetDlgItem(d, kEdit);
    EXPECT_EQ(GetParent(edit), d);
    EXPECT_EQ(GetDlgCtrlID(edit), kEdit);
    WCHAR cls[32];
    GetClassNameW(GetDlgItem(d, kCombo), cls, 32);
    EXPECT_EQ(std::u16string(cls), u"ComboBox");
    // Dialog units: 6 x 13 base units, each value rounded as MulDiv rounds
    // (12 units high: 19.5 pixels, 20).
    RECT r;
    GetClientRect(edit, &r);
    // The edit is 60 units wide: 60 times 6 over 4 is exactly 90 pixels.
    EXPECT_EQ(r.right, 90);
    EXPECT_EQ(r.bottom, 20);
    // An id the template does not have gives null and ERROR_CONTROL_ID_NOT_FOUND.
    EXPECT_EQ(GetDlgItem(d, 999), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    // A template naming an unknown class makes no dialog.
    std::vector<BYTE> bad = TemplateBuilder(WS_POPUP, 50, 50).Control(u"NoSuchClass", 1, 0, 0, 0, 10, 10).Build();
    // Creation fails as a whole and returns null rather than a dialog missing that control.
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bad.data()), nullptr, LogProc, 0),
              nullptr);
}

TEST_F(WindowsTest, EditTextLimitUndoAndChangeNotifications) {
    HWND e = Item(kEdit);
    // A limit of 3 characters; SetWindowTextW then logs EN_UPDATE before EN_CHANGE.
    SendMessageW(e, EM_LIMITTEXT, 3, 0);
    SetWindowTextW(e, u"12");
    EXPECT_EQ(g_log, (std::vector<std::string>{"EN_UPDATE:100", "EN_CHANGE:100"}));
    EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));  // setting the text empties the undo buffer
    g_log.clear();
    // With false the text stays and typing adds to it: focus comes first, "4" makes "124" and
    // reaches the limit, and each of the three refused characters logs one EN_MAXTEXT.
    ASSERT_TRUE(Ui_Type(e, u"4567", false));
    EXPECT_EQ(Ui_Text(e), u"124");  // the limit refuses the rest
    std::vector<std::string> want{"EN_SETFOCUS:100", "EN_UPDATE:100", "EN_CHANGE:100", "EN_MAXTEXT:100",
                                  "EN_MAXTEXT:100", "EN_MAXTEXT:100"};
    EXPECT_EQ(g_log, want);
    // One level of undo takes back the run of typing, a second one redoes it.
    SendMessageW(e, EM_UNDO, 0, 0);
    EXPECT_EQ(Ui_Text(e), u"12");
    SendMessageW(e, EM_UNDO, 0, 0);
    EXPECT_EQ(Ui_Text(e), u"124");
    // Replacing: the whole text is selected first.
    ASSERT_TRUE(Ui_Type(e, u"9"));
    EXPECT_EQ(Ui_Text(e), u"9");
    // Selecting from 0 to -1 takes the whole text, so EM_GETSEL writes 0 and the length of "9", 1.
    SendMessageW(e, EM_SETSEL, 0, -1);
    DWORD s = 0, end = 0;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(end, 1u);
    // ES_NUMBER refuses letters; a disabled edit takes nothing.
    Ui_Type(Item(kNumber), u"1a2");
    EXPECT_EQ(Ui_Text(Item(kNumber)), u"12");
    // A disabled edit makes Ui_Type answer false and leaves "9" as it was.
    EnableWindow(e, FALSE);
    EXPECT_FALSE(Ui_Type(e, u"5"));
    EXPECT_EQ(Ui_Text(e), u"9");
}

TEST_F(WindowsTest, ButtonsCheckRadioGroupsAndClicks) {
    // Ui_Click answers true when the click reached the control; the auto check box toggles itself
    // and BN_CLICKED is logged.
    EXPECT_TRUE(Ui_Click(Item(kCheck)));
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kCheck), static_cast<UINT>(BST_CHECKED));
    Ui_Click(Item(kRadioA));
    // B is in A's group, so clicking it clears A.
    Ui_Click(Item(kRadioB));
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioA), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioB), 1u);
    Ui_Click(Item(kRadioC));  // another group: B stays checked
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioB), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"BN_CLICKED:101", "BN_CLICKED:102", "BN_CLICKED:103",
                                               "BN_CLICKED:104"}));
    g_log.clear();
    CheckDlgButton(dlg_, kCheck, BST_UNCHECKED);  // programs' changes send nothing
    // CheckRadioButton checks A and clears every other button in the id range kRadioA to kRadioC,
    // so B is cleared here.
    CheckRadioButton(dlg_, kRadioA, kRadioC, kRadioA);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioA), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kRadioB), 0u);
    // A disabled or hidden control takes no click: Ui_Click answers false and nothing is logged.
    EnableWindow(Item(kPush), FALSE);
    EXPECT_FALSE(Ui_Click(Item(kPush)));
    ShowWindow(Item(kCheck), SW_HIDE);
    EXPECT_FALSE(Ui_Click(Item(kCheck)));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(WindowsTest, FocusMovesSendKillAndSetFocusNotifications) {
    // The push button logs no focus notification of its own, only BN_CLICKED, while focus leaving
    // the edit still logs EN_KILLFOCUS.
    Ui_Focus(Item(kEdit));
    Ui_Click(Item(kPush));
    Ui_Focus(Item(kCombo));
    Ui_Focus(Item(kEdit));
    std::vector<std::string> want{"EN_SETFOCUS:100", "EN_KILLFOCUS:100", "BN_CLICKED:108", "CBN_SETFOCUS:105",
                                  "CBN_KILLFOCUS:105", "EN_SETFOCUS:100"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(GetFocus(), Item(kEdit));
    // Ui_Help sends WM_HELP to the dialog with the control's id in HELPINFO.
    Ui_Help(Item(kCheck));
    EXPECT_EQ(g_log.back(), "WM_HELP:101");
}

TEST_F(WindowsTest, ComboAndListBoxes) {
    HWND c = Item(kCombo);
    // The list reads "Letter", "A4"; inserting "A5" at 0 gives "A5", "Letter", "A4", so index 2 is
    // "A4" from here on.
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
    EXPECT_EQ(SendMessageW(c, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"A5")), 0);
    // Index 7 lies beyond the three items, so nothing is inserted and CB_ERR comes back.
    EXPECT_EQ(SendMessageW(c, CB_INSERTSTRING, 7, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
    SendMessageW(c, CB_SETITEMDATA, 2, 9);
    EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, 2, 0), 9);
    // The exact search ignores case, so "a4" finds "A4" at 2; wParam -1 searches from the first
    // item.
    EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"a4")), 2);
    EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 1, 0), 1);
    EXPECT_TRUE(g_log.empty());  // CB_SETCURSEL sends nothing
    // The drop-down list's text is that of its selected item, index 1, "Letter".
    EXPECT_EQ(Ui_Text(c), u"Letter");
    WCHAR buf[32];
    // CB_GETLBTEXT answers the length copied, 2 for "A4"; index 5 does not exist and gives CB_ERR.
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf)), 2);
    EXPECT_EQ(std::u16string(buf), u"A4");
    EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 5, reinterpret_cast<LPARAM>(buf)), CB_ERR);
    // Ui_Select acts as a person does: focus, open the list, pick, close, then the change
    // notification, in that order.
    ASSERT_TRUE(Ui_Select(c, 2));
    std::vector<std::string> want{"CBN_SETFOCUS:105", "CBN_DROPDOWN:105", "CBN_SELENDOK:105", "CBN_CLOSEUP:105",
                                  "CBN_SELCHANGE:105"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), 2);
    // Deleting the selected item answers the remaining count, 2, and leaves no selection.
    EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, 2, 0), 2);
    EXPECT_EQ(SendMessageW(c, CB_GETCURSEL, 0, 0), CB_ERR);
    g_log.clear();
    // A cancelled list logs CBN_SELENDCANCEL between opening and closing and no selection change.
    Ui_CancelDropDown(c);
    EXPECT_EQ(g_log, (std::vector<std::string>{"CBN_DROPDOWN:105", "CBN_SELENDCANCEL:105", "CBN_CLOSEUP:105"}));

    HWND e = Item(kDropCombo);
    // The drop-down's edit is limited to 4 characters, so "Mine!" becomes "Mine", and text that is
    // no item clears the selection of "Fav".
    SendMessageW(e, CB_LIMITTEXT, 4, 0);
    SendMessageW(e, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Fav"));
    SendMessageW(e, CB_SETCURSEL, 0, 0);
    Ui_Type(e, u"Mine!");
    EXPECT_EQ(Ui_Text(e), u"Mine");
    EXPECT_EQ(SendMessageW(e, CB_GETCURSEL, 0, 0), CB_ERR);

    HWND l = Item(kList);
    SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
    g_log.clear();
    // The drop-down combo still has the focus from the typing above, so its CBN_KILLFOCUS comes
    // first; LBS_NOTIFY makes the list report focus, selection and the double click.
    Ui_DoubleClick(l, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"CBN_KILLFOCUS:111", "LBN_SETFOCUS:106", "LBN_SELCHANGE:106",
                                               "LBN_DBLCLK:106"}));
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
    SendMessageW(l, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(WindowsTest, UpDownAsksItsParentAndUpdatesItsBuddy) {
    HWND spin = Item(kSpin);
    // UDS_AUTOBUDDY made the edit before it its buddy.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), Item(kEdit));
    // Range 1 to 5 with one acceleration entry of step 1, so every spin moves the position by
    // exactly 1.
    SendMessageW(spin, UDM_SETRANGE32, 1, 5);
    UDACCEL acc{200, 1};
    EXPECT_TRUE(SendMessageW(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&acc)));
    // UDS_SETBUDDYINT writes the new position into the buddy as text.
    SendMessageW(spin, UDM_SETPOS32, 0, 4);
    EXPECT_EQ(Ui_Text(Item(kEdit)), u"4");
    g_log.clear();
    Ui_Spin(spin, true);
    Ui_Spin(spin, true);  // stays at the upper bound
    EXPECT_EQ(Ui_Text(Item(kEdit)), u"5");
    // The first spin announces position 4 and delta 1; the second, at the top, is not checked in
    // the log.
    EXPECT_EQ(g_log[0], "UDN_DELTAPOS:4:1");
    g_log.clear();
    g_notifyAnswer = 1;  // the parent refuses the step
    Ui_Spin(spin, false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"UDN_DELTAPOS:5:-1"}));
    EXPECT_EQ(Ui_Text(Item(kEdit)), u"5");
    // The default range runs from 100 down to 0: the up arrow steps down.
    HWND d2 = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg_,
                              reinterpret_cast<HMENU>(300), nullptr, nullptr);
    g_notifyAnswer = 0;
    g_log.clear();
    // The new control starts at position 0 and its up step is announced with delta -1;
    // g_notifyAnswer is 0 again, so the parent lets it through.
    Ui_Spin(d2, true);
    EXPECT_EQ(g_log[0], "UDN_DELTAPOS:0:-1");
}

TEST_F(WindowsTest, NotificationResultsFollowTheDialogResultRule) {
    // Code 12345 matches no case in LogProc, so it is logged and answered from g_notifyAnswer.
    NMHDR hdr{Item(kEdit), kEdit, 12345};
    g_notifyAnswer = 77;
    EXPECT_EQ(SendMessageW(dlg_, WM_NOTIFY, kEdit, reinterpret_cast<LPARAM>(&hdr)), 77);
    g_handleNotify = false;  // not handled: the default answer, whatever DWLP_MSGRESULT holds
    // Returning FALSE makes SendMessageW answer 0 although DWLP_MSGRESULT still holds 77.
    EXPECT_EQ(SendMessageW(dlg_, WM_NOTIFY, kEdit, reinterpret_cast<LPARAM>(&hdr)), 0);
    // DWLP_ indices belong to dialogs only.
    SetLastError(0);
    // DWLP_USER on an edit fails with ERROR_INVALID_INDEX and answers 0.
    EXPECT_EQ(SetWindowLongPtrW(Item(kEdit), DWLP_USER, 5), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    SetLastError(0);
    // A handle that names no window fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(SetWindowLongPtrW(reinterpret_cast<HWND>(0x1234), DWLP_MSGRESULT, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowsTest, TimersRunOnTheVirtualClockAndPostedMessagesInOrder) {
    // On the virtual clock time moves only through Ui_AdvanceClock and Clock_Advance, so timer
    // order is exact.
    Clock_SetVirtual(true);
    SetTimer(dlg_, 1, 1000, nullptr);
    SetTimer(dlg_, 2, 2500, nullptr);
    // 999 ms is one short of timer 1's first 1000 ms interval.
    Ui_AdvanceClock(999);
    EXPECT_TRUE(g_log.empty());
    // The clock reaches 3000 ms: timer 1 is due at 1000, 2000 and 3000 and timer 2 at 2500, so the
    // log in due-time order is 1, 1, 2, 1.
    Ui_AdvanceClock(2001);
    EXPECT_EQ(g_log, (std::vector<std::string>{"WM_TIMER:1", "WM_TIMER:1", "WM_TIMER:2", "WM_TIMER:1"}));
    KillTimer(dlg_, 1);
    g_log.clear();
    // Posted messages wait until Ui_Pump dispatches them, in the order posted.
    PostMessageW(dlg_, WM_APP, 1, 0);
    PostMessageW(dlg_, WM_APP, 2, 0);
    EXPECT_TRUE(g_log.empty());
    Ui_Pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"WM_APP:1", "WM_APP:2"}));
    // A destroyed window's timers and messages go with it.
    PostMessageW(dlg_, WM_APP, 3, 0);
    // Destroying the dialog drops the still-queued WM_APP 3 and timer 2, so ten seconds later
    // nothing is logged; its controls go with it.
    DestroyWindow(dlg_);
    g_log.clear();
    Ui_AdvanceClock(10000);
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(IsWindow(Item(kEdit)));
}

// Windows hands a due timer's WM_TIMER out of GetMessage and PeekMessage
// whenever no posted message waits, so every message pump runs timers, the
// framework's modal loops and a tool's pumping included.
TEST_F(WindowsTest, TimersFireInEveryPumpAfterThePostedMessages) {
    Clock_SetVirtual(true);
    SetTimer(dlg_, 7, 3000, nullptr);
    // The timer is due at 3000 ms before the message is posted, yet the pump delivers the posted
    // message first.
    Clock_Advance(3000);
    PostMessageW(dlg_, WM_APP, 1, 0);
    Ui_Pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"WM_APP:1", "WM_TIMER:7"}));
    g_log.clear();
    Ui_Pump();  // the next interval counts from the one taken
    EXPECT_TRUE(g_log.empty());

    Clock_Advance(3000);
    MSG m{};
    // The filter covers only WM_APP to WM_APP + 10, so the due WM_TIMER is not returned.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));  // outside the filter
    // PM_NOREMOVE shows the due timer for the dialog with id 7 and leaves it due.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.hwnd, dlg_);
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_TRUE(PeekMessageW(&m, dlg_, WM_TIMER, WM_TIMER, PM_REMOVE));  // not taken: still due
    // The removing peek took the timer and its next interval runs a further 3000 ms, so nothing is
    // left to return.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    // Only dispatching the peeked message runs LogProc's WM_TIMER case; peeking logs nothing.
    DispatchMessageW(&m);
    EXPECT_EQ(g_log, (std::vector<std::string>{"WM_TIMER:7"}));
    KillTimer(dlg_, 7);

    // A thread timer has no window: its routine runs through DispatchMessageW.
    static int fired = 0;
    // fired is static so the captureless lambda, which converts to a TIMERPROC, can reach it;
    // reset because a static keeps its value between runs.
    fired = 0;
    // With no window the id argument 0 is not used and SetTimer returns a new id, which KillTimer
    // needs.
    const UINT_PTR id = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++fired; });
    Clock_Advance(100);
    Ui_Pump();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WindowsTest, ModalDialogsRunTheirScriptsAndNest) {
    std::vector<BYTE> t = TestTemplate();
    auto tp = reinterpret_cast<LPCDLGTEMPLATEW>(t.data());
    std::string inner;
    // Dialog_Script queues a routine that runs inside the next modal dialog once it is open; this
    // one types into its dialog, then opens a nested dialog owned by d with a script of its own.
    Dialog_Script([&](HWND d) {
        EXPECT_FALSE(IsWindowEnabled(dlg_));  // the owner is disabled while the dialog runs
        Ui_Type(GetDlgItem(d, kEdit), u"outer");
        Dialog_Script([&](HWND d2) {
            inner = Narrow(Ui_Text(GetDlgItem(d2, kEdit)));
            // The nested dialog is new, built from the template, so its edit is empty rather than
            // "outer".
            EndDialog(d2, 55);
        });
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, tp, d, LogProc, 2), 55);
        // WM_COMMAND with IDOK reaches LogProc, which ends the outer dialog with IDOK.
        SendMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, tp, dlg_, LogProc, 1), IDOK);
    // When the modal dialog ends its owner is enabled again.
    EXPECT_TRUE(IsWindowEnabled(dlg_));
    EXPECT_EQ(inner, "");
    // Without a script the dialog is closed as Esc closes it.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, tp, dlg_, LogProc, 3), IDCANCEL);
    // The nested dialog's result 55 comes first and the outer one's IDOK second.
    auto rec = Dialog_Records();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].result, 55);
    EXPECT_EQ(rec[1].result, IDOK);
    EXPECT_EQ(Ui_LiveWindows(), 13u);  // only the test's own dialog and its 12 controls remain
}

// A script lives as long as the code that queued it: one queued before a
// click that opens no dialog, or inside a script that returns without its
// dialog having opened, never runs in a dialog opened later (its captures
// may be gone by then).
TEST_F(WindowsTest, AScriptNoDialogTookNeverRunsInALaterOne) {
    std::vector<BYTE> t = TestTemplate();
    auto tp = reinterpret_cast<LPCDLGTEMPLATEW>(t.data());
    std::vector<std::string> ran;
    // The push button opens no dialog in LogProc, so this script must be dropped when the click
    // returns.
    Dialog_Script([&](HWND) { ran.push_back("queued before a click that opens nothing"); });
    ASSERT_TRUE(Ui_ClickId(dlg_, kPush));
    Dialog_Script([&](HWND d) {
        ran.push_back("outer");
        // Queued inside the outer script, whose own dialog then closes without opening another, so
        // it is dropped when that script returns.
        Dialog_Script([&](HWND) { ran.push_back("queued inside, its dialog never opened"); });
        SendMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, tp, dlg_, LogProc, 1), IDOK);
    // The next dialog has no script: it is closed as Esc closes it.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, tp, dlg_, LogProc, 2), IDCANCEL);
    // Of the three scripts only the one that had its dialog ran.
    EXPECT_EQ(ran, (std::vector<std::string>{"outer"}));
}

// A person's action nested in another (a click whose handler clicks
// another control before it opens a dialog) keeps the scripts queued before
// the outer one: the dialog the outer click opens runs its script.
TEST_F(WindowsTest, ANestedActionKeepsTheOuterActionsScript) {
    // t and opened are static so the captureless procedure can reach them; both are set again on
    // each run.
    static std::vector<BYTE> t;
    t = TestTemplate();
    static INT_PTR opened = 0;
    opened = 0;
    // The host reacts only to the push button: it clicks the check box, a nested action, then
    // opens a modal dialog from inside the click.
    auto proc = [](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
        if (msg != WM_COMMAND || LOWORD(wp) != kPush) return FALSE;
        Ui_ClickId(h, kCheck);  // a nested action
        opened = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), h, LogProc, 9);
        return TRUE;
    };
    HWND host = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, proc, 0);
    ASSERT_NE(host, nullptr);
    ShowWindow(host, SW_SHOW);
    bool ran = false;
    // Queued before the outer click; the nested check-box click must not drop it.
    Dialog_Script([&](HWND d) {
        ran = true;
        EndDialog(d, 77);
    });
    ASSERT_TRUE(Ui_ClickId(host, kPush));
    EXPECT_TRUE(ran);
    // The script ended the dialog with 77, which DialogBoxIndirectParamW handed back inside the
    // host's procedure.
    EXPECT_EQ(opened, 77);
    DestroyWindow(host);
}

TEST_F(WindowsTest, TooltipsAnswerTheirControlsText) {
    // A popup created with dlg_ as parent has dlg_ as owner, as the next check shows.
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dlg_, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(GetWindow(tip, GW_OWNER), dlg_);
    // HWND_NOTOPMOST clears WS_EX_TOPMOST; the flags keep position, size and activation as they
    // are.
    SetWindowPos(tip, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND makes uId the control's handle, and TTF_SUBCLASS lets the tooltip see that
    // control's mouse messages.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dlg_;
    ti.uId = reinterpret_cast<UINT_PTR>(Item(kCheck));
    // LPSTR_TEXTCALLBACKW makes the tooltip ask ti.hwnd for its text through TTN_GETDISPINFOW,
    // which LogProc answers with "tip text".
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    // TTM_SETMAXTIPWIDTH answers the previous width, -1 when none was set.
    EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
    SendMessageW(tip, TTM_SETTIPBKCOLOR, RGB(255, 246, 216), 0);
    EXPECT_EQ(Ui_TooltipText(Item(kCheck)), u"tip text");
    // No tool was added for the push button, so it has no tooltip text.
    EXPECT_EQ(Ui_TooltipText(Item(kPush)), u"");
    EXPECT_EQ(Ui_State(tip).kind, ControlKind::Tooltip);
    DestroyWindow(dlg_);  // owned windows go with their owner
    EXPECT_FALSE(IsWindow(tip));
}

TEST_F(WindowsTest, RegisteredClassesAndFindWindow) {
    // seen is static so the captureless window procedure can reach it; cleared for each run.
    static std::vector<UINT> seen;
    seen.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(m);
        // WM_COPYDATA answers the data size, so 12 comes back through SendMessageW.
        if (m == WM_COPYDATA) return static_cast<LRESULT>(reinterpret_cast<COPYDATASTRUCT*>(l)->cbData);
        return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = u"StatusMonitor Test";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // Registering the same class a second time fails with 0.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    // No window of the class exists yet, so nothing is found.
    EXPECT_EQ(FindWindowW(u"StatusMonitor Test", nullptr), nullptr);
    // The class name matches regardless of case, and WM_NCCREATE is the first message the
    // procedure sees.
    HWND h = CreateWindowExW(0, u"statusmonitor test", u"Monitor", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(seen.front(), static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(FindWindowW(u"StatusMonitor Test", nullptr), h);
    EXPECT_EQ(FindWindowW(nullptr, u"Monitor"), h);
    COPYDATASTRUCT cd{0, 12, nullptr};
    EXPECT_EQ(SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd)), 12);
    // Unregistering fails while a window of the class exists; WM_CLOSE through DefWindowProcW
    // destroys it, after which unregistering works.
    EXPECT_FALSE(UnregisterClassW(u"StatusMonitor Test", nullptr));  // still has a window
    SendMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(UnregisterClassW(u"StatusMonitor Test", nullptr));
}

TEST_F(WindowsTest, OpenFileDialogIsRecordedAndAnsweredFromTheScript) {
    WCHAR file[260] = u"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = dlg_;
    // The filter is a list of null-ended strings; the record keeps it with each separating null
    // shown as "|".
    ofn.lpstrFilter = u"Bitmap (*.bmp)\0*.bmp\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = u"C:\\Pictures";
    // The record keeps Flags exactly as given, as the check on rec[0].flags shows.
    ofn.Flags = 0x40806;
    // One answer per coming dialog, in order: a path is chosen, an empty string cancels.
    FileDialog_Script({u"C:\\Pictures\\logo.bmp", u""});
    EXPECT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"C:\\Pictures\\logo.bmp");
    // The offset is where the name after the last backslash starts: "C:\Pictures\" is 12
    // characters, so "logo.bmp" starts at 12.
    EXPECT_EQ(ofn.nFileOffset, 12);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));  // cancelled
    // A cancel leaves CommDlgExtendedError at 0, which tells it apart from a failure.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));  // an empty script cancels too
    auto rec = FileDialog_Records();
    // One record per call: the chosen file, the cancel, and the cancel from the empty script.
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].filter, u"Bitmap (*.bmp)|*.bmp");
    EXPECT_EQ(rec[0].initialDir, u"C:\\Pictures");
    EXPECT_EQ(rec[0].flags, 0x40806u);
    EXPECT_TRUE(rec[0].ok);
    EXPECT_FALSE(rec[1].ok);
    // A path longer than the buffer: FNERR_BUFFERTOOSMALL.
    WCHAR small[8] = u"";
    ofn.lpstrFile = small;
    // 8 characters cannot hold the 18-character path and its ending null, so the call fails with
    // FNERR_BUFFERTOOSMALL.
    ofn.nMaxFile = 8;
    FileDialog_Script({u"C:\\a\\long name.bmp"});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
}

TEST_F(WindowsTest, ColorDialogAnswersFromItsScript) {
    // Sixteen custom colours, all white but the first, so the record's copy can be checked at both
    // ends.
    COLORREF custom[16];
    for (COLORREF& c : custom) c = RGB(255, 255, 255);
    custom[0] = RGB(1, 2, 3);
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = dlg_;
    cc.rgbResult = RGB(1, 2, 3);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    // The second answer, kColorDialogCancel, cancels the second call.
    ColorDialog_Script({RGB(200, 0, 0), kColorDialogCancel});
    EXPECT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 0));
    // On cancel rgbResult keeps the colour of the call before.
    EXPECT_FALSE(ChooseColorW(&cc));  // cancelled: the colour stays
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 0));
    // Flags 0 drops CC_RGBINIT for the third call, which the empty script cancels.
    cc.Flags = 0;
    EXPECT_FALSE(ChooseColorW(&cc));  // an empty script cancels too
    auto rec = ColorDialog_Records();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].owner, dlg_);
    EXPECT_EQ(rec[0].initial, RGB(1, 2, 3));
    EXPECT_EQ(rec[0].flags, static_cast<DWORD>(CC_RGBINIT | CC_FULLOPEN));
    // The record copies all 16 custom colours.
    ASSERT_EQ(rec[0].custom.size(), 16u);
    EXPECT_EQ(rec[0].custom[0], RGB(1, 2, 3));
    EXPECT_EQ(rec[0].custom[15], RGB(255, 255, 255));
    EXPECT_TRUE(rec[0].ok);
    EXPECT_FALSE(rec[1].ok);
    EXPECT_EQ(rec[2].initial, 0u);  // without CC_RGBINIT no colour is given
    // Bad requests.
    cc.lpCustColors = nullptr;
    // A null custom colour array fails with CDERR_INITIALIZATION.
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
    cc.lStructSize = 8;
    // An lStructSize that is not the structure's size fails with CDERR_STRUCTSIZE.
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

// A link control shows its text without the link markup: pictures with and
// without the tags are the same.
TEST_F(WindowsTest, SnapshotShowsLinkTextWithoutItsTags) {
    // A link control as a child of dlg_, with no id.
    HWND link = CreateWindowExW(0, u"SysLink", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 16, dlg_, nullptr, nullptr, nullptr);
    ASSERT_NE(link, nullptr);
    std::filesystem::create_directories(QM_TEST_TMP);
    // Sets the link's text, snapshots the whole dialog and returns the PNG file's bytes, so two
    // texts compare as identical files or not.
    auto picture = [&](const char16_t* text) {
        SetWindowTextW(link, text);
        const std::string path = std::string(QM_TEST_TMP) + "/windows_link.png";
        EXPECT_TRUE(Ui_Snapshot(dlg_, path));
        const std::string bytes = ReadHostFile(path);
        std::filesystem::remove(path);
        return bytes;
    };
    // Both texts end in " <1>", which is no link tag and stays as text in both.
    const std::string plain = picture(u"User guide <1>"), linked = picture(u"<a>User guide</a> <1>");
    EXPECT_NE(linked, plain);  // drawn as a link
    // Link tags match regardless of case and attributes, so "<A HREF=...>" draws exactly as "<a>"
    // does.
    EXPECT_EQ(picture(u"<A HREF=\"guide.pdf\">User guide</A> <1>"), linked);
    EXPECT_NE(picture(u"<b>User guide</b> <1>"), plain);  // only link tags are markup
    // Disabled, a link is drawn as plain grey text: no tag is shown.
    EnableWindow(link, FALSE);
    EXPECT_EQ(picture(u"<a>User guide</a> <1>"), picture(u"User guide <1>"));
    DestroyWindow(link);
}

TEST_F(WindowsTest, SnapshotWritesAPicture) {
    // A selected item and a checked box, so the picture shows controls in a set state.
    SendMessageW(Item(kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    SendMessageW(Item(kCombo), CB_SETCURSEL, 0, 0);
    CheckDlgButton(dlg_, kCheck, BST_CHECKED);
    std::string path = std::string(QM_TEST_TMP) + "/windows_snapshot.png";
    std::filesystem::create_directories(QM_TEST_TMP);
    ASSERT_TRUE(Ui_Snapshot(dlg_, path));
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    // A PNG file's eight-byte signature holds the letters PNG at bytes 1 to 3.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    std::filesystem::remove(path);
    // No window, no picture: the snapshot answers false.
    EXPECT_FALSE(Ui_Snapshot(nullptr, path));
}

// One "type:id:item:state:top" text per WM_DRAWITEM, with ":nodc" added when the DC is null.
std::vector<std::string> g_draws;

// Gives every measured item a height of 20 and logs every draw request.
INT_PTR CALLBACK DrawProc(HWND, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
        return TRUE;
    }
    if (msg != WM_DRAWITEM) return FALSE;
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    g_draws.push_back(std::to_string(di->CtlType) + ":" + std::to_string(di->CtlID) + ":" +
                      std::to_string(static_cast<int>(di->itemID)) + ":" + std::to_string(di->itemState) + ":" +
                      std::to_string(di->rcItem.top) + (di->hDC ? "" : ":nodc"));
    return TRUE;
}

TEST_F(WindowsTest, OwnerDrawnControlsAreDrawnWhenInvalidated) {
    // An owner-drawn static with id 1 and an owner-drawn fixed list with strings, id 2.
    std::vector<BYTE> t = TemplateBuilder(WS_POPUP | WS_VISIBLE, 100, 100)
                              .Control(u"Static", 1, SS_OWNERDRAW, 0, 0, 40, 40)
                              .Control(u"ListBox", 2, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 50, 0, 40, 60)
                              .Build();
    g_draws.clear();
    HWND d = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, DrawProc, 0);
    ASSERT_NE(d, nullptr);
    HWND list = GetDlgItem(d, 2);
    // WM_MEASUREITEM comes when the list is created, so the height 20 holds before any item is
    // added.
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 20);  // WM_MEASUREITEM at creation
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    Ui_Pump();
    // Type 5 is the static, 2 the list; item 1 has state 1, selected, and top 20, one item height
    // below item 0.
    EXPECT_EQ(g_draws, (std::vector<std::string>{"5:1:0:0:0", "2:2:0:0:0", "2:2:1:1:20"}));
    g_draws.clear();
    // Once drawn, nothing is invalid, so a second pump draws nothing.
    Ui_Pump();
    EXPECT_TRUE(g_draws.empty());
    // Invalidated then disabled: UpdateWindow draws the static at once with state 4, disabled.
    InvalidateRect(GetDlgItem(d, 1), nullptr, TRUE);
    EnableWindow(GetDlgItem(d, 1), FALSE);
    UpdateWindow(d);
    EXPECT_EQ(g_draws, (std::vector<std::string>{"5:1:0:4:0"}));
    ShowWindow(d, SW_HIDE);
    g_draws.clear();
    Ui_Paint(d);
    EXPECT_TRUE(g_draws.empty());  // nothing hidden is drawn
    // No device context handed to WM_DRAWITEM is still live afterwards.
    EXPECT_EQ(Display_LiveDcs(), 0u);
}

LOGFONTW g_drawFont;

INT_PTR CALLBACK FontProc(HWND, UINT msg, WPARAM, LPARAM lp) {
    // Reads the font selected into the DC that WM_DRAWITEM hands over.
    if (msg != WM_DRAWITEM) return FALSE;
    g_drawFont = LOGFONTW{};
    GetObjectW(GetCurrentObject(reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hDC, OBJ_FONT), sizeof g_drawFont, &g_drawFont);
    return TRUE;
}

// An owner-drawn control of a dialog is drawn with the dialog's font in its
// DC ("MS Shell Dlg", 8 points), so that the captions it draws are as wide as
// the dialog's own texts.
TEST_F(WindowsTest, OwnerDrawnControlsDrawWithTheDialogFont) {
    std::vector<BYTE> t = TemplateBuilder(WS_POPUP | WS_VISIBLE, 100, 100)
                              .Control(u"Button", 1, BS_OWNERDRAW, 0, 0, 40, 14)
                              .Build();
    // Cleared first, so a draw that never came leaves an empty face name and the check fails.
    g_drawFont = LOGFONTW{};
    HWND d = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr, FontProc, 0);
    ASSERT_NE(d, nullptr);
    Ui_Pump();
    EXPECT_EQ(std::u16string(g_drawFont.lfFaceName), u"MS Shell Dlg");
    // A negative lfHeight is a character height in pixels, here 11.
    EXPECT_EQ(g_drawFont.lfHeight, -11);
    DestroyWindow(d);
    EXPECT_EQ(Display_LiveDcs(), 0u);
}

// ---- the property-sheet host ----

struct FakeDriver {
    // One dialog template per page; SheetFn adds a page for each at INIT.
    std::vector<std::vector<BYTE>> templates;
    std::vector<std::string> events;
    // The answers below are what PageProc stores in DWLP_MSGRESULT for kill-active, apply and
    // query-cancel.
    int killActiveAnswer = 0;
    int applyAnswer = PSNRET_NOERROR;
    int queryCancelAnswer = 0;
    bool failInit = false;
    // The lParam DESTROY brought; -1 until DESTROY comes.
    LONG_PTR destroyedWith = -1;
};
// The callbacks get no pointer to the test, so the fixture points this at its driver for each
// test.
FakeDriver* g_driver = nullptr;

// At WM_INITDIALOG lp is the page's PROPSHEETPAGEW, whose lParam, the page index, is kept in
// DWLP_USER to name the page in every event.
INT_PTR CALLBACK PageProc(HWND h, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lp);
        SetWindowLongPtrW(h, DWLP_USER, psp->lParam);
        g_driver->events.push_back("init" + std::to_string(psp->lParam));
        return TRUE;
    }
    if (msg != WM_NOTIFY) return FALSE;
    auto* n = reinterpret_cast<PSHNOTIFY*>(lp);
    std::string page = std::to_string(GetWindowLongPtrW(h, DWLP_USER));
    LONG_PTR answer = 0;
    switch (n->hdr.code) {
    case PSN_SETACTIVE:
        g_driver->events.push_back("setactive" + page);
        // Every activation posts PSM_CHANGED to the sheet, so a page that has been shown counts as
        // changed once the message is delivered.
        PostMessageW(GetParent(h), PSM_CHANGED, reinterpret_cast<WPARAM>(h), 0);
        break;
    case PSN_KILLACTIVE:
        g_driver->events.push_back("killactive" + page);
        answer = g_driver->killActiveAnswer;
        break;
    case PSN_APPLY:
        // "ok" is added when PSN_APPLY's lParam is non-zero, as the OK button's applies show.
        g_driver->events.push_back("apply" + page + (n->lParam ? "ok" : ""));
        answer = g_driver->applyAnswer;
        break;
    case PSN_RESET:
        g_driver->events.push_back("reset" + page);
        break;
    case PSN_QUERYCANCEL:
        g_driver->events.push_back("querycancel" + page);
        answer = g_driver->queryCancelAnswer;
        break;
    case PSN_HELP:
        g_driver->events.push_back("help" + page);
        break;
    default:
        return FALSE;
    }
    // Each handled notification answers through DWLP_MSGRESULT; a non-zero kill-active answer
    // keeps the page, and a query-cancel answer of TRUE refuses the cancel.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, answer);
    return TRUE;
}

// Logs each page-callback reason with the page index; only page 0 sets PSP_USECALLBACK, so only
// "...0" events appear.
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* psp) {
    g_driver->events.push_back(std::string(msg == PSPCB_CREATE ? "cb-create" : msg == PSPCB_RELEASE ? "cb-release"
                                                                                                   : "cb-addref") +
                               std::to_string(psp->lParam));
    return 1;
}

// Answers the sheet host by reason: INIT adds one page per template unless failInit, the header
// reason gives the title, SET_RESULT keeps the result, DESTROY records its lParam, and any other
// reason fails with -1.
LONG CALLBACK SheetFn(PROPSHEETUI_INFO* info, LPARAM lParam) {
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        if (g_driver->failInit) return -1;
        for (size_t i = 0; i < g_driver->templates.size(); ++i) {
            PROPSHEETPAGEW psp{};
            psp.dwSize = sizeof(psp);
            psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_HASHELP | (i == 0 ? PSP_USECALLBACK : 0);
            psp.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(g_driver->templates[i].data());
            std::u16string title = u"Page " + Widen(std::to_string(i));
            psp.pszTitle = title.c_str();
            psp.pfnDlgProc = PageProc;
            psp.lParam = static_cast<LPARAM>(i);
            psp.pfnCallback = PageCallback;
            // A refused page ends the loop, but INIT still succeeds with the pages added so far,
            // which the refused-pages test relies on.
            if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                       reinterpret_cast<LPARAM>(&psp), 0))
                break;
        }
        info->UserData = 1234;
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* hdr = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
        // Static so the title stays valid after SheetFn returns.
        static WCHAR title[] = u"Queue";
        // With PSUIHDRF_PROPTITLE the host shows "Queue" as "Queue Properties".
        hdr->Flags = PSUIHDRF_PROPTITLE;
        hdr->pTitle = title;
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
        // The result is logged and kept in info->Result.
        g_driver->events.push_back("set-result" + std::to_string(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result));
        info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
        return 1;
    case PROPSHEETUI_REASON_DESTROY:
        g_driver->events.push_back("destroy");
        // OK gives 1 here and Cancel gives 0, as the tests below check.
        g_driver->destroyedWith = lParam;
        return 1;
    default:
        return -1;
    }
}

class SheetHostTest : public ::testing::Test {
protected:
    // Three identical child page templates, each with one edit.
    void SetUp() override {
        Ui_Reset();
        g_driver = &driver_;
        for (int i = 0; i < 3; ++i)
            driver_.templates.push_back(TemplateBuilder(WS_CHILD | WS_CAPTION, 200, 150)
                                            .Control(u"Edit", kEdit, WS_TABSTOP, 10, 10, 50, 12)
                                            .Build());
    }
    void TearDown() override {
        Ui_Reset();
        EXPECT_EQ(Ui_LiveWindows(), 0u);
        // -1 lifts any page refusal a test set, so the next host takes every page.
        SheetHost_RefusePagesFrom(-1);
        g_driver = nullptr;
    }
    FakeDriver driver_;
};

TEST_F(SheetHostTest, PagesAreCreatedOnFirstActivationAndReleasedBeforeDestroy) {
    HWND sheet = SheetHost_Open(SheetFn, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SheetHost_PageCount(sheet), 3);
    EXPECT_EQ(SheetHost_PageTitle(sheet, 1), u"Page 1");
    EXPECT_EQ(SheetHost_Title(sheet), u"Queue Properties");
    EXPECT_NE(SheetHost_Page(sheet, 0), nullptr);
    // Pages are made when first shown: page 2 has no window before it is selected.
    EXPECT_EQ(SheetHost_Page(sheet, 2), nullptr);  // not shown yet
    EXPECT_EQ(GetParent(SheetHost_Page(sheet, 0)), sheet);
    EXPECT_TRUE(SheetHost_IsChanged(sheet, 0));  // PSM_CHANGED from PSN_SETACTIVE
    // Selecting page 2 hides page 0 and creates page 2, which sends init2, setactive2.
    EXPECT_TRUE(SheetHost_SelectPage(sheet, 2));
    EXPECT_FALSE(IsWindowVisible(SheetHost_Page(sheet, 0)));
    EXPECT_TRUE(IsWindowVisible(SheetHost_Page(sheet, 2)));
    driver_.killActiveAnswer = TRUE;  // the page refuses to be left
    // The refusal keeps page 2 current.
    EXPECT_FALSE(SheetHost_SelectPage(sheet, 0));
    EXPECT_EQ(SheetHost_Current(sheet), 2);
    driver_.killActiveAnswer = FALSE;
    // OK sends kill-active to the current page, PSN_APPLY to each page that was created, 0 and 2
    // but not 1, then the release of page 0's callback and DESTROY, and the sheet window is gone.
    EXPECT_TRUE(SheetHost_Ok(sheet));
    EXPECT_FALSE(SheetHost_IsOpen(sheet));
    EXPECT_FALSE(IsWindow(sheet));
    // cb-addref0 comes when page 0 is added and cb-create0 before its dialog is made; killactive2
    // appears twice, once for the refused switch and once for OK.
    std::vector<std::string> want{"cb-addref0", "cb-create0", "init0", "setactive0", "killactive0", "init2",
                                  "setactive2", "killactive2", "killactive2", "apply0ok", "apply2ok", "cb-release0",
                                  "destroy"};
    EXPECT_EQ(driver_.events, want);
    // OK gives DESTROY lParam 1.
    EXPECT_EQ(driver_.destroyedWith, 1);
}

TEST_F(SheetHostTest, ApplyCancelAndTheChangedState) {
    HWND sheet = SheetHost_Open(SheetFn, 0);
    ASSERT_NE(sheet, nullptr);
    HWND page = SheetHost_Page(sheet, 0);
    // The PSM_CHANGED posted at activation has been delivered, so Apply starts enabled.
    EXPECT_TRUE(SheetHost_ApplyEnabled(sheet));
    // Page 0 is the only changed page, so PSM_UNCHANGED disables Apply and PSM_CHANGED enables it
    // again.
    SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
    EXPECT_FALSE(SheetHost_ApplyEnabled(sheet));
    SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    // PSNRET_INVALID_NOCHANGEPAGE makes Apply fail and keeps the page changed and Apply enabled.
    driver_.applyAnswer = PSNRET_INVALID_NOCHANGEPAGE;
    EXPECT_FALSE(SheetHost_Apply(sheet));
    EXPECT_TRUE(SheetHost_ApplyEnabled(sheet));
    driver_.applyAnswer = PSNRET_NOERROR;
    EXPECT_TRUE(SheetHost_Apply(sheet));
    EXPECT_FALSE(SheetHost_IsChanged(sheet, 0));
    // The help request reaches PageProc as PSN_HELP on the current page.
    EXPECT_TRUE(SheetHost_Help(sheet));
    // The host passes SET_RESULT to SheetFn and answers what it returned, 1.
    EXPECT_EQ(SheetHost_SendSetResult(sheet, CPSUI_OK), 1);
    // A query-cancel answer of TRUE keeps the sheet open.
    driver_.queryCancelAnswer = TRUE;
    EXPECT_FALSE(SheetHost_Cancel(sheet));
    driver_.queryCancelAnswer = FALSE;
    driver_.events.clear();
    EXPECT_TRUE(SheetHost_Cancel(sheet));
    // A cancel that goes through: query, PSN_RESET, release, then DESTROY with lParam 0 and the
    // result CPSUI_CANCEL.
    EXPECT_EQ(driver_.events, (std::vector<std::string>{"querycancel0", "reset0", "cb-release0", "destroy"}));
    EXPECT_EQ(driver_.destroyedWith, 0);
    EXPECT_EQ(SheetHost_Result(sheet), CPSUI_CANCEL);
}

TEST_F(SheetHostTest, RefusedPagesFailedInitAndTheModalSheet) {
    // Refusing from index 1 on stops INIT's loop after one page.
    SheetHost_RefusePagesFrom(1);
    HWND sheet = SheetHost_Open(SheetFn, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SheetHost_PageCount(sheet), 1);
    SheetHost_Cancel(sheet);
    SheetHost_RefusePagesFrom(-1);

    driver_.failInit = true;
    driver_.events.clear();
    LONG r = 0;
    // Failing INIT gives no sheet, r receives INIT's -1, and DESTROY is still sent.
    EXPECT_EQ(SheetHost_Open(SheetFn, 0, nullptr, &r), nullptr);
    EXPECT_EQ(r, -1);
    // DESTROY is the only event: no page was added, so no page callback ran.
    EXPECT_EQ(driver_.events, (std::vector<std::string>{"destroy"}));
    driver_.failInit = false;

    // A modal sheet runs its script; one left open is cancelled.
    SheetHost_Script([](HWND s) {
        SheetHost_SelectPage(s, 1);
        SheetHost_Ok(s);
    });
    // Set to 99 so the checks show the call wrote a result.
    DWORD result = 99;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, SheetFn, 0, &result), 1);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));  // the fake sets no result
    // The second sheet has no script and is cancelled; the call still answers 1.
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, SheetFn, 0, &result), 1);
    // The host's own event list ends with DESTROY for the last sheet.
    auto ev = SheetHost_Events();
    EXPECT_EQ(ev.back().what, "DESTROY");
    EXPECT_EQ(Ui_LiveWindows(), 0u);
}

TEST_F(SheetHostTest, SnapshotOfASheet) {
    HWND sheet = SheetHost_Open(SheetFn, 0);
    ASSERT_NE(sheet, nullptr);
    std::filesystem::create_directories(QM_TEST_TMP);
    std::string path = std::string(QM_TEST_TMP) + "/sheet_snapshot.png";
    EXPECT_TRUE(Ui_Snapshot(sheet, path));
    // More than 100 bytes shows a picture was written, not just a header.
    EXPECT_GT(std::filesystem::file_size(path), 100u);
    std::filesystem::remove(path);
}

}  // namespace

// Progress bars keep their position inside the range: out-of-range positions
// go to the nearest end, stepping past the top starts over from the bottom,
// and each setter answers the previous value.
TEST_F(WindowsTest, ProgressBarKeepsItsPositionInItsRange) {
    // A progress bar of dlg_ with id 301; its defaults are range 0 to 100, step 10 and position 0.
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 10, dlg_,
                               reinterpret_cast<HMENU>(301), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    ControlState s = Ui_State(bar);
    EXPECT_EQ(s.kind, ControlKind::Progress);
    EXPECT_EQ(s.rangeLow, 0);
    EXPECT_EQ(s.rangeHigh, 100);
    EXPECT_EQ(s.step, 10);
    EXPECT_EQ(s.pos, 0);
    struct Case {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        LRESULT answer;
        int posAfter;
    };
    // Each row: message, wParam, lParam, expected answer, position after. PBM_SETRANGE answers the
    // old range packed as low word 0 and high word 100, and moves position 15 up to 20;
    // PBM_SETRANGE32 answers the old range in the same packing, and 20 lies inside 0 to 1000.
    const Case cases[] = {
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_SETPOS, 150, 0, 40, 100},                      // above the range: the top
        {PBM_SETPOS, static_cast<WPARAM>(-5), 0, 100, 0},   // below: the bottom
        {PBM_DELTAPOS, 25, 0, 0, 25},
        {PBM_SETSTEP, 30, 0, 10, 25},                       // the previous step
        {PBM_STEPIT, 0, 0, 25, 55},
        {PBM_STEPIT, 0, 0, 55, 85},
        {PBM_STEPIT, 0, 0, 85, 15},                         // 115 starts over: 15
        {PBM_SETRANGE, 0, MAKELPARAM(20, 60), MAKELONG(0, 100), 20},  // the position follows the range
        {PBM_SETRANGE32, 0, 1000, MAKELONG(20, 60), 20},
        {PBM_SETPOS, 999, 0, 20, 999},
        {PBM_GETPOS, 0, 0, 999, 999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageW(bar, c.msg, c.wp, c.lp), c.answer) << "message " << c.msg << " wParam " << c.wp;
        EXPECT_EQ(Ui_State(bar).pos, c.posAfter) << "message " << c.msg << " wParam " << c.wp;
    }
    PBRANGE r{};
    // With TRUE the answer is the low end, 0, and PBRANGE is filled; with FALSE it is the high
    // end, 1000.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r)), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1000);
    EXPECT_EQ(r.iLow, 0);
    EXPECT_EQ(r.iHigh, 1000);
}

// Where a link's words land on its line (the picture colours and underlines
// them there): after the words before it when the line reads left to right,
// at the left end of a right-to-left line whose last words it is.
TEST(DialogTextTest, SpansOfARangeFollowTheReadingOrder) {
    // Without the dialog face's metrics no width can be measured, so the test is skipped.
    if (DialogText_Metrics().height == 0) GTEST_SKIP() << "no dialog face installed";
    const std::u16string english = u"I agree to the licence agreement", words = u"I agree to the ";
    // Left to right, the link's span runs from the width of the words before it to the width of
    // the whole line.
    EXPECT_EQ(DialogText_Spans(english, false, words.size(), english.size()),
              (std::vector<std::pair<int, int>>{{DialogText_Width(words), DialogText_Width(english)}}));
    // The link's words, last in reading order, take the left end; the words
    // before them the rest up to the right end (a pixel of rounding apart
    // from their width alone).
    const std::u16string arabic = u"أوافق على اتفاقية الترخيص", first = u"أوافق على ";
    // Spans are pixel pairs from left to right of the line; both ranges here come out as one span
    // each.
    const auto link = DialogText_Spans(arabic, true, first.size(), arabic.size());
    const auto before = DialogText_Spans(arabic, true, 0, first.size());
    ASSERT_EQ(link.size(), 1u);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(link[0].first, 0);
    EXPECT_EQ(link[0].second, before[0].first);
    EXPECT_EQ(before[0].second, DialogText_Width(arabic));
    EXPECT_NEAR(link[0].second, DialogText_Width(arabic.substr(first.size())), 1);
    // English words inside a right-to-left line stay in their own order.
    const std::u16string mixed = u"اضغط Delete one للحذف", word = u"Delete";
    // The word's position in the mixed line; its span must be one run exactly as wide as the word.
    const size_t at = mixed.find(word);
    const auto spans = DialogText_Spans(mixed, true, at, at + word.size());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].second - spans[0].first, DialogText_Width(word));
}

// A message posted to another process's window goes through the owner's
// inbox on the machine's disk.  On a full disk it is not queued: the post
// fails, and neither the message nor a part of it is left in the inbox.
TEST(DesktopOnAFullDisk, APostTheDiskCannotHoldFailsAndLeavesNothing) {
    // A directory per process id, so concurrent runs do not share a disk.
    const std::filesystem::path disk =
        std::filesystem::path(QM_TEST_TMP) / ("desktop-disk." + std::to_string(::getpid()));
    std::filesystem::create_directories(disk);
    // 16u << 20 is 16 MiB; the lambda's report is the list of failures, empty when all went as
    // expected.
    qmtest::SmallDiskOutcome o = qmtest::OnSmallDisk(disk, 16u << 20, [&]() -> std::string {
        const std::string root = (disk / "machine").string();
        if (!winsim::Machine_Create(root)) return "could not make the machine";
        // Another process owns the window: it makes it, says so, and keeps it
        // until this one is done.
        int ready[2], done[2];
        // ready carries the other process's y or n; done is closed by this process to let the
        // other one end.
        if (pipe(ready) != 0 || pipe(done) != 0) return "pipe failed";
        // The child registers a class, makes a window of it, reports, then waits.
        const pid_t owner = fork();
        if (owner == 0) {
            close(ready[0]);
            close(done[1]);
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"Full Disk Owner";
            const bool made = RegisterClassExW(&wc) && CreateWindowExW(0, u"Full Disk Owner", u"Owner", WS_OVERLAPPED,
                                                                       0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            const char said = made ? 'y' : 'n';
            // One byte says whether the window exists; a failed write ends the child with 3.
            if (write(ready[1], &said, 1) != 1) _exit(3);
            char end;
            // Blocks until this process closes done's write end, retrying when a signal interrupts
            // the read.
            while (read(done[0], &end, 1) < 0 && errno == EINTR) {
            }
            // _exit ends the child without running exit handlers or destructors of the copied test
            // process.
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        std::string report;
        char made = 0;
        while (read(ready[0], &made, 1) < 0 && errno == EINTR) {
        }
        // Only after a "y" is the window looked up; it belongs to the other process.
        HWND remote = made == 'y' ? FindWindowW(u"Full Disk Owner", nullptr) : nullptr;
        if (!remote) report += "the other process's window was not found\n";
        {
            // 64 KiB blocks are written until a write fails, so the disk is full before the post.
            std::ofstream filler(disk / "filler", std::ios::binary);
            const std::string block(1 << 16, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        // The post has to fail with ERROR_NOT_ENOUGH_QUOTA; success or any other error is
        // reported.
        if (remote && PostMessageW(remote, WM_APP, 1, 2)) report += "the post on a full disk succeeded\n";
        else if (remote && GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            report += "the post failed with " + std::to_string(GetLastError()) + "\n";
        std::error_code ec;
        // The owner's inbox must hold no file; with the error_code, a missing directory simply
        // yields no entries.
        for (const auto& f : std::filesystem::directory_iterator(root + "/desktop/in-" + std::to_string(owner), ec))
            report += "left in the inbox: " + f.path().filename().string() + "\n";
        // Closing done lets the child end; it is then reaped, and an exit that is not a normal 0
        // is reported.
        close(done[1]);
        close(ready[0]);
        int st = 0;
        while (waitpid(owner, &st, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) report += "the window's process ended with " + std::to_string(st);
        return report;
    });
    std::error_code ec;
    // The disk directory is removed before the outcome is checked, so a skipped or failed run
    // leaves nothing behind.
    std::filesystem::remove_all(disk, ec);
    // Without a small disk of its own the check cannot be made, so the test is skipped rather than
    // failed.
    if (o.what == qmtest::SmallDiskOutcome::kNoDisk) GTEST_SKIP() << "no small disk of the test's own: " << o.report;
    ASSERT_EQ(o.what, qmtest::SmallDiskOutcome::kRan) << o.report;
    EXPECT_EQ(o.report, "");
}

namespace {

// The RGB pixels of a PNG picture the stand-in wrote (empty when it cannot
// be read).
struct Picture {
    // Three bytes per pixel, row after row; width and height stay 0 when the file could not be
    // read.
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
    // Packs pixel (x, y) as red, green, blue from high byte to low, at byte (y × width + x) × 3;
    // for example (2, 1) in a 220-wide picture starts at byte 666.
    DWORD At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return (static_cast<DWORD>(rgb[i]) << 16) | (static_cast<DWORD>(rgb[i + 1]) << 8) | rgb[i + 2];
    }
};
// Uses libpng's simplified reader: the header first, then the whole image as RGB into a buffer of
// PNG_IMAGE_SIZE bytes.
Picture ReadPicture(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    // A failed read returns a fresh Picture, so width 0 and no half-filled pixels reach the
    // caller.
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

// The colour family of a pixel, as a sign's colour reads: yellow, red,
// blue, or none of them (white, greys, black).
enum class Hue { None, Yellow, Red, Blue };
// Tests in order, yellow first: (255, 200, 0) is yellow; (200, 40, 40) is red since red exceeds
// green and blue by more than 80; (40, 80, 200) is blue; greys fail all three.
Hue HueOf(DWORD rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF), b = static_cast<int>(rgb & 0xFF);
    if (r > 180 && g > 150 && b < 120) return Hue::Yellow;
    if (r > g + 80 && r > b + 80) return Hue::Red;
    if (b > r + 80 && b > g + 40) return Hue::Blue;
    return Hue::None;
}

}  // namespace

// A progress bar fills from its start side: the left in a left-to-right
// window, the right in a mirrored one.
TEST_F(WindowsTest, AProgressBarFillsFromTheStartOfItsReadingDirection) {
    std::filesystem::create_directories(QM_TEST_TMP);
    // The same bar in a left-to-right frame and in a frame with WS_EX_LAYOUTRTL.
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "left to right");
        HWND frame = CreateWindowExW(mirrored ? WS_EX_LAYOUTRTL : 0, u"#32770", u"", WS_POPUP | WS_VISIBLE, 0, 0, 220,
                                     40, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        // The bar sets no layout of its own; it is mirrored or not only through its frame.
        HWND bar = CreateWindowExW(0, u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, frame, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(bar, nullptr);
        SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendMessageW(bar, PBM_SETPOS, 25, 0);
        const std::string path = std::string(QM_TEST_TMP) + "/windows_progress.png";
        ASSERT_TRUE(Ui_Snapshot(frame, path));
        const Picture p = ReadPicture(path);
        std::filesystem::remove(path);
        ASSERT_EQ(p.width, 220);
        // A quarter filled: the bar's first fifth is filled, its last is not.
        const DWORD left = p.At(20, 20), right = p.At(200, 20);
        // The bar covers x 10 to 210; a quarter of its 200 pixels is 50, so the fill runs 10 to 60
        // left to right or 160 to 210 mirrored, and x 20 and x 200 lie on opposite sides of it.
        EXPECT_NE(left, right);
        // Only the sample on the start side must show the fill colour.
        EXPECT_EQ(mirrored ? right : left, 0x3070D0u);
        DestroyWindow(frame);
    }
}

// A message box is a window while it is open: the caption, the style's
// icon, the text wrapped within the box and the style's buttons labelled
// in the user's display language, mirrored when it reads right to left;
// a run with QM_UI_SNAPSHOT_DIR writes its picture.
TEST_F(WindowsTest, AMessageBoxIsDrawnAsAWindowWithItsButtonsAndWrappedText) {
    // Long enough, with a line break and a long path, that the box has to wrap it to several
    // lines.
    const std::u16string longText =
        u"The uninstallation could not remove everything: these items of the driver stay, so the uninstallation "
        u"program and its install record stay in place as well:\nfile C:\\Windows\\System32\\spool\\drivers\\x64\\3\\"
        u"QM740.dll (it was being copied when the installation stopped: install again, then uninstall)";
    // Each case: the style, the display language, the buttons by id with their labels, and the
    // icon's hue.
    struct Case {
        UINT style;
        LANGID display;
        std::vector<std::pair<int, std::u16string>> buttons;
        Hue icon;  // the colour of the icon's sign: Windows' yellow warning triangle, red stop, blue i and ?
    } cases[] = {
        {MB_OK | MB_ICONWARNING, 0x0409, {{IDOK, u"OK"}}, Hue::Yellow},
        {MB_OKCANCEL, 0x040C, {{IDOK, u"OK"}, {IDCANCEL, u"Annuler"}}, Hue::None},
        {MB_YESNO | MB_ICONQUESTION | MB_RTLREADING | MB_RIGHT, 0x0401, {{IDYES, u"نعم"}, {IDNO, u"لا"}}, Hue::Blue},
        {MB_YESNOCANCEL | MB_ICONERROR, 0x0804, {{IDYES, u"是"}, {IDNO, u"否"}, {IDCANCEL, u"取消"}}, Hue::Red},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, 0x0409, {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}}, Hue::Blue},
        {MB_OK | MB_ICONEXCLAMATION, 0x0409, {{IDOK, u"OK"}}, Hue::Yellow},
    };
    // Kept so the user's display language can be put back after the cases.
    const LANGID was = Machine_Settings().userUiLangId;
    const std::string dir = std::string(QM_TEST_TMP) + "/windows_boxes";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // With the variable set, each box writes its picture into dir, counted after the loop.
    setenv("QM_UI_SNAPSHOT_DIR", dir.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style));
        Machine_Settings().userUiLangId = c.display;
        bool seen = false;
        // The hook runs while the box is open, so its window, controls and picture can be checked
        // there.
        MessageBox_SetOpenHook([&](const MessageBoxRecord& r) {
            seen = true;
            ASSERT_NE(r.window, nullptr);
            EXPECT_TRUE(IsWindowVisible(r.window));
            EXPECT_EQ(Ui_Text(r.window), u"Caption");
            // The box is mirrored exactly when the style has MB_RTLREADING.
            EXPECT_EQ((GetWindowLongPtrW(r.window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0,
                      (c.style & MB_RTLREADING) != 0);
            for (const auto& [id, label] : c.buttons) {
                HWND b = GetDlgItem(r.window, id);
                ASSERT_NE(b, nullptr) << id;
                EXPECT_EQ(Ui_Text(b), label);
            }
            // The low four bits pick the button set; only MB_OK and MB_OKCANCEL have an OK button.
            EXPECT_EQ(GetDlgItem(r.window, IDOK) != nullptr, (c.style & 0xF) <= MB_OKCANCEL);
            // The icon control exists exactly when one of the icon bits is set.
            EXPECT_EQ(GetDlgItem(r.window, 20) != nullptr, (c.style & 0xF0) != 0);  // the icon
            // The text wraps to lines that fit the box, all of it shown.
            HWND text = GetDlgItem(r.window, 0xFFFF);
            ASSERT_NE(text, nullptr);
            // The text control holds the whole text, none of it cut.
            EXPECT_EQ(Ui_Text(text), longText);
            RECT box{}, lines{};
            GetWindowRect(r.window, &box);
            GetWindowRect(text, &lines);
            EXPECT_LT(box.right - box.left, 800);
            // More than three line heights tall, so the text was wrapped rather than widened past
            // the box.
            EXPECT_GT(lines.bottom - lines.top, 3 * DialogText_Metrics().height);
            // Ui_TextOverflows lists texts that do not fit their controls; there must be none.
            EXPECT_TRUE(Ui_TextOverflows(r.window).empty());
            // The picture shows the style's icon, and only it, in its colour.
            const std::string shot = std::string(QM_TEST_TMP) + "/windows_box_icon.png";
            // A picture of the open box, read back pixel by pixel.
            ASSERT_TRUE(Ui_Snapshot(r.window, shot));
            const Picture p = ReadPicture(shot);
            std::filesystem::remove(shot);
            // Pixels counted by hue: the case's icon needs more than 200, the other two hues none
            // at all.
            std::map<Hue, int> hues;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) ++hues[HueOf(p.At(x, y))];
            for (const Hue h : {Hue::Yellow, Hue::Red, Hue::Blue})
                if (h == c.icon) EXPECT_GT(hues[h], 200) << static_cast<int>(h);
                else EXPECT_EQ(hues[h], 0) << static_cast<int>(h);
        });
        MessageBoxW(nullptr, longText.c_str(), u"Caption", c.style);
        // The hook captures c and seen of this round, so it is cleared before the next.
        MessageBox_SetOpenHook(nullptr);
        EXPECT_TRUE(seen);
    }
    unsetenv("QM_UI_SNAPSHOT_DIR");
    Machine_Settings().userUiLangId = was;
    // Each box's picture, and no window left open.
    size_t pictures = 0;
    // Every file in dir must be a readable PNG, one per box.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(e.path().extension(), ".png");
        EXPECT_GT(ReadPicture(e.path().string()).width, 0) << e.path();
        ++pictures;
    }
    EXPECT_EQ(pictures, std::size(cases));
    std::filesystem::remove_all(dir);
    // With the fixture dialog gone and each box closed, no window may remain.
    DestroyWindow(dlg_);
    EXPECT_EQ(Ui_LiveWindows(), 0u);
}
