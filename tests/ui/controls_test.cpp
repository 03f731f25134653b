// The page framework's control classes on the stand-in's controls, the text
// tests, MeasureValue, and the shared page helpers.
#include <cmath>
#include <fstream>

#include "platform/windows/uidriver.h"
#include "support/dialog_template.h"
#include "support/machine_fixture.h"
#include "ui/ui/controls.h"
#include "ui/ui/lang.h"
#include "ui/ui/pagehelp.h"
#include "ui/ui/sheet.h"

using namespace winsim;

namespace {

// Control ids for the dialog built in SetUp. GetDlgItem finds controls by these, so each must be
// unique in the template. kEditId is the one edit the IntegerEdit, DecimalEdit and spin tests all
// attach to.
enum : int { kEditId = 10, kSpinId = 11, kButtonA = 20, kButtonB = 21, kButtonC = 22, kDepA = 30, kDepB = 31,
             kCombo = 40, kStatic = 50 };

// While this is set, TestProc runs IntegerEdit_CheckTyping on it for every EN_CHANGE from kEditId.
// Tests set it only around live typing, and TearDown clears it, so a later EN_CHANGE never reaches
// an edit that has gone out of scope.
IntegerEdit* g_typing = nullptr;  // checked on EN_CHANGE while set
// The DecimalEdit counterpart of g_typing. If both are set, both checks run on the same change,
// integer first.
DecimalEdit* g_typingDecimal = nullptr;

// Dialog procedure for the test dialog. It returns TRUE for the two messages it handles and FALSE
// for all others, so default dialog handling still applies to them.
INT_PTR CALLBACK TestProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
    // Only EN_CHANGE from kEditId triggers the live checks. The dependant edits kDepA and kDepB
    // change without being checked.
    if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE && LOWORD(wp) == kEditId) {
        if (g_typing) IntegerEdit_CheckTyping(g_typing);
        if (g_typingDecimal) DecimalEdit_CheckTyping(g_typingDecimal);
        return TRUE;
    }
    // For WM_NOTIFY, lp is an NMHDR. On TTN_GETDISPINFOW it is the larger NMTTDISPINFOW, whose
    // szText holds 80 cells. The reply text is what PageHelpersTest expects Ctl_AddTooltip's
    // tooltip to show.
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TTN_GETDISPINFOW) {
        wcscpy_s16(reinterpret_cast<NMTTDISPINFOW*>(lp)->szText, 80, u"duplex is not available");
        return TRUE;
    }
    return FALSE;
}

// Fixture holding a modeless dialog with one control of each kind the control classes wrap. The
// language flags are reset before and after each test.
class ControlsTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Lang_DecimalComma and Lang_RightToLeft are process-wide globals that tests switch on.
        // They are reset here and in TearDown so one test's language never leaks into the next.
        Lang_DecimalComma = false;
        Lang_RightToLeft = false;
        // In the template, WS_GROUP on button A starts the A/B radio group. WS_GROUP on C starts a
        // new group, so the auto radio buttons stop before the checkbox. Positions and sizes are
        // in dialog units, and the combo's 60 is its drop-down height.
        tmpl_ = TemplateBuilder(WS_POPUP | WS_VISIBLE, 200, 150)
                    .Control(u"Edit", kEditId, WS_BORDER | WS_TABSTOP, 10, 10, 40, 12)
                    .Control(u"msctls_updown32", kSpinId, UDS_ALIGNRIGHT, 50, 10, 10, 12)
                    .Control(u"Button", kButtonA, BS_AUTORADIOBUTTON | WS_GROUP, 10, 30, 40, 10, u"A")
                    .Control(u"Button", kButtonB, BS_AUTORADIOBUTTON, 10, 45, 40, 10, u"B")
                    .Control(u"Button", kButtonC, BS_AUTOCHECKBOX | WS_GROUP, 10, 60, 40, 10, u"C")
                    .Control(u"Edit", kDepA, WS_BORDER, 60, 30, 40, 12)
                    .Control(u"Edit", kDepB, WS_BORDER, 60, 45, 40, 12)
                    .Control(u"ComboBox", kCombo, CBS_DROPDOWNLIST, 10, 80, 80, 60)
                    .Control(u"Static", kStatic, SS_ICON, 100, 80, 10, 10)
                    .Build();
        // Creates the dialog from the in-memory template with TestProc as its procedure and no
        // owner.
        dlg_ = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl_.data()), nullptr,
                                          TestProc, 0);
        // ASSERT in SetUp ends the test early if the dialog could not be created, so no test body
        // runs on a null dialog.
        ASSERT_NE(dlg_, nullptr);
    }
    // Clears the live-typing pointers before the base TearDown, so no message sent during teardown
    // reaches an edit object that no longer exists.
    void TearDown() override {
        g_typing = nullptr;
        g_typingDecimal = nullptr;
        Lang_DecimalComma = false;
        Lang_RightToLeft = false;
        MachineTest::TearDown();
    }
    // Reads a control's text through the UI driver rather than GetWindowTextW.
    std::u16string Text(int id) { return Ui_Text(GetDlgItem(dlg_, id)); }
    void SetText(int id, const char16_t* t) { SetWindowTextW(GetDlgItem(dlg_, id), t); }

    // Builds an IntegerEdit attached to kEditId with the given range, length limit and sign rule.
    // It is returned by value, so the dialog, id and control handle travel with the copy. Callers
    // pass bounds just past the whole numbers, such as 90.0001, and expect corrections to show the
    // whole number, 90.
    IntegerEdit MakeInteger(float lo, float hi, int maxLength, bool isSigned) {
        IntegerEdit e;
        e.Attach(dlg_, kEditId);
        e.range.minimum = lo;
        e.range.maximum = hi;
        e.maxLength = maxLength;
        e.isSigned = isSigned;
        return e;
    }

    std::vector<BYTE> tmpl_;
    HWND dlg_ = nullptr;
};

// Before Attach, a wrapper has id -1 and a null control. Attach returns the child window and
// records the dialog. Enable(false) acts on that child.
TEST_F(ControlsTest, AttachFindsTheControlAndEnableFollows) {
    ComboBox c;
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.control, nullptr);
    EXPECT_EQ(c.Attach(dlg_, kCombo), GetDlgItem(dlg_, kCombo));
    EXPECT_EQ(c.dialog, dlg_);
    c.Enable(false);
    EXPECT_FALSE(IsWindowEnabled(c.control));
    IntegerSpin spin;
    spin.Attach(dlg_, kSpinId);
    UDACCEL accel{};
    // UDM_GETACCEL returns how many accelerations the spin holds. After IntegerSpin::Attach there
    // is exactly one: nSec 200 and nInc 1.
    EXPECT_EQ(SendMessageW(spin.control, UDM_GETACCEL, 1, reinterpret_cast<LPARAM>(&accel)), 1);
    EXPECT_EQ(accel.nSec, 200u);
    EXPECT_EQ(accel.nInc, 1u);
    SendMessageW(c.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
    SendMessageW(c.control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    SendMessageW(c.control, CB_SETITEMDATA, 1, 9);
    // FindItemData returns the index of the item whose data matches. Only item 1 was given data
    // (9), so 77 finds nothing and gives -1.
    EXPECT_EQ(ComboBox_FindItemData(&c, 9), 1);
    EXPECT_EQ(ComboBox_FindItemData(&c, 77), -1);
    WCHAR buf[8];
    // With no current selection, GetSelectedText returns -1.
    EXPECT_EQ(ComboBox_GetSelectedText(&c, buf, 8), -1);
    SendMessageW(c.control, CB_SETCURSEL, 1, 0);
    // The return value is the number of characters written without the terminator: 6 for "Letter".
    EXPECT_EQ(ComboBox_GetSelectedText(&c, buf, 8), 6);
    EXPECT_EQ(std::u16string(buf), u"Letter");
    EXPECT_EQ(ComboBox_GetSelectedText(&c, buf, 4), 3);  // cut to the caller's buffer
}

// One input for the integer edit, with the result and text expected after Validate and,
// separately, after IntegerEdit_CheckTyping. A result of 1 means the text was accepted or
// corrected into range; -1 means it was rejected.
struct IntegerCase {
    float lo, hi;
    bool isSigned;
    const char16_t* text;
    int validate;                 // IntegerEdit::Validate
    const char16_t* afterValidate;
    int typing;                   // IntegerEdit_CheckTyping
    const char16_t* afterTyping;
};

TEST_F(ControlsTest, IntegerEditValidationAndTypingChecks) {
    // Worked reading of the first rows: "-95" is below -90.0001, so both checks clamp it to "-90"
    // and return 1. A lone "-" fails Validate with -1, but passes the typing check, where it may
    // still become a number.
    const IntegerCase cases[] = {
        {-90.0001f, 90.0001f, true, u"-95", 1, u"-90", 1, u"-90"},
        {-90.0001f, 90.0001f, true, u"95", 1, u"90", 1, u"90"},
        {-90.0001f, 90.0001f, true, u"-", -1, u"-", 1, u"-"},
        {-90.0001f, 90.0001f, true, u"12a", -1, u"12a", -1, u"7"},  // typing restores the last accepted text
        {-90.0001f, 90.0001f, true, u"1234", -1, u"7", -1, u"7"},  // too long: undone / last accepted
        {24.99999f, 400.001f, false, u"3", 1, u"25", 1, u"3"},     // short texts are still being typed
        {24.99999f, 400.001f, false, u"0", 1, u"25", 1, u"0"},     // 0 is never corrected while typing
        {24.99999f, 400.001f, false, u"500", 1, u"400", 1, u"400"},
        {-0.001f, 100.001f, false, u"101", 1, u"100", 1, u"100"},
        {0.9999f, 999.0001f, false, u"0", 1, u"1", 1, u"0"},  // a bound below 1 shows as 1, not 0
    };
    // Each case starts twice from the same state, text "7" with "7" as the last accepted text:
    // once for Validate and once for the typing check. That way neither check sees what the other
    // left. maxLength is 3 here, so "1234" counts as too long.
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        IntegerEdit e = MakeInteger(c.lo, c.hi, 3, c.isSigned);
        // lastAccepted is the text the typing check puts back on a bad input; for "12a" that is
        // "7".
        wcscpy_s16(e.lastAccepted, kControlTextCells, u"7");
        SetText(kEditId, u"7");
        // g_typing is null here, so TestProc does not check each keystroke, and the text stays as
        // typed until the explicit call below.
        Ui_Type(e.control, c.text);
        EXPECT_EQ(e.Validate(), c.validate);
        EXPECT_EQ(Text(kEditId), c.afterValidate);
        SetText(kEditId, u"7");
        Ui_Type(e.control, c.text);
        EXPECT_EQ(IntegerEdit_CheckTyping(&e), c.typing);
        EXPECT_EQ(Text(kEditId), c.afterTyping);
    }
    // Blanks around a number: valid as it is; blanks only: the last accepted text.
    IntegerEdit e = MakeInteger(-90.0001f, 90.0001f, 4, true);
    // maxLength is 4 for this edit, so " 45 " with its two blanks still fits and validates as 45.
    wcscpy_s16(e.lastAccepted, kControlTextCells, u"12");
    SetText(kEditId, u" 45 ");
    EXPECT_EQ(e.Validate(), 1);
    // Blanks alone are not a number. Validate still returns 1, but puts back the last accepted
    // text, "12".
    SetText(kEditId, u"   ");
    EXPECT_EQ(e.Validate(), 1);
    EXPECT_EQ(Text(kEditId), u"12");
    // Live checking from EN_CHANGE as a page does it.
    IntegerEdit live = MakeInteger(-90.0001f, 90.0001f, 3, true);
    // With g_typing set, every EN_CHANGE while "-95" is typed runs the typing check, so the edit
    // ends at "-90" without an explicit call.
    g_typing = &live;
    Ui_Type(live.control, u"-95");
    EXPECT_EQ(Text(kEditId), u"-90");
    g_typing = nullptr;
    int v = 0;
    // GetValue works on the text passed in, not on the control: it trims " 42 " to "42" in place
    // and parses it. A blank inside the digits, as in "4 2", fails with -1.
    WCHAR t[16] = u" 42 ";
    EXPECT_EQ(IntegerEdit_GetValue(&live, &v, t), 1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(std::u16string(t), u"42");
    WCHAR bad[16] = u"4 2";
    EXPECT_EQ(IntegerEdit_GetValue(&live, &v, bad), -1);
}

TEST_F(ControlsTest, DecimalEditReadsWritesAndValidates) {
    DecimalEdit e;
    e.Attach(dlg_, kEditId);
    // The bounds sit just past 90 and 217 so that clamping shows exactly "217.0". decimals 1
    // limits both what SetValue writes and what validation accepts.
    e.range.minimum = 89.9999f;
    e.range.maximum = 217.0001f;
    e.decimals = 1;
    e.maxLength = 5;
    // With one decimal, 150.25 is shown as "150.2", and reading it back gives a float close to
    // 150.2.
    DecimalEdit_SetValue(&e, 150.25);
    EXPECT_EQ(Text(kEditId), u"150.2");
    float v = 0;
    EXPECT_EQ(DecimalEdit_GetValue(&e, &v), 1);
    EXPECT_NEAR(v, 150.20001, 1e-4);
    SetText(kEditId, u"300");
    // 300 is above the maximum, so Validate clamps it and rewrites it with the one allowed
    // decimal, "217.0", returning 1.
    EXPECT_EQ(e.Validate(), 1);
    EXPECT_EQ(Text(kEditId), u"217.0");
    SetText(kEditId, u"1.25");
    EXPECT_EQ(e.Validate(), -1);  // too many decimals
    EXPECT_EQ(DecimalEdit_GetValue(&e, &v), -1);
    // After the failed check and read, the focus is on the edit itself.
    EXPECT_EQ(GetFocus(), e.control);
    // ".5" has no digit before the point, which Text_IsDecimal rejects, so it fails here too.
    Ui_Type(e.control, u".5");
    EXPECT_EQ(e.Validate(), -1);
    // Typing: a bad text is replaced by the last accepted one.
    wcscpy_s16(e.lastAccepted, kControlTextCells, u"100.0");
    // A blank between digits makes the typing check fail, and the edit returns to lastAccepted,
    // "100.0".
    SetText(kEditId, u"1 0");
    EXPECT_EQ(DecimalEdit_CheckTyping(&e), -1);
    EXPECT_EQ(Text(kEditId), u"100.0");
    SetText(kEditId, u"123.4");
    // A text that passes the typing check becomes the new lastAccepted, so the next bad input
    // returns to "123.4".
    EXPECT_EQ(DecimalEdit_CheckTyping(&e), 1);
    EXPECT_EQ(std::u16string(e.lastAccepted), u"123.4");
    // Decimal comma languages: "," is the separator and the decimals limit
    // still holds.
    Lang_DecimalComma = true;
    // In comma mode SetValue writes "99,5" and GetValue reads it. "99,55" has two decimals against
    // the limit of one, so it fails. The dot form "99.5" is no longer a decimal text, so the
    // typing check rejects it.
    DecimalEdit_SetValue(&e, 99.5);
    EXPECT_EQ(Text(kEditId), u"99,5");
    EXPECT_EQ(DecimalEdit_GetValue(&e, &v), 1);
    EXPECT_NEAR(v, 99.50001, 1e-4);
    SetText(kEditId, u"99,55");
    EXPECT_EQ(DecimalEdit_GetValue(&e, &v), -1);
    SetText(kEditId, u"99.5");
    EXPECT_EQ(DecimalEdit_CheckTyping(&e), -1);
}

TEST_F(ControlsTest, SpinsStepInsideTheRange) {
    IntegerEdit e = MakeInteger(-90.0001f, 90.0001f, 3, true);
    IntegerSpin spin;
    spin.Attach(dlg_, kSpinId);
    // Bind ties the spin to the edit it steps; for an integer edit the step is 1.
    spin.Bind(&e);
    EXPECT_EQ(spin.step, 1);
    SetText(kEditId, u"89");
    // From 89, one step up gives 90, which is inside 90.0001. The next step would give 91, so Step
    // returns false and leaves the text at 90.
    EXPECT_TRUE(spin.Step(true));
    EXPECT_EQ(Text(kEditId), u"90");
    EXPECT_FALSE(spin.Step(true));
    EXPECT_EQ(Text(kEditId), u"90");
    SetText(kEditId, u"x");
    EXPECT_TRUE(spin.Step(false));  // a bad text starts from 0
    EXPECT_EQ(Text(kEditId), u"-1");

    DecimalEdit d;
    d.Attach(dlg_, kEditId);
    // The DecimalSpin's step follows the bound edit's decimals: 2 decimals give 0.01. From 8.53
    // one step reaches 8.54, inside 8.5401. 8.55 would pass it, so the second step fails.
    d.decimals = 2;
    d.range.minimum = 3.5399f;
    d.range.maximum = 8.5401f;
    DecimalSpin ds;
    ds.Bind(&d);
    EXPECT_NEAR(ds.step, 0.01f, 1e-7);
    SetText(kEditId, u"8.53");
    EXPECT_TRUE(ds.Step(true));
    EXPECT_EQ(Text(kEditId), u"8.54");
    EXPECT_FALSE(ds.Step(true));
}

TEST_F(ControlsTest, GroupsCheckAndEnableTheirDependants) {
    GroupButton a, b;
    a.Attach(dlg_, kButtonA);
    b.Attach(dlg_, kButtonB);
    // Both dependants are first built on kEditId by MakeInteger and then re-attached to their own
    // edits.
    IntegerEdit depA = MakeInteger(0, 1, 1, false), depB = MakeInteger(0, 1, 1, false);
    depA.Attach(dlg_, kDepA);
    depB.Attach(dlg_, kDepB);
    a.Add(&depA);
    // A null dependant or member is ignored. Here the group still has exactly 2 members.
    a.Add(nullptr);
    b.Add(&depB);
    RadioGroup group;
    group.Add(&a);
    group.Add(&b);
    group.Add(nullptr);
    EXPECT_EQ(group.members.size(), 2u);
    // Select checks the member whose id matches and enables only that member's dependants.
    group.Select(kButtonB);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kButtonB), 1u);
    EXPECT_TRUE(IsWindowEnabled(depB.control));
    group.Select(999);  // no member: every one unchecked, dependants disabled
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kButtonA), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kButtonB), 0u);
    EXPECT_FALSE(IsWindowEnabled(depB.control));
    // SelectIf checks its button either way. It returns true and enables its dependants only when
    // the value is its own id.
    EXPECT_TRUE(a.SelectIf(kButtonA));
    EXPECT_TRUE(IsWindowEnabled(depA.control));
    EXPECT_FALSE(a.SelectIf(kButtonB));  // a foreign value: still checked, dependants off
    EXPECT_EQ(IsDlgButtonChecked(dlg_, kButtonA), 1u);
    EXPECT_FALSE(IsWindowEnabled(depA.control));
    // Disabling the group disables every member button and their dependants.
    group.Enable(false);
    EXPECT_FALSE(IsWindowEnabled(a.control));
    EXPECT_FALSE(IsWindowEnabled(b.control));
    EXPECT_FALSE(IsWindowEnabled(depA.control));
}

TEST(TextHelpersTest, TestsTrimsAndSeparators) {
    Lang_DecimalComma = false;
    // Rules shown by the table: the empty text passes all three tests. A sign needs digits after
    // it and only one is allowed. A decimal needs a digit before its single point. With
    // Lang_DecimalComma off, a comma is not a separator.
    struct {
        const char16_t* text;
        bool isSigned, isUnsigned, isDecimal;
    } cases[] = {
        {u"", true, true, true},      {u"-", false, false, false}, {u"-12", true, false, false},
        {u"12", true, true, true},    {u"1.5", false, false, true}, {u".5", false, false, false},
        {u"1.2.3", false, false, false}, {u"1,5", false, false, false}, {u"--1", false, false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(Text_IsSignedInteger(c.text), c.isSigned);
        EXPECT_EQ(Text_IsUnsignedInteger(c.text), c.isUnsigned);
        EXPECT_EQ(Text_IsDecimal(c.text), c.isDecimal);
    }
    // TrimSpaces removes ideographic spaces (U+3000) as well as ordinary blanks from both ends, in
    // place, and keeps the blank inside "a b".
    WCHAR t[32] = u"\u3000 a b \u3000";
    Text_TrimSpaces(t);
    EXPECT_EQ(std::u16string(t), u"a b");
    // A text of blanks alone is trimmed to the empty string.
    WCHAR blanks[8] = u"\u3000\u3000";
    Text_TrimSpaces(blanks);
    EXPECT_EQ(blanks[0], 0);
    // CommaToDot turns "1,5" into "1.5", which is a decimal text in dot mode, and DotToComma turns
    // it back.
    WCHAR comma[8] = u"1,5";
    Text_CommaToDot(comma);
    EXPECT_TRUE(Text_IsDecimal(comma));
    Text_DotToComma(comma);
    EXPECT_EQ(std::u16string(comma), u"1,5");
    // CountDecimals counts the digits after the separator: 3 for "12.345". A text that starts with
    // the separator counts 0. In comma mode only ',' separates, so "12.34" counts 0.
    EXPECT_EQ(Text_CountDecimals(u"12.345"), 3);
    EXPECT_EQ(Text_CountDecimals(u".5"), 0);
    EXPECT_EQ(Text_CountDecimals(u"12"), 0);
    Lang_DecimalComma = true;
    EXPECT_EQ(Text_CountDecimals(u"12,34"), 2);
    EXPECT_EQ(Text_CountDecimals(u"12.34"), 0);
    Lang_DecimalComma = false;
}

TEST(MeasureValueTest, ConversionsFormatsAndComparison) {
    // 2100 dots at 600 per inch is 3.5 inches, which is 3.5 x 25.4 = 88.9 mm. The last field is
    // the number of decimals formatted: 1 gives "88.9", 2 gives "3.50".
    MeasureValue dots{600, kUnitDots, 2100, 1};
    EXPECT_NEAR(MeasureValue_ToMillimetres(dots), 88.9, 1e-9);
    WCHAR out[64];
    MeasureValue_FormatMillimetres(dots, out);
    EXPECT_EQ(std::u16string(out), u"88.9");
    MeasureValue inch{600, kUnitDots, 2100, 2};
    EXPECT_NEAR(MeasureValue_ToInches(inch), 3.5, 1e-6);
    MeasureValue_FormatInches(inch, out);
    EXPECT_EQ(std::u16string(out), u"3.50");
    MeasureValue mm{600, kUnitMillimetres, 88.9, 1};
    // Converting back, 88.9 mm gives 2100 dots within 0.01.
    EXPECT_NEAR(MeasureValue_ToDots(MeasureValue{600, kUnitMillimetres, 88.9, 0}), 2100.0, 0.01);
    // Compare holds for 88.9 mm against 2100 dots, fails for 89.0 mm, and fails for an unknown
    // unit code such as 9.
    EXPECT_TRUE(MeasureValue_Compare(mm, dots));
    MeasureValue mm2{600, kUnitMillimetres, 89.0, 1};
    EXPECT_FALSE(MeasureValue_Compare(mm2, dots));
    MeasureValue odd{600, 9, 1, 1};
    EXPECT_FALSE(MeasureValue_Compare(odd, dots));
    // With unit 2, Round cuts 3.456789 down to 3.456, not 3.457. With unit 1 the value comes back
    // unchanged.
    EXPECT_NEAR(MeasureValue_Round(MeasureValue{600, 2, 0, 2}, 3.456789), 3.456, 1e-6);
    EXPECT_EQ(MeasureValue_Round(MeasureValue{600, 1, 0, 1}, 3.456789), 3.456789);
}

// ---- shared page helpers ----

DRVEXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID);

// Extends the dialog fixture with what the page helpers read: the installed driver, its loaded UI
// plug-in, an open printer, and a sheet context stored in the dialog's DWLP_USER.
class PageHelpersTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        InstallDriver();
        plugin_ = LoadLibraryW((KnownFolder_DriverDir() + u"\\QM-L740ui.dll").c_str());
        ASSERT_NE(plugin_, nullptr);
        // Points the shared module handle at the loaded plug-in. TearDown sets it back to null
        // before FreeLibrary, so nothing keeps using a freed module.
        g_hModule = plugin_;
        std::u16string q = kQueue;
        ASSERT_TRUE(OpenPrinterW(q.data(), &printer_, nullptr));
        ctx_ = Sheet_CreateContext(printer_, nullptr);
        ASSERT_NE(ctx_, nullptr);
        // The helpers take the sheet context from the dialog's DWLP_USER slot, so it must be
        // stored before any helper runs.
        SetWindowLongPtrW(dlg_, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx_));
    }
    void TearDown() override {
        // Teardown runs in reverse order of SetUp: UI state, then the context, then its printer
        // handle, then the plug-in.
        Ui_Reset();
        Sheet_FreeContext(ctx_);
        ClosePrinter(printer_);
        // The sheet loaded the global language library and made the
        // activation context, which the plug-in keeps until it is unloaded:
        // release them as unloading does.
        DllMain(plugin_, DLL_PROCESS_DETACH, nullptr);
        g_hModule = nullptr;
        FreeLibrary(plugin_);
        ControlsTest::TearDown();
    }
    HMODULE plugin_ = nullptr;
    HANDLE printer_ = nullptr;
    SheetContext* ctx_ = nullptr;
};

TEST_F(PageHelpersTest, TextsOfTheLanguageLibrary) {
    WCHAR name[130];
    // The return value is the length of the name written, 8 for "Untitled".
    EXPECT_EQ(Res_GetChangedSettingsName(dlg_, name), 8);
    EXPECT_EQ(std::u16string(name), u"Untitled");
    EXPECT_TRUE(Lang_UsesDecimalPoint(dlg_));
    WatermarkDialogParams params{FALSE, ctx_};
    // The name comparison is case-sensitive: the lower-case form does not match.
    EXPECT_TRUE(Res_IsNamedLikeString5025(u"New Watermark", &params));
    EXPECT_FALSE(Res_IsNamedLikeString5025(u"new watermark", &params));
    // Each entry pairs a string id with the item's data. The string for id 999 is missing, so its
    // item shows the "id:999 missing!" text.
    const ComboTableEntry table[] = {{106, 1}, {216, 2}, {999, 3}};
    Combo_FillFromTable(dlg_, kCombo, 3, table, 1);
    ControlState s = Ui_State(GetDlgItem(dlg_, kCombo));
    ASSERT_EQ(s.items.size(), 3u);
    EXPECT_EQ(s.items[0], u"Basic");
    EXPECT_EQ(s.items[2], u"id:999 missing!");
    EXPECT_EQ(s.itemData[1], 2);
    EXPECT_EQ(s.selection, 1);
}

TEST_F(PageHelpersTest, ControlsIconsTooltipsAndItemHeights) {
    // The warning icon is put on the static control, but the control stays hidden.
    Ctl_SetWarningIcon(dlg_, kStatic);
    ControlState s = Ui_State(GetDlgItem(dlg_, kStatic));
    EXPECT_NE(s.image, nullptr);
    EXPECT_FALSE(s.visible);
    // The tooltip's text comes from TestProc's TTN_GETDISPINFOW reply, not from the tooltip
    // itself. It is capped at 300 pixels wide and is not topmost.
    HWND tip = Ctl_AddTooltip(dlg_, kButtonC);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Ui_TooltipText(GetDlgItem(dlg_, kButtonC)), u"duplex is not available");
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 300);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPBKCOLOR, 0, 0)), 0xD8F6FFu);
    EXPECT_EQ(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    MEASUREITEMSTRUCT mi{};
    mi.CtlID = kCombo;
    // The item height follows the display DPI: 16 at 96 dpi and 24 at 144 dpi, which is 16 x 144 /
    // 96.
    Font_BoldHeight(dlg_, &mi);
    EXPECT_EQ(mi.itemHeight, 16u);
    Display_SetDpi(144);
    Font_BoldHeight(dlg_, &mi);
    EXPECT_EQ(mi.itemHeight, 24u);
    // DPI goes back to 96 for later tests. No device context may stay open after the measuring.
    Display_SetDpi(96);
    EXPECT_EQ(Display_LiveDcs(), 0u);
}

TEST_F(PageHelpersTest, OpenFileDialog) {
    WCHAR path[256] = u"C:\\Pictures";
    // The first scripted answer picks a file, so BrowseOpen returns 1 and replaces the path. The
    // empty second answer cancels, so it returns 0 and the path is kept.
    FileDialog_Script({u"C:\\Pictures\\logo.bmp", u""});
    EXPECT_EQ(File_BrowseOpen(dlg_, 0, path, u"bitmap file (*.bmp)\0*.bmp\0"), 1);
    EXPECT_EQ(std::u16string(path), u"C:\\Pictures\\logo.bmp");
    EXPECT_EQ(File_BrowseOpen(dlg_, 0, path, u"bitmap file (*.bmp)\0*.bmp\0"), 0);
    EXPECT_EQ(std::u16string(path), u"C:\\Pictures\\logo.bmp");
    // The first recorded dialog opened in the folder from the path passed in, with a 260-cell file
    // buffer, the first filter, and an empty title.
    auto rec = FileDialog_Records();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].flags, 0x40806u);
    EXPECT_EQ(rec[0].initialDir, u"C:\\Pictures");
    EXPECT_EQ(rec[0].maxFile, 260u);
    EXPECT_EQ(rec[0].filterIndex, 1u);
    EXPECT_EQ(rec[0].title, u"");
}

TEST_F(PageHelpersTest, SettingsTraysAndAdministrators) {
    const struct {
        int index;
        SHORT source;
    } sources[] = {{0, DMBIN_AUTO}, {1, 4}, {2, 1}, {3, 257}, {4, 258}, {5, 258}, {-1, 258}};
    // Each tray index maps to a default source. Indexes 4, 5 and -1 all give 258.
    for (auto& c : sources) {
        Source_SetDefault(c.index, ctx_);
        EXPECT_EQ(ctx_->pPublic->dmDefaultSource, c.source) << c.index;
    }

    HANDLE admin = nullptr;
    // Writing printer data needs a handle with full access. The handle printer_ from SetUp is only
    // used for reading.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string q = kQueue;
    ASSERT_TRUE(OpenPrinterW(q.data(), &admin, &all));
    // Stores a declared size and a record of the given length separately, so the two can disagree.
    auto store = [&](DWORD declared, DWORD actual) {
        BYTE record[32] = {1, 0, 0, 0, 2};
        SetPrinterDataW(admin, const_cast<LPWSTR>(u"TrayInstallSize"), REG_DWORD, reinterpret_cast<LPBYTE>(&declared),
                        4);
        SetPrinterDataW(admin, const_cast<LPWSTR>(u"TrayInstall"), REG_BINARY, record, actual);
    };
    DWORD size = 0;
    // Nothing stored gives null. A 20-byte record comes back with size 20 and its byte 4 intact,
    // and the caller frees it with LocalFree.
    EXPECT_EQ(TrayInstall_Read(printer_, &size), nullptr);  // nothing stored
    store(20, 20);
    BYTE* r = TrayInstall_Read(printer_, &size);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(r[4], 2);
    LocalFree(r);
    // A null result comes back for a record too short, for a declared size larger than what was
    // stored, and for a zero size.
    store(8, 8);  // shorter than the record its callers read
    EXPECT_EQ(TrayInstall_Read(printer_, &size), nullptr);
    store(20, 8);
    EXPECT_EQ(TrayInstall_Read(printer_, &size), nullptr);
    store(0, 0);
    EXPECT_EQ(TrayInstall_Read(printer_, &size), nullptr);
    ClosePrinter(admin);

    const struct {
        bool isAdmin, enabled;
        DWORD major;
        bool expected;
    } admins[] = {{true, true, 10, true}, {true, false, 10, false}, {true, false, 6, false},
                  {true, false, 5, true}, {false, true, 10, false}};
    // Token_IsAdmin is true for an enabled administrator, and for one not enabled only when the
    // major version is 5. A non-administrator is false whatever the other flags are.
    for (auto& c : admins) {
        Machine_Settings().isAdmin = c.isAdmin;
        Machine_Settings().adminEnabled = c.enabled;
        Machine_Settings().osMajor = c.major;
        EXPECT_EQ(Token_IsAdmin(), c.expected) << c.isAdmin << c.enabled << c.major;
    }
    // Every token handle opened by the checks must be closed.
    EXPECT_EQ(Handle_CountKind("token"), 0u);
}

TEST_F(PageHelpersTest, MessageBoxesTakeTheirTextsAndCaptions) {
    // The scripted IDNO is what the yes/no question returns. Each call adds one record, so four
    // calls give four boxes in call order.
    MessageBox_Script({IDNO});
    UiMessage m{dlg_, 5005};
    EXPECT_EQ(Ui_AskYesNo(&m), IDNO);
    Ui_Error(&m);
    // Right-to-left adds MB_RIGHT and MB_RTLREADING to the warning's style.
    Lang_RightToLeft = true;
    Ui_Warning(&m);
    WatermarkDialogParams params{TRUE, ctx_};
    // Ui_WarningFromParams reads WatermarkDialogParams from the owner's DWLP_USER, so that slot
    // now holds the params instead of the context. Id 4321 has no string, so the box shows the
    // "missing" text.
    SetWindowLongPtrW(dlg_, DWLP_USER, reinterpret_cast<LONG_PTR>(&params));
    UiMessage missing{dlg_, 4321};
    Ui_WarningFromParams(&missing);
    auto boxes = MessageBox_Records();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, u"Untitled");
    EXPECT_EQ(boxes[0].caption, u"Warning");
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
    EXPECT_EQ(boxes[0].owner, dlg_);
    EXPECT_EQ(boxes[1].caption, u"Error");
    EXPECT_EQ(boxes[1].style, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[2].style, static_cast<UINT>(MB_ICONWARNING | MB_RIGHT | MB_RTLREADING));
    EXPECT_EQ(boxes[3].text, u"id:4321 missing!");
}

TEST(NamesAndFilesTest, UserNamesAndBitmapFiles) {
    // Dot, comma, angle bracket, backslash, quote and asterisk make a name invalid; the empty name
    // is valid.
    for (const char16_t* bad : {u"a.b", u"a,b", u"a<b", u"a\\b", u"a\"b", u"*"}) EXPECT_FALSE(Name_IsValid(bad));
    EXPECT_TRUE(Name_IsValid(u""));
    EXPECT_TRUE(Name_IsValid(u"My Favorite 1"));
    // RemoveInvalidChars strips the invalid characters in place and returns the same buffer. A
    // name made only of them becomes empty.
    WCHAR n1[16] = u"a<b>c";
    EXPECT_EQ(std::u16string(Name_RemoveInvalidChars(n1)), u"abc");
    WCHAR n2[16] = u"<>.,..";
    EXPECT_EQ(std::u16string(Name_RemoveInvalidChars(n2)), u"");
}

TEST_F(ControlsTest, BitmapFileTest) {
    // Writes the bytes to a file in the temp folder through its host path and returns the path for
    // the check.
    auto write = [&](const char16_t* name, const std::string& bytes) {
        std::u16string path = KnownFolder_Temp() + u"\\" + name;
        std::ofstream(Host(path), std::ios::binary) << bytes;
        return path;
    };
    // Only a file that begins with "BM" passes. An empty file, the swapped "MB", and a missing
    // file all fail.
    EXPECT_TRUE(Bitmap_IsValidFile(write(u"good.bmp", "BM rest of the file").c_str()));
    EXPECT_FALSE(Bitmap_IsValidFile(write(u"empty.bmp", "").c_str()));
    EXPECT_FALSE(Bitmap_IsValidFile(write(u"swapped.bmp", "MB rest").c_str()));
    EXPECT_FALSE(Bitmap_IsValidFile(u"C:\\no\\such.bmp"));
}

}  // namespace
