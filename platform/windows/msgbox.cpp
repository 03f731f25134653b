// The window of a message box, laid out as Windows lays one out: a caption
// bar, the white message area with the style's icon and the text wrapped
// between words, and the grey strip with the style's buttons, labelled in
// the user's display language.  A right-to-left reading box (MB_RTLREADING)
// is mirrored: icon, text and buttons are placed from the right edge.
#include <algorithm>

#include "../kernel/kernel.h"
#include "../resources/resources.h"
#include "dialogtext.h"
#include "internal.h"
#include "uidriver.h"

namespace winsim {
namespace {

// Pixels of the layout: the margins, the caption bar, the icon and the gap
// after it, the width a text wraps at (wider only for a longer word, up to
// the widest a box grows), the buttons and the strip that holds them.
constexpr int kMargin = 12, kCaptionHeight = 30, kIconSide = 32, kIconGap = 12, kWrapWidth = 360, kWidest = 760,
              kBodyPad = 24, kButtonWidth = 80, kButtonHeight = 24, kButtonGap = 8, kStripHeight = 44,
              kLeastWidth = 180, kCloseWidth = 40;

struct Labels {
    const char16_t *ok, *cancel, *abort, *retry, *ignore, *yes, *no, *tryAgain, *resume;
};

// The buttons' labels in a display language (English for any other).
const Labels& LabelsIn(LANGID language) {
    static const Labels english{u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore", u"Yes", u"No", u"Try Again",
                                u"Continue"};
    static const Labels french{u"OK",  u"Annuler", u"Abandonner", u"Recommencer", u"Ignorer",
                               u"Oui", u"Non",     u"Réessayer",  u"Continuer"};
    static const Labels arabic{u"موافق", u"إلغاء الأمر", u"إحباط",           u"إعادة المحاولة", u"تجاهل",
                               u"نعم",   u"لا",          u"إعادة المحاولة", u"متابعة"};
    static const Labels chinese{u"确定", u"取消", u"中止", u"重试", u"忽略", u"是", u"否", u"重试", u"继续"};
    switch (PRIMARYLANGID(language)) {
    case 0x0C: return french;
    case 0x01: return arabic;
    case 0x04: return chinese;
    default: return english;
    }
}

struct Button {
    int id;
    const char16_t* label;
};

std::vector<Button> ButtonsOf(UINT style, const Labels& l) {
    switch (style & 0xF) {
    case MB_OKCANCEL: return {{IDOK, l.ok}, {IDCANCEL, l.cancel}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, l.abort}, {IDRETRY, l.retry}, {IDIGNORE, l.ignore}};
    case MB_YESNOCANCEL: return {{IDYES, l.yes}, {IDNO, l.no}, {IDCANCEL, l.cancel}};
    case MB_YESNO: return {{IDYES, l.yes}, {IDNO, l.no}};
    case MB_RETRYCANCEL: return {{IDRETRY, l.retry}, {IDCANCEL, l.cancel}};
    case 6: return {{IDCANCEL, l.cancel}, {10, l.tryAgain}, {11, l.resume}};  // MB_CANCELTRYCONTINUE
    default: return {{IDOK, l.ok}};
    }
}

// The system icon of the style's icon bits (0: none).
int IconOf(UINT style) {
    switch (style & 0xF0) {
    case MB_ICONHAND: return 32513;
    case MB_ICONQUESTION: return 32514;
    case MB_ICONEXCLAMATION: return 32515;
    case MB_ICONASTERISK: return 32516;
    default: return 0;
    }
}

int LongestWord(const std::u16string& text) {
    int longest = 0;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t end = text.find_first_of(u" \r\n", from);
        const size_t stop = end == std::u16string::npos ? text.size() : end;
        longest = std::max(longest, DialogText_Width(text.substr(from, stop - from)));
        if (end == std::u16string::npos) break;
        from = end + 1;
    }
    return longest;
}

HWND Child(HWND box, const char16_t* cls, const std::u16string& text, DWORD style, RECT r, int id) {
    return CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

}  // namespace

HWND Ui_OpenMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT style) {
    const bool mirrored = (style & MB_RTLREADING) != 0;
    const int line = std::max(DialogText_Metrics().height, 1);
    // The text wraps at a set width, or at its longest word when that is
    // wider; a box is never wider than the widest one.
    int longest = 0;
    for (const std::u16string& l : DialogText_Lines(text, 0, false)) longest = std::max(longest, DialogText_Width(l));
    const int wrapAt = std::min(std::max(kWrapWidth, LongestWord(text)), kWidest);
    const std::vector<std::u16string> lines = DialogText_Lines(text, std::min(longest, wrapAt), true);
    int textWidth = 0;
    for (const std::u16string& l : lines) textWidth = std::min(std::max(textWidth, DialogText_Width(l)), kWidest);
    const int textHeight = static_cast<int>(lines.size()) * line;
    const int icon = IconOf(style);
    const int textLeft = kMargin * 2 + (icon ? kIconSide + kIconGap : 0);
    const std::vector<Button> buttons = ButtonsOf(style, LabelsIn(GetUserDefaultUILanguage()));
    std::vector<int> widths;
    int buttonsWidth = 0;
    for (const Button& b : buttons) {
        widths.push_back(std::max(kButtonWidth, DialogText_Width(b.label) + 2 * kMargin));
        buttonsWidth += widths.back() + kButtonGap;
    }
    const int width = std::max({textLeft + textWidth + kMargin * 2, buttonsWidth + 2 * kMargin,
                                DialogText_Width(caption) + kCloseWidth + 2 * kMargin, kLeastWidth});
    const int body = std::max(icon ? kIconSide : 0, textHeight) + 2 * kBodyPad;
    const int height = kCaptionHeight + body + kStripHeight;
    HWND parent = ui::FindQuiet(owner) ? owner : nullptr;
    HWND box = CreateWindowExW(mirrored ? WS_EX_LAYOUTRTL : 0, u"#32770", caption.c_str(),
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, width, height, parent,
                               nullptr, nullptr, nullptr);
    if (!box) return nullptr;
    // The caption bar and the message area are white; the strip is not.
    Child(box, u"Static", u"", SS_WHITERECT, {0, 0, width, kCaptionHeight + body}, -1);
    Child(box, u"Static", caption, SS_LEFT | SS_NOPREFIX,
          {kMargin, (kCaptionHeight - line) / 2, width - kCloseWidth, (kCaptionHeight + line) / 2}, -1);
    Child(box, u"Static", u"\u00D7", SS_CENTER | SS_NOPREFIX,
          {width - kCloseWidth, (kCaptionHeight - line) / 2, width, (kCaptionHeight + line) / 2}, -1);
    const int top = kCaptionHeight + kBodyPad;
    if (icon) {
        HWND i = Child(box, u"Static", u"", SS_ICON, {kMargin * 2, top, kMargin * 2 + kIconSide, top + kIconSide}, 20);
        if (ui::WindowPtr w = ui::FindQuiet(i)) w->systemIcon = icon;
    }
    // A text of one line stands level with the icon's middle.
    const int textTop = icon && textHeight < kIconSide ? top + (kIconSide - textHeight) / 2 : top;
    // MB_RIGHT puts a left-to-right text against the right edge; a mirrored
    // box puts every text there.
    Child(box, u"Static", text, ((style & MB_RIGHT) && !mirrored ? SS_RIGHT : SS_LEFT) | SS_NOPREFIX,
          {textLeft, textTop, textLeft + textWidth, textTop + textHeight}, 0xFFFF);
    // The buttons stand at the strip's far end in their order; the default
    // one (MB_DEFBUTTON2, 3) is marked.
    const size_t byDefault = std::min<size_t>((style & 0xF00) >> 8, buttons.size() - 1);
    int x = width - kMargin - buttonsWidth + kButtonGap;
    const int y = kCaptionHeight + body + (kStripHeight - kButtonHeight) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        Child(box, u"Button", buttons[i].label, i == byDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
              {x, y, x + widths[i], y + kButtonHeight}, buttons[i].id);
        x += widths[i] + kButtonGap;
    }
    Child(box, u"Static", u"", SS_GRAYFRAME, {0, 0, width, height}, -1);
    ShowWindow(box, SW_SHOWNA);
    return box;
}

}  // namespace winsim
