// Builds dialog templates (DLGTEMPLATEEX) in memory for tests, the way the
// resource compiler lays them out in a library.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, short cx, short cy, std::u16string caption = u"")
        : style_(style | DS_SETFONT), cx_(cx), cy_(cy), caption_(std::move(caption)) {}

    // Class names "Button", "Edit", "Static", "ComboBox", "ListBox" use their
    // atoms; anything else is stored by name.  WS_CHILD | WS_VISIBLE are added.
    TemplateBuilder& Control(const std::u16string& cls, DWORD id, DWORD style, short x, short y, short cx, short cy,
                             const std::u16string& text = u"") {
        items_.push_back({cls, id, static_cast<DWORD>(style | WS_CHILD | WS_VISIBLE), x, y, cx, cy, text, 0});
        return *this;
    }
    // A control whose text is a resource ordinal (an icon of a static).
    TemplateBuilder& ControlOrdinal(const std::u16string& cls, DWORD id, DWORD style, short x, short y, short cx,
                                    short cy, WORD ordinal) {
        items_.push_back({cls, id, static_cast<DWORD>(style | WS_CHILD | WS_VISIBLE), x, y, cx, cy, u"", ordinal});
        return *this;
    }

    std::vector<BYTE> Build() const {
        std::vector<BYTE> d;
        Put16(d, 1);
        Put16(d, 0xFFFF);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, style_);
        Put16(d, static_cast<WORD>(items_.size()));
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, static_cast<WORD>(cx_));
        Put16(d, static_cast<WORD>(cy_));
        Put16(d, 0);
        Put16(d, 0);
        PutText(d, caption_);
        Put16(d, 8);
        Put16(d, 400);
        d.push_back(0);
        d.push_back(1);
        PutText(d, u"MS Shell Dlg");
        for (const auto& it : items_) {
            while (d.size() % 4) d.push_back(0);
            Put32(d, 0);
            Put32(d, 0);
            Put32(d, it.style);
            Put16(d, static_cast<WORD>(it.x));
            Put16(d, static_cast<WORD>(it.y));
            Put16(d, static_cast<WORD>(it.cx));
            Put16(d, static_cast<WORD>(it.cy));
            Put32(d, it.id);
            WORD atom = it.cls == u"Button" ? 0x80 : it.cls == u"Edit" ? 0x81 : it.cls == u"Static" ? 0x82
                      : it.cls == u"ListBox" ? 0x83 : it.cls == u"ComboBox" ? 0x85 : 0;
            if (atom) {
                Put16(d, 0xFFFF);
                Put16(d, atom);
            } else {
                PutText(d, it.cls);
            }
            if (it.ordinal) {
                Put16(d, 0xFFFF);
                Put16(d, it.ordinal);
            } else {
                PutText(d, it.text);
            }
            Put16(d, 0);
        }
        return d;
    }

private:
    struct ItemDef {
        std::u16string cls;
        DWORD id;
        DWORD style;
        short x, y, cx, cy;
        std::u16string text;
        WORD ordinal;
    };
    static void Put16(std::vector<BYTE>& d, WORD v) {
        d.push_back(static_cast<BYTE>(v));
        d.push_back(static_cast<BYTE>(v >> 8));
    }
    static void Put32(std::vector<BYTE>& d, DWORD v) {
        Put16(d, static_cast<WORD>(v));
        Put16(d, static_cast<WORD>(v >> 16));
    }
    static void PutText(std::vector<BYTE>& d, const std::u16string& s) {
        for (char16_t c : s) Put16(d, c);
        Put16(d, 0);
    }
    DWORD style_;
    short cx_, cy_;
    std::u16string caption_;
    std::vector<ItemDef> items_;
};
