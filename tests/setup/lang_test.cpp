// The language libraries' dialog templates: the French and Arabic libraries
// hold every template of the English one, control for control, and none of
// their own texts (captions and control texts) is still the English text.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/resources/resfile.h"

namespace {

namespace rf = winsim::resfile;

// The texts of one template: its caption under control id -1, then each
// control's text (controls whose text is a resource number have none).
using TemplateTexts = std::map<long, std::u16string>;

class Reader {
public:
    explicit Reader(std::string bytes) : b_(std::move(bytes)) {}
    bool ok = true;
    uint16_t U16(size_t at) {
        if (at + 2 > b_.size()) return ok = false, 0;
        return static_cast<uint16_t>(static_cast<uint8_t>(b_[at]) | static_cast<uint8_t>(b_[at + 1]) << 8);
    }
    uint32_t U32(size_t at) { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
    // A name or ordinal field at `at`; moves past it.
    std::u16string Field(size_t& at) {
        if (U16(at) == 0xFFFF) {
            at += 4;
            return u"";
        }
        std::u16string s;
        while (ok && U16(at)) s += static_cast<char16_t>(U16(at)), at += 2;
        at += 2;
        return s;
    }
    const std::string& Bytes() const { return b_; }

private:
    std::string b_;
};

// Every dialog template of a library file, by id, read from its extended
// template (DLGTEMPLATEEX) as the resource compiler writes it.
std::map<uint16_t, TemplateTexts> Templates(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    Reader r(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    std::map<uint16_t, TemplateTexts> out;
    EXPECT_EQ(r.Bytes().compare(0, 8, rf::kMagic, 8), 0) << file << " is not a resource library";
    const uint32_t n = r.U32(8);
    for (uint32_t i = 0; i < n && r.ok; ++i) {
        const size_t e = rf::kHeaderSize + i * rf::kEntrySize;
        if (r.U16(e) != rf::kRtDialog) continue;
        TemplateTexts& texts = out[r.U16(e + 2)];
        size_t at = r.U32(e + 8);
        EXPECT_EQ(r.U16(at + 2), 0xFFFF) << file << " dialog " << r.U16(e + 2);
        const uint16_t count = r.U16(at + 16);
        const uint32_t style = r.U32(at + 12);
        at += 26;
        r.Field(at);  // menu
        r.Field(at);  // class
        texts[-1] = r.Field(at);
        if (style & 0x40) {  // DS_SETFONT: point size, weight, italic, charset, face
            at += 6;
            r.Field(at);
        }
        for (uint16_t c = 0; c < count && r.ok; ++c) {
            at = (at + 3) & ~size_t(3);
            const long id = static_cast<long>(r.U32(at + 20));
            at += 24;
            r.Field(at);  // class
            texts[id] = r.Field(at);
            at += 2 + r.U16(at);  // creation data
        }
    }
    EXPECT_TRUE(r.ok) << file << " ends inside a template";
    return out;
}

// Numbers stand as they are in every language: a text without a letter.
bool SameInEveryLanguage(const std::u16string& text) {
    for (char16_t c : text)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0x80) return false;
    return true;
}

TEST(LanguageLibraryTest, FrenchAndArabicTemplatesHoldNoEnglishText) {
    for (const char* bits : {"x64", "x32"}) {
        const std::string lang = std::string(QM_SETUP_PACKAGE) + "/Lang/" + bits + "/";
        const std::map<uint16_t, TemplateTexts> english = Templates(lang + "SetupENU.dll");
        ASSERT_FALSE(english.empty());
        for (const char* library : {"SetupFRA.dll", "SetupARA.dll"}) {
            const std::map<uint16_t, TemplateTexts> other = Templates(lang + library);
            const std::string where = std::string(bits) + "/" + library;
            for (const auto& [dialog, texts] : english) {
                auto found = other.find(dialog);
                ASSERT_NE(found, other.end()) << where << " has no dialog " << dialog;
                for (const auto& [control, text] : texts) {
                    auto mine = found->second.find(control);
                    ASSERT_NE(mine, found->second.end()) << where << " dialog " << dialog << " has no control " << control;
                    if (text.empty() || SameInEveryLanguage(text)) continue;
                    EXPECT_NE(mine->second, text) << where << " dialog " << dialog
                                                  << (control < 0 ? " caption" : " control " + std::to_string(control))
                                                  << " is English: \"" << winsim::Narrow(text) << "\"";
                }
            }
        }
    }
}

}  // namespace
