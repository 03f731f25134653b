// The link control: a static text whose markup holds links.  A press and
// release on the control is a click on its first link (the stand-in does
// not lay the text out), told to the parent as NM_CLICK; text without a
// link tells nothing.
#include "internal.h"
#include "syslink.h"

namespace winsim::ui {

LRESULT CALLBACK SysLinkProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowPtr w = FindQuiet(h);
    if (!w) return 0;
    switch (msg) {
    case WM_LBUTTONDOWN:
        w->pushed = 1;
        return 0;
    case WM_LBUTTONUP: {
        const bool pressed = w->pushed != 0;
        w->pushed = 0;
        if (!pressed || w->text.find(u"<a") == std::u16string::npos || !w->parent || (w->style & WS_DISABLED)) return 0;
        NMLINK nm{};
        nm.hdr.hwndFrom = h;
        nm.hdr.idFrom = static_cast<UINT_PTR>(w->id);
        nm.hdr.code = NM_CLICK;
        nm.item.mask = LIF_ITEMINDEX;
        SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&nm));
        return 0;
    }
    default: return StaticProc(h, msg, wp, lp);
    }
}

std::vector<SysLinkPiece> SysLinkPieces(const std::u16string& markup) {
    std::vector<SysLinkPiece> pieces;
    bool inLink = false;
    auto add = [&](char16_t c) {
        if (pieces.empty() || pieces.back().link != inLink) pieces.push_back({u"", inLink});
        pieces.back().text += c;
    };
    for (size_t i = 0; i < markup.size(); ++i) {
        // "<a", "<a ...>" and "</a>", any case, are markup; any other "<" is text.
        if (markup[i] == u'<') {
            const bool closing = i + 1 < markup.size() && markup[i + 1] == u'/';
            const size_t at = i + (closing ? 2 : 1);
            const bool tag = at < markup.size() && (markup[at] == u'a' || markup[at] == u'A') &&
                             (at + 1 == markup.size() || markup[at + 1] == u'>' || markup[at + 1] == u' ');
            const size_t close = markup.find(u'>', at);
            if (tag && close != std::u16string::npos) {
                inLink = !closing;
                i = close;
                continue;
            }
        }
        add(markup[i]);
    }
    return pieces;
}

std::u16string SysLinkDisplayText(const std::u16string& markup) {
    std::u16string out;
    for (const SysLinkPiece& p : SysLinkPieces(markup)) out += p.text;
    return out;
}

}  // namespace winsim::ui
