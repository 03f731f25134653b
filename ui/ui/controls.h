// The small control classes the pages build their controllers from, the text
// tests and conversions of their edits, and MeasureValue, a length with its
// unit.  Each control object wraps one dialog control, found by id when its
// page attaches it; until then its id is -1 and it has no windows.
#pragma once

#include <vector>

#include "platform/win32.h"

inline constexpr int kControlTextCells = 260;  // texts read from a control

// The fields and first two operations every control class shares.
class PageControl {
public:
    // Stores the id and the dialog and finds the control by id; returns it.
    virtual HWND Attach(HWND dialog, int controlId);
    virtual void Enable(bool enable);

    int id = -1;
    HWND control = nullptr;
    HWND dialog = nullptr;

protected:
    ~PageControl() = default;
};

// Combo boxes and list boxes.
class ComboBox : public PageControl {};

// Bounds kept with a small margin beyond what the user sees (100.001 and
// -0.001 for 0 to 100), compared as floats.
class ValueRange {
public:
    virtual ~ValueRange() = default;
    float maximum = 0;
    float minimum = 0;
};

// Base of the numeric edits.
class DlgItem : public PageControl {
public:
    virtual ~DlgItem() = default;
    // 1 valid, -1 invalid (the focus then on the control).
    virtual int Validate() { return 1; }
    virtual int ReadText(WCHAR*) { return 1; }
    ValueRange range;
};

class DecimalEdit : public DlgItem {
public:
    int Validate() override;
    int decimals = 0;
    int maxLength = 0;
    WCHAR lastAccepted[kControlTextCells] = {};
};

class IntegerEdit : public DlgItem {
public:
    int Validate() override;
    int decimals = 0;
    int maxLength = 0;
    WCHAR lastAccepted[kControlTextCells] = {};
    bool isSigned = false;
};

class TextField : public PageControl {
public:
    virtual ~TextField() = default;
    virtual int Validate() { return 0; }  // a text field is never reported valid
    // The control's text, at most 260 characters (buffer of 261); its length.
    virtual int GetText(WCHAR* buffer);
    // Sets the control's text; nullptr changes nothing.
    virtual void SetText(const WCHAR* text);
    int maxLength = 0;
};

class TextEdit : public TextField {
public:
    // Non-empty after trimming and not longer than the maximum: 1; else the
    // focus goes to the control and -1.
    int Validate() override;
    // As TextField::GetText, trimmed; the trimmed length.
    int GetText(WCHAR* buffer) override;
};

// Up-down controls bound to an edit (not owned).
class SpinButton : public PageControl {
public:
    virtual ~SpinButton() = default;
    // Attaches, then one acceleration step of 200 seconds and increment 1:
    // holding an arrow never speeds up.
    HWND Attach(HWND dialog, int controlId) override;
    // One step up or down; true when the edit's value changed.
    virtual bool Step(bool up) = 0;
};

class DecimalSpin : public SpinButton {
public:
    // Step = 0.1 raised to the edit's decimals (single precision).
    void Bind(DecimalEdit* edit);
    bool Step(bool up) override;
    DecimalEdit* edit = nullptr;
    float step = 0;
};

class IntegerSpin : public SpinButton {
public:
    void Bind(IntegerEdit* edit);
    bool Step(bool up) override;
    IntegerEdit* edit = nullptr;
    int step = 0;
};

class GroupButton;

// Members are not owned; the group's own window is never touched.
class ControlGroup : public PageControl {
public:
    virtual ~ControlGroup() = default;
    void Enable(bool enable) override;
    void Add(GroupButton* member);  // nullptr is ignored
    std::vector<GroupButton*> members;
};

class RadioGroup : public ControlGroup {
public:
    // Checks the member whose id is the value and unchecks the others.
    virtual void Select(int value);
};

// A radio or check button with the controls that depend on it.
class GroupButton : public PageControl {
public:
    virtual ~GroupButton() = default;
    // The dependants, then the button itself.
    void Enable(bool enable) override;
    // Checks the button when the value is its id (never unchecks it), then
    // enables the dependants by that result.
    virtual bool SelectIf(int value);
    // Checks or unchecks the button and enables the dependants to match;
    // nothing when the button is already so.
    void SetChecked(bool check);
    void Add(PageControl* dependant);  // nullptr is ignored
    std::vector<PageControl*> dependants;
};

// ---- edits ----
// Live checks on EN_CHANGE; 1 accepted (or typing in progress), -1 refused.
int IntegerEdit_CheckTyping(IntegerEdit* edit);
int DecimalEdit_CheckTyping(DecimalEdit* edit);
// Trims text in place; 1 and the value of a valid integer text, else -1.
int IntegerEdit_GetValue(const IntegerEdit* edit, int* value, WCHAR* text);
void IntegerEdit_SetValue(IntegerEdit* edit, int value);
// The value with the edit's decimals and the language's separator.
void DecimalEdit_SetValue(DecimalEdit* edit, double value);
// 1 and the value + 0.00001 of a decimal text within the decimals limit;
// else -1 (the focus on the edit for a malformed number) and *value untouched.
int DecimalEdit_GetValue(DecimalEdit* edit, float* value);

// ---- combo boxes ----
int ComboBox_FindItemData(const ComboBox* combo, LONG_PTR data);
// -1 when nothing is selected; else the selected text, cut to the capacity,
// and its length.
int ComboBox_GetSelectedText(const ComboBox* combo, WCHAR* buffer, int capacity = kControlTextCells + 1);

// ---- texts (wide, NUL-terminated, changed in place where they write) ----
bool Text_IsSignedInteger(const WCHAR* text);
bool Text_IsUnsignedInteger(const WCHAR* text);
bool Text_IsDecimal(const WCHAR* text);
void Text_TrimSpaces(WCHAR* text);
int Text_CountDecimals(const WCHAR* text);
void Text_DotToComma(WCHAR* text);
void Text_CommaToDot(WCHAR* text);

// ---- lengths ----
inline constexpr int kUnitDots = 0;
inline constexpr int kUnitMillimetres = 1;
inline constexpr int kUnitInches = 2;

struct MeasureValue {
    int resolution = 600;  // dots per inch
    int unit = kUnitDots;
    double value = 0;
    int decimals = 0;  // digits shown after the separator
};

double MeasureValue_Round(const MeasureValue& m, double x);
double MeasureValue_ToMillimetres(const MeasureValue& m);
double MeasureValue_ToDots(const MeasureValue& m);
double MeasureValue_ToInches(const MeasureValue& m);
// The converted value with the measure's decimals ("." as separator), at
// most 63 characters and a NUL.
void MeasureValue_FormatMillimetres(const MeasureValue& m, WCHAR out[64]);
void MeasureValue_FormatInches(const MeasureValue& m, WCHAR out[64]);
// Equal within half a unit of the digit after a's last decimal.
bool MeasureValue_Compare(const MeasureValue& a, const MeasureValue& b);
