// Control classes, edit checks, text helpers and MeasureValue.
#include "controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lang.h"

namespace {

// Clears the buffer first so a failed read leaves an empty string, and clamps the returned count
// to zero or more. The array type fixes the size at kControlTextCells cells plus the terminator.
int ReadControlText(HWND control, WCHAR (&buffer)[kControlTextCells + 1]) {
    buffer[0] = 0;
    int n = GetWindowTextW(control, buffer, kControlTextCells + 1);
    return n < 0 ? 0 : n;
}

void FocusOn(HWND control) { SetFocus(control); }

// The mouse cursor put back at its own position.
void TouchCursor() {
    POINT p{};
    if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

// Treats the ASCII space and U+3000 as blanks, the same pair Text_TrimSpaces strips. On trimmed
// text, a true result therefore means a blank inside the text.
bool HasBlank(const WCHAR* t) {
    for (; *t; ++t)
        if (*t == u' ' || *t == 0x3000) return true;
    return false;
}

bool Equals(const WCHAR* a, const WCHAR* b) { return wcscmp16(a, b) == 0; }

// Both bounds are inclusive.
bool InRange(const ValueRange& r, float v) { return r.minimum <= v && v <= r.maximum; }

// What an integer edit shows for a bound it stores with a margin: the maximum
// truncated toward zero; the minimum moved 0.00001 away from zero and
// truncated, except that a positive minimum below 1 shows as the smallest
// integer above it rather than as 0.
int ShownBound(float bound, bool lower) {
    if (!lower) return static_cast<int>(std::trunc(static_cast<double>(bound)));
    // For example, a positive minimum of 0.5 moves to 0.50001 and truncates to 0, so the next step
    // shows 1. A minimum of -0.5 shows 0, because the ceiling step is only for positive bounds.
    double moved = bound > 0 ? static_cast<double>(bound) + 0.00001 : static_cast<double>(bound) - 0.00001;
    int shown = static_cast<int>(std::trunc(moved));
    if (bound > 0 && shown == 0) shown = static_cast<int>(std::ceil(static_cast<double>(bound)));
    return shown;
}

// Parses base 10 and clamps to the int32 range, so the narrowing cast cannot wrap.
int IntegerOf(const WCHAR* t) {
    long v = wcstol16(t, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

// Single-precision 0.1 raised to n, as 1.0 multiplied by 0.1 n times.
float TenthPower(int n) {
    // Repeated float multiplication adds rounding at each step, so the result is only close to
    // 10^-n. When n is zero or negative, the result is 1.
    float f = 1.0f;
    for (int i = 0; i < n; ++i) f *= 0.1f;
    return f;
}

// Decimal text check shared by the decimal edit's reader and validation: the
// decimals are counted on the text as typed (with the language's separator),
// then a decimal comma becomes a point.
bool DecimalText(WCHAR* t, int decimals, bool& tooManyDecimals) {
    // The text is changed in place, so callers that must keep the typed form pass a copy.
    tooManyDecimals = Text_CountDecimals(t) > decimals;
    if (Lang_DecimalComma) Text_CommaToDot(t);
    return Text_IsDecimal(t);
}

}  // namespace

// ---- controls ----

HWND PageControl::Attach(HWND dlg, int controlId) {
    // The stored dialog and id are what GroupButton later passes to IsDlgButtonChecked and
    // CheckDlgButton.
    id = controlId;
    dialog = dlg;
    control = GetDlgItem(dlg, controlId);
    return control;
}

void PageControl::Enable(bool enable) { EnableWindow(control, enable ? TRUE : FALSE); }

// The buffer must hold kControlTextCells + 1 cells. The return value is the untrimmed length.
int TextField::GetText(WCHAR* buffer) {
    if (!buffer) return 0;
    buffer[0] = 0;
    int n = GetWindowTextW(control, buffer, kControlTextCells + 1);
    return n < 0 ? 0 : n;
}

void TextField::SetText(const WCHAR* text) {
    if (text) SetWindowTextW(control, text);
}

// Returns the length after trimming, so text of only blanks reads as 0.
int TextEdit::GetText(WCHAR* buffer) {
    if (!buffer) return 0;
    TextField::GetText(buffer);
    Text_TrimSpaces(buffer);
    return static_cast<int>(wcslen16(buffer));
}

int TextEdit::Validate() {
    WCHAR t[kControlTextCells + 1];
    ReadControlText(control, t);
    Text_TrimSpaces(t);
    int n = static_cast<int>(wcslen16(t));
    // Accepts only when the trimmed text is non-empty and no longer than maxLength. Otherwise
    // focus moves back to the control.
    if (n > 0 && n <= maxLength) return 1;
    FocusOn(control);
    return -1;
}

int IntegerEdit::Validate() {
    WCHAR t[kControlTextCells + 1];
    int n = ReadControlText(control, t);
    // The length check comes before trimming, so leading and trailing blanks count toward
    // maxLength. An empty or overlong text is undone.
    if (n == 0 || n > maxLength) {
        FocusOn(control);
        SendMessageW(control, EM_UNDO, 0, 0);
        return -1;
    }
    Text_TrimSpaces(t);
    // Text of only blanks is replaced by the last accepted text and still passes.
    if (!t[0]) {
        SetWindowTextW(control, lastAccepted);
        return 1;
    }
    bool ok = isSigned ? (!Equals(t, u"-") && Text_IsSignedInteger(t)) : Text_IsUnsignedInteger(t);
    if (!ok) {
        FocusOn(control);
        return -1;
    }
    float v = static_cast<float>(IntegerOf(t));
    if (InRange(range, v)) return 1;
    // An out-of-range value is replaced by the nearest shown bound and validation still passes.
    // For example, with a minimum of 0.5, typing 0 shows 1.
    IntegerEdit_SetValue(this, v < range.minimum ? ShownBound(range.minimum, true) : ShownBound(range.maximum, false));
    return 1;
}

// Returns -1 when nothing was accepted and 1 when the text was kept or replaced by a bound. An
// empty text just returns -1 and leaves the control alone.
int IntegerEdit_CheckTyping(IntegerEdit* e) {
    if (!e) return -1;
    WCHAR t[kControlTextCells + 1];
    int n = ReadControlText(e->control, t);
    if (n == 0) return -1;
    // Overlong input goes back to the last accepted text. If nothing has been accepted yet, the
    // last edit is undone instead.
    if (n > e->maxLength) {
        FocusOn(e->control);
        if (!e->lastAccepted[0]) {
            SendMessageW(e->control, EM_UNDO, 0, 0);
        } else {
            SetWindowTextW(e->control, e->lastAccepted);
            TouchCursor();
        }
        return -1;
    }
    Text_TrimSpaces(t);
    if (!t[0]) return -1;
    bool ok = e->isSigned ? Text_IsSignedInteger(t) : Text_IsUnsignedInteger(t);
    if (!ok) {
        // A lone minus sign is let through but not recorded as accepted.
        if (e->isSigned && Equals(t, u"-")) return 1;  // typing in progress
        SetWindowTextW(e->control, e->lastAccepted);
        FocusOn(e->control);
        SendMessageW(e->control, EM_SETSEL, 0, -1);
        TouchCursor();
        return -1;
    }
    int v = IntegerOf(t);
    float fv = static_cast<float>(v);
    // Zero is never forced to a bound, even when it lies outside the range.
    if (!InRange(e->range, fv) && v != 0) {
        WCHAR maxText[16];
        // The 0.0001 keeps a maximum stored just under an integer from printing one lower. For
        // example, 99.99999 prints as 100.
        swprintf16(maxText, 16, u"%d", static_cast<int>(static_cast<double>(e->range.maximum) + 0.0001));
        // With a positive minimum, an out-of-range entry shorter than the maximum's digit count is
        // left alone. For example, with a range of 10 to 100, typing 5 (one digit, against three)
        // returns 1 unchanged.
        if (e->range.minimum > 0 && wcslen16(t) < wcslen16(maxText)) return 1;  // still typing
        IntegerEdit_SetValue(e, fv >= e->range.maximum ? ShownBound(e->range.maximum, false)
                                                       : ShownBound(e->range.minimum, true));
    }
    wcscpy_s16(e->lastAccepted, kControlTextCells, t);
    return 1;
}

// Works on the caller's text, not the control's, and trims that text in place. The value is
// written only on success and may be null.
int IntegerEdit_GetValue(const IntegerEdit* e, int* value, WCHAR* text) {
    if (!e || !text) return -1;
    Text_TrimSpaces(text);
    if (HasBlank(text)) return -1;
    bool ok = e->isSigned ? Text_IsSignedInteger(text) : Text_IsUnsignedInteger(text);
    if (!ok || Text_CountDecimals(text) > e->decimals) return -1;
    if (value) *value = IntegerOf(text);
    return 1;
}

void IntegerEdit_SetValue(IntegerEdit* e, int value) {
    if (!e) return;
    char narrow[64];
    // Formats to narrow text first, then widens it with the ANSI code page.
    std::snprintf(narrow, sizeof narrow, "%d", value);
    WCHAR wide[64];
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 64);
    SetWindowTextW(e->control, wide);
}

void DecimalEdit_SetValue(DecimalEdit* e, double value) {
    if (!e) return;
    char format[16], narrow[64];
    // Builds a "%.Nf" format with N clamped to 0..9. For example, 2 decimals turns 3.14159 into
    // 3.14, shown as 3,14 when the language uses a decimal comma.
    std::snprintf(format, sizeof format, "%%.%df", e->decimals < 0 ? 0 : e->decimals > 9 ? 9 : e->decimals);
    std::snprintf(narrow, sizeof narrow, format, value);
    WCHAR wide[64];
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 64);
    if (Lang_DecimalComma) Text_DotToComma(wide);
    SetWindowTextW(e->control, wide);
}

int DecimalEdit_GetValue(DecimalEdit* e, float* value) {
    if (!e) return -1;
    WCHAR t[kControlTextCells + 1];
    ReadControlText(e->control, t);
    Text_TrimSpaces(t);
    if (HasBlank(t)) return -1;
    bool tooMany;
    if (!DecimalText(t, e->decimals, tooMany) || tooMany) {
        FocusOn(e->control);
        return -1;
    }
    // Adds 0.00001 before narrowing to float, so 2.5 is stored as about 2.50001.
    if (value) *value = static_cast<float>(wcstod16(t, nullptr) + 0.00001);
    return 1;
}

int DecimalEdit::Validate() {
    WCHAR t[kControlTextCells + 1];
    // Empty text is undone but still passes validation.
    if (ReadControlText(control, t) == 0) {
        SendMessageW(control, EM_UNDO, 0, 0);
        return 1;
    }
    Text_TrimSpaces(t);
    if (HasBlank(t)) {
        FocusOn(control);
        SendMessageW(control, EM_UNDO, 0, 0);
        return -1;
    }
    bool tooMany;
    if (!DecimalText(t, decimals, tooMany)) {
        FocusOn(control);
        SendMessageW(control, EM_UNDO, 0, 0);
        return -1;
    }
    // Too many decimals only refocuses the control; the text stays as typed for the user to
    // correct.
    if (tooMany) {
        FocusOn(control);
        return -1;
    }
    double d = wcstod16(t, nullptr);
    float f = static_cast<float>(d);
    if (InRange(range, f)) return 1;
    // An out-of-range value is rewritten as the nearer bound, formatted with the edit's decimals,
    // and validation passes.
    DecimalEdit_SetValue(this, f >= range.maximum ? range.maximum : range.minimum);
    return 1;
}

int DecimalEdit_CheckTyping(DecimalEdit* e) {
    if (!e) return -1;
    WCHAR t[kControlTextCells + 1];
    int n = ReadControlText(e->control, t);
    if (n > e->maxLength) {
        FocusOn(e->control);
        if (e->lastAccepted[0]) SetWindowTextW(e->control, e->lastAccepted);
        else SendMessageW(e->control, EM_UNDO, 0, 0);
        return -1;
    }
    // The checks run on a copy, because DecimalText turns commas into points and lastAccepted must
    // keep the text as typed.
    WCHAR check[kControlTextCells + 1];
    wcscpy_s16(check, kControlTextCells + 1, t);
    bool tooMany = false;
    // With a decimal comma, a typed point is rejected; otherwise DecimalText would accept it as a
    // separator. The text is not trimmed here, so any space fails. Empty text passes these checks
    // and is recorded. Range is not checked while typing.
    bool bad = HasBlank(t) || (Lang_DecimalComma && wcschr16(t, u'.')) || !DecimalText(check, e->decimals, tooMany) ||
               tooMany;
    if (bad) {
        SetWindowTextW(e->control, e->lastAccepted);
        FocusOn(e->control);
        SendMessageW(e->control, EM_SETSEL, 0, -1);
        return -1;
    }
    wcscpy_s16(e->lastAccepted, kControlTextCells, t);
    return 1;
}

HWND SpinButton::Attach(HWND dlg, int controlId) {
    HWND h = PageControl::Attach(dlg, controlId);
    // Installs a single acceleration entry whose increment is 1.
    UDACCEL accel{200, 1};
    SendMessageW(h, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
    return h;
}

void DecimalSpin::Bind(DecimalEdit* e) {
    edit = e;
    // The step is 0.1 raised to the edit's decimals, so 2 decimals give about 0.01. With no edit
    // bound, the step is 1.
    step = TenthPower(e ? e->decimals : 0);
}

bool DecimalSpin::Step(bool up) {
    if (!edit) return false;
    float start = 0;
    // Text that does not read as a decimal starts the step from 0.001.
    if (DecimalEdit_GetValue(edit, &start) != 1) start = 0.001f;
    float next = up ? start + step : start - step;
    // A step that would leave the range changes nothing and returns false.
    if (!InRange(edit->range, next)) return false;
    DecimalEdit_SetValue(edit, next);
    SendMessageW(edit->control, EM_SETSEL, 999, -1);
    return true;
}

void IntegerSpin::Bind(IntegerEdit* e) {
    edit = e;
    step = 1;
}

bool IntegerSpin::Step(bool up) {
    if (!edit) return false;
    WCHAR t[kControlTextCells + 1];
    // The control's text is read here because IntegerEdit_GetValue checks supplied text rather
    // than reading the control.
    ReadControlText(edit->control, t);
    int start = 0;
    if (IntegerEdit_GetValue(edit, &start, t) != 1) start = 0;
    // Widens to long long so a step from INT32_MAX or INT32_MIN cannot overflow before the range
    // check.
    long long next = static_cast<long long>(start) + (up ? step : -step);
    if (!InRange(edit->range, static_cast<float>(next))) return false;
    IntegerEdit_SetValue(edit, static_cast<int>(next));
    SendMessageW(edit->control, EM_SETSEL, 999, -1);
    return true;
}

void ControlGroup::Enable(bool enable) {
    // Each member's Enable also enables or disables that member's dependants.
    for (GroupButton* m : members)
        if (m) m->Enable(enable);
}

void ControlGroup::Add(GroupButton* member) {
    if (member) members.push_back(member);
}

void RadioGroup::Select(int value) {
    // Checks only the member whose id equals the value and unchecks the rest. Dependants change
    // only for buttons whose state actually flips.
    for (GroupButton* m : members)
        if (m) m->SetChecked(m->id == value);
}

void GroupButton::Enable(bool enable) {
    for (PageControl* d : dependants)
        if (d) d->Enable(enable);
    PageControl::Enable(enable);
}

void GroupButton::SetChecked(bool check) {
    // Returns early when the state already matches, so dependants are not toggled again.
    bool checked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
    if (checked == check) return;
    CheckDlgButton(dialog, id, check ? BST_CHECKED : BST_UNCHECKED);
    for (PageControl* d : dependants)
        if (d) d->Enable(check);
}

bool GroupButton::SelectIf(int value) {
    // A non-matching button is not unchecked, but its dependants are still disabled.
    bool result = value == id;
    if (result) SetChecked(true);
    for (PageControl* d : dependants)
        if (d) d->Enable(result);
    return result;
}

void GroupButton::Add(PageControl* dependant) {
    if (dependant) dependants.push_back(dependant);
}

// ---- combo boxes ----

int ComboBox_FindItemData(const ComboBox* combo, LONG_PTR data) {
    if (!combo) return -1;
    // Linear search that returns the first index whose item data matches, or -1. An error count of
    // -1 skips the loop.
    LRESULT n = SendMessageW(combo->control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        if (SendMessageW(combo->control, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data)
            return static_cast<int>(i);
    return -1;
}

int ComboBox_GetSelectedText(const ComboBox* combo, WCHAR* buffer, int capacity) {
    // Returns -1 when nothing is selected. The item text is read into a buffer sized from
    // CB_GETLBTEXTLEN, then copied into the caller's buffer with its capacity as the limit.
    if (!combo || !buffer || capacity <= 0) return -1;
    LRESULT sel = SendMessageW(combo->control, CB_GETCURSEL, 0, 0);
    if (sel < 0) return -1;
    LRESULT len = SendMessageW(combo->control, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
    if (len < 0) return -1;
    std::u16string text(static_cast<size_t>(len) + 1, u'\0');
    SendMessageW(combo->control, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(len));
    wcscpy_s16(buffer, static_cast<size_t>(capacity), text.c_str());
    return static_cast<int>(wcslen16(buffer));
}

// ---- texts ----

bool Text_IsUnsignedInteger(const WCHAR* t) {
    // Empty text counts as an unsigned integer. Signs and blanks are rejected.
    if (!t) return false;
    for (; *t; ++t)
        if (*t < u'0' || *t > u'9') return false;
    return true;
}

// Empty text passes. A lone minus sign fails, and a plus sign is never accepted.
bool Text_IsSignedInteger(const WCHAR* t) {
    if (!t) return false;
    if (!*t) return true;
    if (t[0] == u'-') {
        if (!t[1]) return false;
        ++t;
    }
    return Text_IsUnsignedInteger(t);
}

// Accepts digits with at most one point, but not a leading point. For example, "12." and "" pass,
// while ".5" and "-1.5" fail.
bool Text_IsDecimal(const WCHAR* t) {
    if (!t) return false;
    if (t[0] == u'.') return false;
    int points = 0;
    for (; *t; ++t) {
        if (*t == u'.') {
            if (++points > 1) return false;
        } else if (*t < u'0' || *t > u'9') {
            return false;
        }
    }
    return true;
}

void Text_TrimSpaces(WCHAR* t) {
    if (!t) return;
    auto blank = [](WCHAR c) { return c == u' ' || c == 0x3000; };
    size_t n = wcslen16(t);
    size_t b = 0;
    while (b < n && blank(t[b])) ++b;
    size_t e = n;
    while (e > b && blank(t[e - 1])) --e;
    // memmove is used because the source and destination overlap. Text of only blanks becomes
    // empty.
    std::memmove(t, t + b, (e - b) * sizeof(WCHAR));
    t[e - b] = 0;
}

// Counts every character after the first language separator, digits or not. For example, "3,125"
// with a decimal comma gives 3. A leading separator gives 0.
int Text_CountDecimals(const WCHAR* t) {
    if (!t) return 0;
    WCHAR sep = Lang_DecimalComma ? u',' : u'.';
    if (t[0] == sep) return 0;
    const WCHAR* at = wcschr16(t, sep);
    return at ? static_cast<int>(wcslen16(at + 1)) : 0;
}

void Text_DotToComma(WCHAR* t) {
    for (; t && *t; ++t)
        if (*t == u'.') *t = u',';
}

void Text_CommaToDot(WCHAR* t) {
    for (; t && *t; ++t)
        if (*t == u',') *t = u'.';
}

// ---- lengths ----

double MeasureValue_Round(const MeasureValue& m, double x) {
    int d = m.decimals;
    // One decimal is returned unrounded. Otherwise the value is truncated to decimals + 1 places
    // after adding 0.00001. For example, with 2 decimals, 1.23456 becomes 1234 thousandths, about
    // 1.234 as a float.
    if (d == 1) return x;
    int n = d + 1;
    int32_t factor = 1;
    for (int i = 0; i < n; ++i) factor *= 10;
    auto t = static_cast<int32_t>(std::trunc((x + 0.00001) * factor));
    float r = static_cast<float>(t) * TenthPower(n);
    return static_cast<double>(r);
}

double MeasureValue_ToMillimetres(const MeasureValue& m) {
    double v = m.value;
    // Resolution is dots per inch, so 300 dots at 300 is 25.4 mm. Any other unit passes through
    // unconverted.
    if (m.unit == kUnitDots) v = m.value * 25.4 / m.resolution;
    else if (m.unit == kUnitInches) v = m.value * 25.4;
    return MeasureValue_Round(m, v);
}

double MeasureValue_ToDots(const MeasureValue& m) {
    double v = m.value;
    if (m.unit == kUnitMillimetres) v = m.value * m.resolution / 25.4;
    else if (m.unit == kUnitInches) v = m.value * m.resolution;
    return MeasureValue_Round(m, v);
}

double MeasureValue_ToInches(const MeasureValue& m) {
    double v = m.value;
    if (m.unit == kUnitDots) v = m.value / m.resolution;
    else if (m.unit == kUnitMillimetres) v = m.value * 10 / 254;
    return MeasureValue_Round(m, v);
}

namespace {

void Format(const MeasureValue& m, double value, WCHAR out[64]) {
    char format[16], narrow[64];
    // Clamps decimals the same way as DecimalEdit_SetValue. Unlike that function, it never turns a
    // point into a comma.
    std::snprintf(format, sizeof format, "%%.%df", m.decimals < 0 ? 0 : m.decimals > 9 ? 9 : m.decimals);
    std::snprintf(narrow, sizeof narrow, format, value);
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, out, 64);
    // Forces termination even if the widened text filled the buffer.
    out[63] = 0;
}

}  // namespace

void MeasureValue_FormatMillimetres(const MeasureValue& m, WCHAR out[64]) {
    Format(m, MeasureValue_ToMillimetres(m), out);
}

void MeasureValue_FormatInches(const MeasureValue& m, WCHAR out[64]) { Format(m, MeasureValue_ToInches(m), out); }

bool MeasureValue_Compare(const MeasureValue& a, const MeasureValue& b) {
    // The tolerance is 0.1 raised to (a.decimals + 1), and values match within half of it. For
    // example, 2 decimals give |diff| ≤ about 0.0005. A different-unit b is converted and rounded
    // with b's own decimals, while a same-unit b is compared raw.
    float t = TenthPower(a.decimals + 1);
    double other;
    if (a.unit == b.unit) other = b.value;
    else if (a.unit == kUnitMillimetres) other = MeasureValue_ToMillimetres(b);
    else if (a.unit == kUnitInches) other = MeasureValue_ToInches(b);
    else if (a.unit == kUnitDots) other = MeasureValue_ToDots(b);
    else return false;
    double diff = a.value - other;
    return -t / 2 <= diff && diff <= t / 2;
}
