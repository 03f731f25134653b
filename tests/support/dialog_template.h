// Builds dialog templates (DLGTEMPLATEEX) in memory for tests, the way the
// resource compiler lays them out in a library.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/le_bytes.h"

// Collects a dialog's style, size, caption and controls, then Build writes them all out as one
// DLGTEMPLATEEX, with every item following the header.
class TemplateBuilder {
public:
    // DS_SETFONT is always added because Build always writes the font fields; without the flag, a
    // reader would parse those fields as the first item.
    TemplateBuilder(DWORD style, short cx, short cy, std::u16string caption = u"")
        : style_(style | DS_SETFONT), cx_(cx), cy_(cy), caption_(std::move(caption)) {}

    // Class names "Button", "Edit", "Static", "ComboBox", "ListBox" use their
    // atoms; anything else is stored by name.  WS_CHILD | WS_VISIBLE are added.
    TemplateBuilder& Control(const std::u16string& cls, DWORD id, DWORD style, short x, short y, short cx, short cy,
                             const std::u16string& text = u"") {
        // An ordinal of 0 marks a control whose text is stored as a string.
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
        // Version 1 followed by 0xFFFF marks the extended template; the help id and the extended
        // style are zero.
        PutLe16(d, 1);
        PutLe16(d, 0xFFFF);
        PutLe32(d, 0);
        PutLe32(d, 0);
        PutLe32(d, style_);
        // The item count is written as a WORD.
        PutLe16(d, static_cast<WORD>(items_.size()));
        PutLe16(d, 0);
        PutLe16(d, 0);
        PutLe16(d, static_cast<WORD>(cx_));
        PutLe16(d, static_cast<WORD>(cy_));
        // No menu and the default window class, both written as zero.
        PutLe16(d, 0);
        PutLe16(d, 0);
        PutLeText(d, caption_);
        // The font fields follow the caption: point size 8 and weight 400, then the italic and
        // character-set bytes, then the face name.
        PutLe16(d, 8);
        PutLe16(d, 400);
        d.push_back(0);
        d.push_back(1);
        PutLeText(d, u"MS Shell Dlg");
        for (const auto& it : items_) {
            while (d.size() % 4) d.push_back(0);
            PutLe32(d, 0);
            PutLe32(d, 0);
            PutLe32(d, it.style);
            PutLe16(d, static_cast<WORD>(it.x));
            PutLe16(d, static_cast<WORD>(it.y));
            PutLe16(d, static_cast<WORD>(it.cx));
            PutLe16(d, static_cast<WORD>(it.cy));
            PutLe32(d, it.id);
            // Known classes are written as 0xFFFF followed by the atom; an atom of 0 means the
            // class name is written out as text instead.
            WORD atom = it.cls == u"Button" ? 0x80 : it.cls == u"Edit" ? 0x81 : it.cls == u"Static" ? 0x82
                      : it.cls == u"ListBox" ? 0x83 : it.cls == u"ComboBox" ? 0x85 : 0;
            if (atom) {
                PutLe16(d, 0xFFFF);
                PutLe16(d, atom);
            } else {
                PutLeText(d, it.cls);
            }
            // A nonzero ordinal replaces the text, so there is no way to ask for ordinal 0.
            if (it.ordinal) {
                PutLe16(d, 0xFFFF);
                PutLe16(d, it.ordinal);
            } else {
                PutLeText(d, it.text);
            }
            // Zero bytes of creation data end the item.
            PutLe16(d, 0);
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
    DWORD style_;
    short cx_, cy_;
    std::u16string caption_;
    std::vector<ItemDef> items_;
};
