// qm-rescomp: compiles a resource script into a resource-only library (the
// layout of platform/resources/resfile.h).
//
//   qm-rescomp <script.rcs> -o <library.dll> [-d <depfile>]
//
// Script syntax (UTF-8 text; "#" or "//" start a comment; commas between
// values are optional):
//
//   LANGUAGE 0x0409                    language of the resources that follow
//   INCLUDE "other.rcs"                another script, relative to this one
//   STRINGTABLE {                      strings: id "text"; a later definition
//     108 "Letter 8.5 x 11 in"         of an id replaces an earlier one;
//   }                                  escapes \" \\ \n \r \t \xHHHH
//   STRINGTABLE LANGUAGE 0x0409 {      translations: strings in that language
//     440 "..."                        beside the library's own (LoadStringW
//   }                                  gives the user's language)
//   BITMAP 300 "pictures/a.bmp"        a .bmp file
//   ICON 1077 "pictures/warn.ico"      a .ico file (all its images)
//   MANIFEST 2 "ui.manifest"           the manifest file
//   RCDATA 7 "blob.bin"                raw bytes
//   VERSIONINFO 1 {                    version information (RT_VERSION):
//     FILEVERSION 10, 0, 45, 2         the fixed part's file and product
//     PRODUCTVERSION 10, 0, 45, 2      versions,
//     TRANSLATION 0x0409, 1200         the language and code-page pairs,
//     STRINGS 0x0409, 1200 {           and the string table of a pair
//       "ProductVersion" "10,0,45,2"
//     }
//   }
//   DIALOGEXSTYLE { WS_EX_LAYOUTRTL }  extended styles every later dialog of
//                                      this script and the scripts it
//                                      includes gets (a right-to-left
//                                      language's library mirrors its dialogs)
//   DIALOGTEXTS {                      texts of the shared templates in this
//     "Setup" "Installation"           script's language: a later dialog's
//   }                                  caption or control text equal to the
//                                      first is written as the second (in
//                                      this script and the scripts it
//                                      includes); an entry that no dialog
//                                      uses is an error, as is one given twice
//   DIALOG 111 0, 0, 252, 218          a dialog template (DLGTEMPLATEEX),
//     STYLE DS_SETFONT | WS_CHILD      then optional STYLE, EXSTYLE, CAPTION,
//     CAPTION "Basic"                  FONT size "face" [weight italic charset],
//     FONT 8, "MS Shell Dlg"           HELPID, CLASS
//   {
//     CONTROL "Copies", 1018, "Static", SS_LEFT, 7, 7, 50, 8 [, exstyle [, helpid]]
//   }
//
// Control styles always get WS_CHILD | WS_VISIBLE; "NOT WS_VISIBLE" clears a
// bit.  Style names are those of the Windows headers for windows, dialogs,
// buttons, edits, statics, combo and list boxes and up-down controls.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/resfile.h"
#include "tool_main.h"

namespace fs = std::filesystem;
using namespace winsim::resfile;

namespace {

// Every error the tool reports travels as a Failure. Lexer::Fail puts "file:line: " before the
// text, and Run catches it and prints the message after "qm-rescomp: " with exit status 1.
struct Failure {
    std::string message;
};

// Maps each style name a script may write to its bit value; Style looks names up here, so a name
// not in the map is an "unknown style" error. Several names share a value (WS_GROUP and
// WS_MINIMIZEBOX), and some are zero (SS_LEFT, BS_PUSHBUTTON, ES_LEFT), so OR-ing those adds no
// bits. The map is built once, on the first call, as a function-local static.
const std::map<std::string, uint32_t>& StyleNames() {
    static const std::map<std::string, uint32_t> names = {
        {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000u}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
        {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
        {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000},
        {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000},
        {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
        {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100},
        {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_RIGHT", 0x1000},
        {"WS_EX_RTLREADING", 0x2000}, {"WS_EX_LEFTSCROLLBAR", 0x4000}, {"WS_EX_CONTROLPARENT", 0x10000},
        {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_LAYOUTRTL", 0x400000},
        {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
        {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
        {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2}, {"BS_AUTOCHECKBOX", 3},
        {"BS_RADIOBUTTON", 4}, {"BS_3STATE", 5}, {"BS_AUTO3STATE", 6}, {"BS_GROUPBOX", 7},
        {"BS_USERBUTTON", 8}, {"BS_AUTORADIOBUTTON", 9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
        {"BS_TEXT", 0}, {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200},
        {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00},
        {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
        {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_UPPERCASE", 8},
        {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
        {"ES_NUMBER", 0x2000},
        {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_ICON", 3}, {"SS_BLACKRECT", 4},
        {"SS_GRAYRECT", 5}, {"SS_WHITERECT", 6}, {"SS_BLACKFRAME", 7}, {"SS_GRAYFRAME", 8},
        {"SS_WHITEFRAME", 9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
        {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
        {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_REALSIZEIMAGE", 0x800},
        {"SS_SUNKEN", 0x1000},
        {"CBS_SIMPLE", 1}, {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80},
        {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400},
        {"CBS_DISABLENOSCROLL", 0x800},
        {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"LBS_NOREDRAW", 4}, {"LBS_MULTIPLESEL", 8},
        {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
        {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
        {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
        {"LBS_NOSEL", 0x4000}, {"LBS_STANDARD", 0xA00003},
        {"UDS_WRAP", 1}, {"UDS_SETBUDDYINT", 2}, {"UDS_ALIGNRIGHT", 4}, {"UDS_ALIGNLEFT", 8},
        {"UDS_AUTOBUDDY", 0x10}, {"UDS_ARROWKEYS", 0x20}, {"UDS_HORZ", 0x40}, {"UDS_NOTHOUSANDS", 0x80},
        {"UDS_HOTTRACK", 0x100}, {"SBS_HORZ", 0}, {"SBS_VERT", 1}};
    return names;
}

// ---- tokens ----

enum class Tok { End, Word, Number, String, LBrace, RBrace, Bar };

// One lexical unit. Only the fields that match kind are filled: text for a Word, wide and an ASCII
// view in text for a String, number for a Number. line is the line the token starts on and goes
// into every error about it; End carries nothing else.
struct Token {
    Tok kind = Tok::End;
    std::string text;       // Word; String as UTF-8
    std::u16string wide;    // String
    int64_t number = 0;
    int line = 0;
};

// Writes a code point as one UTF-16 unit below 0x10000, otherwise as a surrogate pair. For
// U+1F600, cp - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
// 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Turns a script's text into tokens on demand: Compiler pulls one at a time with Next, so the
// lexer keeps only a cursor (i_) and the current line (line_). Commas vanish in SkipSpace like
// blanks, which is why commas between values are optional in every statement.
class Lexer {
public:
    Lexer(std::string text, std::string file) : s_(std::move(text)), file_(std::move(file)) {}
    const std::string& File() const { return file_; }

    // Throws rather than returns, so a call can end any parsing path; the message names this
    // lexer's file and the given line.
    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw Failure{file_ + ":" + std::to_string(line) + ": " + what};
    }

    // Returns the next token, or a token of kind End once only blanks and comments remain; later
    // calls keep returning End. A '-' always starts a number, so "-x" fails as "number expected".
    // Words are runs of letters, digits and underscores that begin with a letter or underscore.
    Token Next() {
        SkipSpace();
        Token t;
        t.line = line_;
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        if (c == '{' || c == '}' || c == '|') {
            ++i_;
            t.kind = c == '{' ? Tok::LBrace : c == '}' ? Tok::RBrace : Tok::Bar;
            return t;
        }
        if (c == '"') return String(t);
        if (c == '-' || (c >= '0' && c <= '9')) return Number(t);
        if (c == '_' || std::isalpha(static_cast<unsigned char>(c))) {
            size_t b = i_;
            while (i_ < s_.size() && (s_[i_] == '_' || std::isalnum(static_cast<unsigned char>(s_[i_])))) ++i_;
            t.kind = Tok::Word;
            t.text = s_.substr(b, i_ - b);
            return t;
        }
        // Any character that starts no token, such as ';' or '(', ends the compilation.
        Fail(line_, std::string("unexpected character '") + c + "'");
    }

private:
    // Skips blanks, carriage returns, commas and comments, counting each newline. A "#" or "//"
    // comment stops before its newline, so the newline branch still counts that line.
    void SkipSpace() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++i_;
            } else if (c == '#' || (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/')) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
    }

    // The loop accepts any hex digit but stops at the first one outside the base, so "12ab" yields
    // 12 and leaves "ab" to become a Word. The magnitude is checked against 0xFFFFFFFF after each
    // digit, so v never overflows int64. The sign is applied at the end, so "-0x10" gives -16.
    Token Number(Token& t) {
        size_t b = i_;
        bool neg = s_[i_] == '-';
        if (neg) ++i_;
        int base = 10;
        if (i_ + 1 < s_.size() && s_[i_] == '0' && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
            base = 16;
            i_ += 2;
        }
        size_t digits = i_;
        int64_t v = 0;
        while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
            char c = s_[i_];
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
            if (d >= base) break;
            v = v * base + d;
            if (v > 0xFFFFFFFFll) Fail(line_, "number too large: " + s_.substr(b, i_ - b + 1));
            ++i_;
        }
        // Reached for a lone "-", or for "0x" with no digit after it.
        if (i_ == digits) Fail(line_, "number expected");
        t.kind = Tok::Number;
        t.number = neg ? -v : v;
        return t;
    }

    // Decodes a double-quoted string from UTF-8 into UTF-16, resolving escapes. A newline or the
    // end of the text before the closing quote fails, so no string spans two lines.
    Token String(Token& t) {
        ++i_;
        t.kind = Tok::String;
        while (true) {
            if (i_ >= s_.size() || s_[i_] == '\n') Fail(t.line, "unterminated string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                break;
            }
            if (c == '\\') {
                if (i_ + 1 >= s_.size()) Fail(line_, "unterminated string");
                char e = s_[i_ + 1];
                i_ += 2;
                switch (e) {
                    case 'n': t.wide += u'\n'; break;
                    case 'r': t.wide += u'\r'; break;
                    case 't': t.wide += u'\t'; break;
                    case '0': t.wide += u'\0'; break;
                    case '\\': t.wide += u'\\'; break;
                    case '"': t.wide += u'"'; break;
                    // \x takes one to four hex digits and stores them as a single UTF-16 unit, so
                    // "\x41BC" is the unit 0x41BC. A fifth digit stays as text: "\x004142" gives
                    // 0x0041 followed by '4' and '2'.
                    case 'x': {
                        uint32_t v = 0;
                        int n = 0;
                        while (n < 4 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
                            char d = s_[i_++];
                            v = v * 16 + (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
                            ++n;
                        }
                        if (!n) Fail(line_, "\\x needs hexadecimal digits");
                        t.wide += static_cast<char16_t>(v);
                        break;
                    }
                    default: Fail(line_, std::string("unknown escape \\") + e);
                }
                continue;
            }
            // One UTF-8 sequence.
            uint32_t cp = c;
            // The lead byte sets the count of continuation bytes: 0xxxxxxx none, 110xxxxx one,
            // 1110xxxx two, 11110xxx three. Any other lead byte, such as a stray continuation
            // byte, is rejected. For example, "é" is C3 A9: more = 1, cp starts as 0x03, then
            // (0x03 << 6) | 0x29 = 0xE9.
            int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            if (more < 0) Fail(line_, "text is not UTF-8");
            cp = more == 0 ? c : more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
            ++i_;
            for (int k = 0; k < more; ++k, ++i_) {
                if (i_ >= s_.size() || (static_cast<unsigned char>(s_[i_]) & 0xC0) != 0x80) Fail(line_, "text is not UTF-8");
                cp = (cp << 6) | (static_cast<unsigned char>(s_[i_]) & 0x3F);
            }
            // Values above U+10FFFF or in the surrogate range have no UTF-16 form through
            // AppendUtf16, so they fail here.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail(line_, "text is not UTF-8");
            AppendUtf16(t.wide, cp);
        }
        // The ASCII view turns every unit above 0x7F into '?'. INCLUDE, BITMAP, ICON, MANIFEST and
        // RCDATA build their file paths from this view, and DIALOGTEXTS uses it in its messages.
        for (char16_t ch : t.wide) t.text += ch < 0x80 ? static_cast<char>(ch) : '?';
        return t;
    }

    std::string s_;
    std::string file_;
    // Index of the next unread byte of s_; line_ counts from 1.
    size_t i_ = 0;
    int line_ = 1;
};

// ---- the library being built ----

struct Resource {
    // language is the one in force when Add stored the resource; Link writes it into the
    // resource's entry.
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Everything compiled so far, shared by all scripts of one run; Link turns it into the library's
// bytes.
struct Library {
    // Keyed by (type, id) alone, so a later resource with the same type and id replaces an earlier
    // one even if its language differs.
    std::map<std::pair<uint16_t, uint16_t>, Resource> resources;  // (type, id)
    // A later definition of an id replaces both the text and the language of an earlier one.
    std::map<uint16_t, std::pair<uint16_t, std::u16string>> strings;  // id -> (language, text)
    // Translations (STRINGTABLE LANGUAGE n): (language, id) -> text, beside
    // the strings above, in the order the script first names each language.
    std::map<std::pair<uint16_t, uint16_t>, std::u16string> translations;
    // Link writes the translated string blocks language by language in this order.
    std::vector<uint16_t> translationLanguages;
    // Ids for the RT_ICON images, shared by all ICON statements and starting at 1. After 65535 it
    // wraps to 0, which Icon treats as exhausted.
    uint16_t nextIconId = 1;
    // A set, so the depfile lists each path once and in sorted order.
    std::set<std::string> inputs;  // every file read, for the depfile
};

// Little-endian: low byte first. Put32 likewise writes the low 16 bits first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Each UTF-16 unit, then a zero unit, the way dialog templates store names and texts.
void PutText(std::vector<uint8_t>& b, const std::u16string& s) {
    for (char16_t c : s) Put16(b, c);
    Put16(b, 0);
}
// Pads with zeros to a multiple of 4 counted from the vector's start. That matches the file only
// where the vector's start is itself aligned.
void Align4(std::vector<uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}
// Little-endian read; the caller must make sure at + 3 is inside b.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Reads a whole file and records it as an input of the build. A folder gets its own message
// instead of a read error.
std::vector<uint8_t> ReadFileBytes(const fs::path& p, Library& lib) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) throw Failure{"cannot read " + p.string() + ": it is a folder"};
    std::ifstream in(p, std::ios::binary);
    if (!in) throw Failure{"cannot read " + p.string() + ": " + std::strerror(errno)};
    // Recorded only once the file opened, as an absolute, lexically normal path, so "a/../b.bmp"
    // and "b.bmp" in the same folder count as one input.
    lib.inputs.insert(fs::absolute(p).lexically_normal().string());
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (in.bad()) throw Failure{"cannot read " + p.string()};
    return bytes;
}

// Walks a script's statements and fills the Library. Besides lib_ it keeps the language in force,
// the DIALOGEXSTYLE value and the DIALOGTEXTS mapping in force, all restored after each INCLUDE.
// textEntries_ collects every DIALOGTEXTS entry for the whole run, so CheckDialogTexts must be
// called after the top-level CompileFile returns.
class Compiler {
public:
    explicit Compiler(Library& lib) : lib_(lib) {}

    void CompileFile(const fs::path& script, int depth) {
        // The top script has depth 0, so at most 16 levels of INCLUDE are allowed. The limit also
        // ends a script that includes itself.
        if (depth > 16) throw Failure{script.string() + ": INCLUDE nested too deeply"};
        std::vector<uint8_t> bytes = ReadFileBytes(script, lib_);
        Lexer lex(std::string(bytes.begin(), bytes.end()), script.string());
        // File names in a statement are resolved against the folder of the script that names them,
        // not the working folder.
        fs::path dir = script.parent_path();
        while (true) {
            Token t = lex.Next();
            if (t.kind == Tok::End) break;
            if (t.kind != Tok::Word) lex.Fail(t.line, "statement expected");
            if (t.text == "LANGUAGE") {
                language_ = Id(lex, "language id");
            } else if (t.text == "INCLUDE") {
                // An included script starts in the includer's language; its
                // own LANGUAGE statements end with it.
                uint16_t saved = language_;
                // The extended-style and dialog-text settings are restored along with the
                // language. textEntries_ is not restored, so entries of an included script are
                // still checked for use at the end.
                const uint32_t savedExStyle = dialogExStyle_;
                const std::map<std::u16string, size_t> savedTexts = dialogTexts_;
                CompileFile(dir / Str(lex, "file name").text, depth + 1);
                language_ = saved;
                dialogExStyle_ = savedExStyle;
                dialogTexts_ = savedTexts;
            } else if (t.text == "DIALOGEXSTYLE") {
                Expect(lex, Tok::LBrace, "{");
                Token after;
                // Style starts from 0 here, so each DIALOGEXSTYLE replaces the previous value
                // instead of adding to it.
                dialogExStyle_ = Style(lex, lex.Next(), 0, after);
                if (after.kind != Tok::RBrace) lex.Fail(after.line, "} expected");
            } else if (t.text == "DIALOGTEXTS") {
                DialogTexts(lex);
            } else if (t.text == "STRINGTABLE") {
                StringTable(lex);
            } else if (t.text == "BITMAP") {
                uint16_t id = Id(lex, "bitmap id");
                Add(kRtBitmap, id, Bitmap(dir / Str(lex, "file name").text, lex, t.line));
            } else if (t.text == "ICON") {
                uint16_t id = Id(lex, "icon id");
                Icon(id, dir / Str(lex, "file name").text, lex, t.line);
            } else if (t.text == "MANIFEST" || t.text == "RCDATA") {
                uint16_t id = Id(lex, "resource id");
                // Manifest and raw-data files are stored byte for byte.
                Add(t.text == "MANIFEST" ? kRtManifest : kRtRcData, id, ReadFileBytes(dir / Str(lex, "file name").text, lib_));
            } else if (t.text == "DIALOG") {
                Dialog(lex);
            } else if (t.text == "VERSIONINFO") {
                uint16_t id = Id(lex, "resource id");
                Add(kRtVersion, id, VersionInfo(lex));
            } else {
                lex.Fail(t.line, "unknown statement " + t.text);
            }
        }
    }

private:
    static Token Expect(Lexer& lex, Tok kind, const char* what) {
        Token t = lex.Next();
        if (t.kind != kind) lex.Fail(t.line, std::string(what) + " expected");
        return t;
    }
    // Accepts 0 to 0xFFFF; a negative number or anything larger fails with the given description.
    static uint16_t Id(Lexer& lex, const char* what) {
        Token t = Expect(lex, Tok::Number, what);
        if (t.number < 0 || t.number > 0xFFFF) lex.Fail(t.line, std::string(what) + " out of range");
        return static_cast<uint16_t>(t.number);
    }
    static Token Str(Lexer& lex, const char* what) { return Expect(lex, Tok::String, what); }
    // A dialog coordinate must fit in a signed 16-bit value, -32768 to 32767.
    static int16_t Coord(Lexer& lex) {
        Token t = Expect(lex, Tok::Number, "coordinate");
        if (t.number < -32768 || t.number > 32767) lex.Fail(t.line, "coordinate out of range");
        return static_cast<int16_t>(t.number);
    }

    // Tags the resource with the language in force now and replaces any earlier resource of the
    // same type and id.
    void Add(uint16_t type, uint16_t id, std::vector<uint8_t> data) {
        lib_.resources[{type, id}] = Resource{language_, std::move(data)};
    }

    // An expression of style names and numbers joined by "|"; stops before
    // anything else.  "NOT x" clears the bits of x.
    uint32_t Style(Lexer& lex, Token first, uint32_t base, Token& after) {
        // Terms apply left to right starting from base. With base WS_CHILD | WS_VISIBLE
        // (0x50000000), "SS_LEFT | NOT WS_VISIBLE" gives 0x40000000. NOT applies only to the term
        // right after it. On return, after holds the first token that is not part of the
        // expression, and callers continue from it instead of calling Next.
        uint32_t v = base;
        Token t = first;
        while (true) {
            bool clear = false;
            if (t.kind == Tok::Word && t.text == "NOT") {
                clear = true;
                t = lex.Next();
            }
            uint32_t term = 0;
            if (t.kind == Tok::Number) {
                // The number is cast to 32 bits, so -1 sets every bit.
                term = static_cast<uint32_t>(t.number);
            } else if (t.kind == Tok::Word) {
                auto it = StyleNames().find(t.text);
                if (it == StyleNames().end()) lex.Fail(t.line, "unknown style " + t.text);
                term = it->second;
            } else {
                lex.Fail(t.line, "style expected");
            }
            v = clear ? (v & ~term) : (v | term);
            after = lex.Next();
            if (after.kind != Tok::Bar) return v;
            t = lex.Next();
        }
    }

    // After a control's four coordinates, a number or any word other than CONTROL begins the
    // optional extended style. CONTROL or '}' means the control has none.
    static bool IsStyleStart(const Token& t) {
        return t.kind == Tok::Number || (t.kind == Tok::Word && t.text != "CONTROL");
    }

    // One node of a version block: length, value length, type, key, value,
    // children, each part on a 4-byte boundary.
    static std::vector<uint8_t> VersionNode(const std::u16string& key, const std::vector<uint8_t>& value,
                                            uint16_t valueLength, bool text,
                                            const std::vector<std::vector<uint8_t>>& children) {
        // The first six bytes hold the node's total length, value length and type; they stay zero
        // until the node is complete and are then filled in.
        std::vector<uint8_t> out(6, 0);
        auto pad = [&] {
            while (out.size() % 4) out.push_back(0);
        };
        for (char16_t c : key + u'\0') {
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        pad();
        out.insert(out.end(), value.begin(), value.end());
        for (const std::vector<uint8_t>& child : children) {
            pad();
            out.insert(out.end(), child.begin(), child.end());
        }
        // wLength is a 16-bit field, so a node, children included, cannot exceed 65535 bytes.
        if (out.size() > 0xFFFF) throw Failure{"version information too large"};
        out[0] = static_cast<uint8_t>(out.size() & 0xFF);
        out[1] = static_cast<uint8_t>(out.size() >> 8);
        out[2] = static_cast<uint8_t>(valueLength & 0xFF);
        out[3] = static_cast<uint8_t>(valueLength >> 8);
        // Type 1 marks a text value and 0 a binary one; out[5], the high byte of the type, stays
        // 0.
        out[4] = text ? 1 : 0;
        return out;
    }
    // Hides the namespace Put32 inside Compiler; it writes the same little-endian bytes.
    static void Put32(std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // A 16-bit number with Id's range check and message.
    static uint16_t Word16(Lexer& lex, const char* what) { return Id(lex, what); }

    // Builds the VS_VERSION_INFO tree: a root node whose value is the fixed part, a StringFileInfo
    // child holding one table per STRINGS block, and a VarFileInfo child holding the Translation
    // pairs. Each child is left out when there is nothing to put in it. A repeated FILEVERSION or
    // PRODUCTVERSION overwrites the earlier one.
    std::vector<uint8_t> VersionInfo(Lexer& lex) {
        uint16_t file[4] = {}, product[4] = {};
        std::vector<uint8_t> translations;
        std::vector<std::vector<uint8_t>> tables;
        Expect(lex, Tok::LBrace, "{");
        while (true) {
            Token t = lex.Next();
            if (t.kind == Tok::RBrace) break;
            if (t.kind != Tok::Word) lex.Fail(t.line, "version statement expected");
            if (t.text == "FILEVERSION" || t.text == "PRODUCTVERSION") {
                uint16_t* v = t.text == "FILEVERSION" ? file : product;
                for (int i = 0; i < 4; ++i) v[i] = Word16(lex, "version number");
            } else if (t.text == "TRANSLATION") {
                uint16_t language = Word16(lex, "language id"), codePage = Word16(lex, "code page");
                // Language in the low word, code page in the high word: 0x0409 and 1200 give
                // 0x04B00409.
                Put32(translations, language | (uint32_t(codePage) << 16));
            } else if (t.text == "STRINGS") {
                uint16_t language = Word16(lex, "language id"), codePage = Word16(lex, "code page");
                char name[9];
                // The table's key is eight lowercase hex digits: language 0x0409 and code page
                // 1200 (0x04b0) give "040904b0". name has room for those eight plus the
                // terminating zero.
                std::snprintf(name, sizeof name, "%04x%04x", language, codePage);
                std::vector<std::vector<uint8_t>> strings;
                Expect(lex, Tok::LBrace, "{");
                while (true) {
                    Token k = lex.Next();
                    if (k.kind == Tok::RBrace) break;
                    if (k.kind != Tok::String) lex.Fail(k.line, "string name expected");
                    Token v = Str(lex, "string value");
                    std::vector<uint8_t> value;
                    for (char16_t c : v.wide + u'\0') {
                        value.push_back(static_cast<uint8_t>(c & 0xFF));
                        value.push_back(static_cast<uint8_t>(c >> 8));
                    }
                    // A text value's length counts UTF-16 units including the terminating zero:
                    // "10,0,45,2" gives 10.
                    strings.push_back(VersionNode(k.wide, value, static_cast<uint16_t>(v.wide.size() + 1), true, {}));
                }
                tables.push_back(VersionNode(std::u16string(name, name + 8), {}, 0, true, strings));
            } else {
                lex.Fail(t.line, "unknown version statement " + t.text);
            }
        }
        std::vector<uint8_t> fixed;
        // The fixed part is thirteen 32-bit fields in the VS_FIXEDFILEINFO order: signature,
        // structure version, file version high and low, product version high and low, flags mask,
        // flags, OS, file type, subtype and two date words. FILEVERSION 10, 0, 45, 2 gives
        // 0x000A0000 and 0x002D0002.
        for (uint32_t v : {0xFEEF04BDu, 0x00010000u, uint32_t(file[0]) << 16 | file[1], uint32_t(file[2]) << 16 | file[3],
                           uint32_t(product[0]) << 16 | product[1], uint32_t(product[2]) << 16 | product[3], 0x3Fu, 0u,
                           0x40004u, 2u, 0u, 0u, 0u})
            Put32(fixed, v);
        std::vector<std::vector<uint8_t>> children;
        if (!tables.empty()) children.push_back(VersionNode(u"StringFileInfo", {}, 0, true, tables));
        if (!translations.empty())
            children.push_back(VersionNode(
                u"VarFileInfo", {}, 0, true,
                {VersionNode(u"Translation", translations, static_cast<uint16_t>(translations.size()), false, {})}));
        return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false, children);
    }

    // Reads "from" "to" pairs into the mapping in force. Each pair also gets an entry in
    // textEntries_, which records where it was given so CheckDialogTexts can report it if no
    // dialog uses it.
    void DialogTexts(Lexer& lex) {
        Expect(lex, Tok::LBrace, "{");
        while (true) {
            Token from = lex.Next();
            if (from.kind == Tok::RBrace) break;
            if (from.kind != Tok::String) lex.Fail(from.line, "dialog text expected");
            Token to = Str(lex, "its translation");
            // Duplicates are checked against the mapping in force, which includes the includer's
            // entries. An included script cannot give a text its includer already gave, while two
            // sibling includes may each give the same text.
            if (dialogTexts_.count(from.wide)) lex.Fail(from.line, "dialog text \"" + from.text + "\" given twice");
            // Stores the entry's index rather than a copy, so the used flag set by Translated
            // lands on the entry that CheckDialogTexts reads.
            dialogTexts_[from.wide] = textEntries_.size();
            textEntries_.push_back({lex.File() + ":" + std::to_string(from.line), from.text, to.wide, false});
        }
    }

    // A dialog's caption or control text as the script's language writes it.
    std::u16string Translated(const std::u16string& text) {
        // The whole text must match exactly. A text with no entry passes through unchanged; a
        // match marks its entry used.
        auto it = dialogTexts_.find(text);
        if (it == dialogTexts_.end()) return text;
        TextEntry& e = textEntries_[it->second];
        e.used = true;
        return e.to;
    }

public:
    // After the whole script: every translated text was used by a dialog.
    void CheckDialogTexts() const {
        // Reports only the first unused entry, with the file and line where DIALOGTEXTS gave it.
        for (const TextEntry& e : textEntries_)
            if (!e.used) throw Failure{e.where + ": no dialog has the text \"" + e.from + "\""};
    }

private:
    void StringTable(Lexer& lex) {
        // "STRINGTABLE LANGUAGE n { ... }": translations of strings in that
        // language, which stand beside the library's own.
        Token t = lex.Next();
        // -1 marks the library's own strings; otherwise it holds the translation's language.
        int translation = -1;
        if (t.kind == Tok::Word && t.text == "LANGUAGE") {
            translation = Id(lex, "language id");
            // A language is recorded the first time a table names it, even when that table is
            // empty; Link then writes no block for it.
            if (std::find(lib_.translationLanguages.begin(), lib_.translationLanguages.end(), translation) ==
                lib_.translationLanguages.end())
                lib_.translationLanguages.push_back(static_cast<uint16_t>(translation));
            t = lex.Next();
        }
        if (t.kind != Tok::LBrace) lex.Fail(t.line, "{ expected");
        while (true) {
            Token t = lex.Next();
            if (t.kind == Tok::RBrace) break;
            // The id must be a number from 0 to 0xFFFF.
            if (t.kind != Tok::Number || t.number < 0 || t.number > 0xFFFF) lex.Fail(t.line, "string id expected");
            Token s = Str(lex, "string text");
            // Link writes each string's length as a 16-bit count, so a string may have at most
            // 65535 units.
            if (s.wide.size() > 0xFFFF) lex.Fail(s.line, "string too long");
            if (translation >= 0)
                lib_.translations[{static_cast<uint16_t>(translation), static_cast<uint16_t>(t.number)}] = s.wide;
            else
                lib_.strings[static_cast<uint16_t>(t.number)] = {language_, s.wide};
        }
    }

    std::vector<uint8_t> Bitmap(const fs::path& file, Lexer& lex, int line) {
        std::vector<uint8_t> b = ReadFileBytes(file, lib_);
        if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') lex.Fail(line, file.string() + " is not a .bmp file");
        // Offsets in the BMP file and info headers: 10 is the offset of the pixel data, 14 the
        // info header size, 28 the bits per pixel, 30 the compression and 46 the number of colours
        // used.
        uint32_t bitsAt = Get32(b, 10), hdr = Get32(b, 14);
        uint16_t bpp = Get16(b, 28);
        uint32_t compression = Get32(b, 30), used = Get32(b, 46);
        // Colour table entries: the colours-used count if it is nonzero, else 1 << bpp, so 8 bpp
        // with 0 used gives 256. Above 8 bpp there is no table.
        uint64_t colours = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
        // Compression 3 with a 40-byte header adds three 4-byte colour masks. For 8 bpp, a 40-byte
        // header and no colours-used count, headEnd = 14 + 40 + 1024 = 1078.
        uint64_t headEnd = 14 + static_cast<uint64_t>(hdr) + colours * 4 + (compression == 3 && hdr == 40 ? 12 : 0);
        if (hdr < 40 || headEnd > b.size() || bitsAt < headEnd || bitsAt > b.size())
            lex.Fail(line, file.string() + " is a damaged .bmp file");
        // The resource keeps the info header, colour table and masks without the 14-byte file
        // header, then the pixels from bitsAt on; any bytes between headEnd and bitsAt are
        // dropped.
        std::vector<uint8_t> out(b.begin() + 14, b.begin() + static_cast<long>(headEnd));
        out.insert(out.end(), b.begin() + bitsAt, b.end());
        return out;
    }

    void Icon(uint16_t id, const fs::path& file, Lexer& lex, int line) {
        std::vector<uint8_t> b = ReadFileBytes(file, lib_);
        // An icon file starts with a zero word, type 1 and a nonzero image count, and its
        // directory of 16-byte entries must fit in the file.
        if (b.size() < 6 || Get16(b, 0) != 0 || Get16(b, 2) != 1 || Get16(b, 4) == 0 ||
            6 + 16u * Get16(b, 4) > b.size())
            lex.Fail(line, file.string() + " is not a .ico file");
        uint16_t n = Get16(b, 4);
        std::vector<uint8_t> group;
        Put16(group, 0);
        Put16(group, 1);
        Put16(group, n);
        for (uint16_t i = 0; i < n; ++i) {
            // In each 16-byte directory entry, the first 12 bytes (size, colours, planes, bit
            // count, byte count) are copied as they are; bytes 12 to 15 hold the image's offset in
            // the file.
            size_t e = 6 + 16u * i;
            uint32_t size = Get32(b, e + 8), at = Get32(b, e + 12);
            if (static_cast<uint64_t>(at) + size > b.size()) lex.Fail(line, file.string() + " is a damaged .ico file");
            if (lib_.nextIconId == 0) lex.Fail(line, "too many icon images");
            // Image ids continue across ICON statements: a first icon with 3 images takes 1, 2 and
            // 3, and the next starts at 4.
            uint16_t imageId = lib_.nextIconId++;
            Add(kRtIcon, imageId, std::vector<uint8_t>(b.begin() + at, b.begin() + at + size));
            // Each group entry is those 12 bytes followed by the 16-bit id of its RT_ICON image,
            // 14 bytes in all.
            group.insert(group.end(), b.begin() + static_cast<long>(e), b.begin() + static_cast<long>(e) + 12);
            Put16(group, imageId);
        }
        Add(kRtGroupIcon, id, group);
    }

    // Parses the dialog's position, its options and its CONTROL lines, then writes a
    // DLGTEMPLATEEX. The items are built first in their own buffer because the header carries
    // their count.
    void Dialog(Lexer& lex) {
        uint16_t id = Id(lex, "dialog id");
        int16_t x = Coord(lex), y = Coord(lex), cx = Coord(lex), cy = Coord(lex);
        // Without STYLE a dialog is WS_CHILD | WS_VISIBLE. STYLE starts from 0 and replaces that,
        // while EXSTYLE starts from the DIALOGEXSTYLE value.
        uint32_t style = 0x40000000 | 0x10000000, exStyle = dialogExStyle_, helpId = 0;  // WS_CHILD | WS_VISIBLE
        std::u16string caption, className, face;
        bool hasFont = false;
        uint16_t point = 0, weight = 0;
        uint8_t italic = 0, charset = 1;
        Token t = lex.Next();
        // Options continue while the next token is a word. Each branch leaves t on the token after
        // its option, through Style's out parameter or through Next.
        while (t.kind == Tok::Word) {
            if (t.text == "STYLE") {
                style = Style(lex, lex.Next(), 0, t);
            } else if (t.text == "EXSTYLE") {
                exStyle = Style(lex, lex.Next(), dialogExStyle_, t);
            } else if (t.text == "CAPTION") {
                caption = Translated(Str(lex, "caption").wide);
                t = lex.Next();
            } else if (t.text == "CLASS") {
                className = Str(lex, "class name").wide;
                t = lex.Next();
            } else if (t.text == "HELPID") {
                helpId = static_cast<uint32_t>(Expect(lex, Tok::Number, "help id").number);
                t = lex.Next();
            } else if (t.text == "FONT") {
                hasFont = true;
                point = Id(lex, "point size");
                face = Str(lex, "font name").wide;
                t = lex.Next();
                // Weight, italic flag and character set are written together or not at all; a
                // number right after the face starts the three.
                if (t.kind == Tok::Number) {
                    weight = static_cast<uint16_t>(t.number);
                    italic = static_cast<uint8_t>(Expect(lex, Tok::Number, "italic flag").number);
                    charset = static_cast<uint8_t>(Expect(lex, Tok::Number, "character set").number);
                    t = lex.Next();
                }
            } else {
                lex.Fail(t.line, "unknown dialog option " + t.text);
            }
        }
        if (hasFont) style |= 0x40;  // DS_SETFONT
        if (t.kind != Tok::LBrace) lex.Fail(t.line, "{ expected");
        std::vector<uint8_t> items;
        uint16_t count = 0;
        t = lex.Next();
        while (t.kind != Tok::RBrace) {
            if (t.kind != Tok::Word || t.text != "CONTROL") lex.Fail(t.line, "CONTROL expected");
            Token text = lex.Next();
            // A numeric text is written as an ordinal (0xFFFF then the number) instead of a
            // string.
            if (text.kind != Tok::String && text.kind != Tok::Number) lex.Fail(text.line, "control text expected");
            Token idTok = Expect(lex, Tok::Number, "control id");
            std::u16string cls = Str(lex, "control class").wide;
            Token after;
            // Every control starts as WS_CHILD | WS_VISIBLE; NOT in the script can clear either
            // bit.
            uint32_t cStyle = Style(lex, lex.Next(), 0x40000000 | 0x10000000, after);
            // `after` holds the x coordinate.
            if (after.kind != Tok::Number) lex.Fail(after.line, "coordinate expected");
            int16_t ix = static_cast<int16_t>(after.number);
            int16_t iy = Coord(lex), icx = Coord(lex), icy = Coord(lex);
            uint32_t cEx = 0, cHelp = 0;
            t = lex.Next();
            // Optional extended style, then an optional help id. For ", WS_EX_CLIENTEDGE, 42", cEx
            // is 0x200 and cHelp is 42.
            if (IsStyleStart(t)) {
                cEx = Style(lex, t, 0, t);
                if (t.kind == Tok::Number) {
                    cHelp = static_cast<uint32_t>(t.number);
                    t = lex.Next();
                }
            }
            Align4(items);
            Put32(items, cHelp);
            Put32(items, cEx);
            Put32(items, cStyle);
            Put16(items, static_cast<uint16_t>(ix));
            Put16(items, static_cast<uint16_t>(iy));
            Put16(items, static_cast<uint16_t>(icx));
            Put16(items, static_cast<uint16_t>(icy));
            // DLGITEMTEMPLATEEX stores the control id in 32 bits.
            Put32(items, static_cast<uint32_t>(idTok.number));
            static const std::pair<const char16_t*, uint16_t> kAtoms[] = {
                {u"button", 0x80}, {u"edit", 0x81}, {u"static", 0x82},
                {u"listbox", 0x83}, {u"scrollbar", 0x84}, {u"combobox", 0x85}};
            std::u16string lower;
            // Class names are lowercased in ASCII before the lookup, so "Static" becomes "static"
            // and is written as atom 0x82. Classes not in kAtoms are written by name as given.
            for (char16_t c : cls) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
            uint16_t atom = 0;
            for (auto& a : kAtoms)
                if (lower == a.first) atom = a.second;
            if (atom) {
                Put16(items, 0xFFFF);
                Put16(items, atom);
            } else {
                PutText(items, cls);
            }
            if (text.kind == Tok::Number) {
                Put16(items, 0xFFFF);
                Put16(items, static_cast<uint16_t>(text.number));
            } else {
                // Only string texts go through DIALOGTEXTS; class names and numeric texts never
                // do.
                PutText(items, Translated(text.wide));
            }
            Put16(items, 0);  // no creation data
            // count is 16-bit: the 65536th control wraps it to 0 and fails.
            if (++count == 0) lex.Fail(t.line, "too many controls");
        }
        std::vector<uint8_t> d;
        // Version 1 and signature 0xFFFF mark the extended template.
        Put16(d, 1);
        Put16(d, 0xFFFF);
        Put32(d, helpId);
        Put32(d, exStyle);
        Put32(d, style);
        Put16(d, count);
        Put16(d, static_cast<uint16_t>(x));
        Put16(d, static_cast<uint16_t>(y));
        Put16(d, static_cast<uint16_t>(cx));
        Put16(d, static_cast<uint16_t>(cy));
        Put16(d, 0);  // no menu
        // A zero word selects the default dialog class.
        if (className.empty()) Put16(d, 0);
        else PutText(d, className);
        PutText(d, caption);
        // The font block is present exactly when DS_SETFONT is in the style, whether FONT added it
        // or STYLE named it.
        if (style & 0x40) {
            Put16(d, point);
            Put16(d, weight);
            d.push_back(italic);
            d.push_back(charset);
            PutText(d, face);
        }
        if (!items.empty()) {
            Align4(d);
            d.insert(d.end(), items.begin(), items.end());
        }
        Add(kRtDialog, id, d);
    }

    Library& lib_;
    // Resources before any LANGUAGE statement are tagged 0x0409.
    uint16_t language_ = 0x0409;
    // Extended styles every later dialog starts from, restored after each INCLUDE.
    uint32_t dialogExStyle_ = 0;  // DIALOGEXSTYLE
    struct TextEntry {
        std::string where, from;  // file:line of the entry, the text it replaces
        std::u16string to;
        // Set by Translated; CheckDialogTexts fails on the first entry still false.
        bool used;
    };
    std::vector<TextEntry> textEntries_;                 // every DIALOGTEXTS entry
    // Maps a text to its index in textEntries_; copied before and restored after each INCLUDE.
    std::map<std::u16string, size_t> dialogTexts_;       // those in force
};

// Lays out the library file: the magic, the entry count, a zero word, a table with one entry per
// resource, then the data of each resource. String ids become blocks of 16, first the library's
// own and then those of each translation language.
std::vector<uint8_t> Link(Library& lib) {
    // String blocks of 16 counted strings: the library's own, then those of
    // each language of its translations.
    auto blockData = [](const std::vector<std::u16string>& block) {
        std::vector<uint8_t> data;
        for (auto& s : block) {
            Put16(data, static_cast<uint32_t>(s.size()));
            for (char16_t c : s) Put16(data, c);
        }
        return data;
    };
    std::map<uint16_t, std::pair<uint16_t, std::vector<std::u16string>>> blocks;
    for (auto& [id, s] : lib.strings) {
        // String id 108 goes to block (108 >> 4) + 1 = 7, slot 108 & 15 = 12; block ids start at
        // 1.
        auto& block = blocks[static_cast<uint16_t>((id >> 4) + 1)];
        // Ids come in ascending order and each one overwrites this field, so a block takes the
        // language of its highest string.
        block.first = s.first;
        // Slots no string fills stay empty and are written as a zero length.
        block.second.resize(16);
        block.second[id & 15] = s.second;
    }
    for (auto& [blockId, b] : blocks) lib.resources[{kRtString, blockId}] = Resource{b.first, blockData(b.second)};
    // Copied after the own string blocks are added, so those sort with the other resources by
    // (type, id). The translated blocks are appended after them in translationLanguages order, so
    // the same (type, id) can appear once per language.
    std::vector<std::pair<std::pair<uint16_t, uint16_t>, Resource>> entries(lib.resources.begin(), lib.resources.end());
    for (uint16_t language : lib.translationLanguages) {
        std::map<uint16_t, std::vector<std::u16string>> translated;
        for (auto& [key, text] : lib.translations) {
            if (key.first != language) continue;
            auto& block = translated[static_cast<uint16_t>((key.second >> 4) + 1)];
            block.resize(16);
            block[key.second & 15] = text;
        }
        for (auto& [blockId, b] : translated) entries.push_back({{kRtString, blockId}, Resource{language, blockData(b)}});
    }
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    Put32(out, static_cast<uint32_t>(entries.size()));
    Put32(out, 0);
    // Data starts right after the table. This assumes every entry takes kEntrySize bytes, and the
    // loop writes 16 bytes per entry.
    size_t dataAt = out.size() + entries.size() * kEntrySize;
    std::vector<uint8_t> data;
    for (auto& [key, r] : entries) {
        while ((dataAt + data.size()) % 4) data.push_back(0);
        Put16(out, key.first);
        Put16(out, key.second);
        Put16(out, r.language);
        Put16(out, 0);
        Put32(out, static_cast<uint32_t>(dataAt + data.size()));
        Put32(out, static_cast<uint32_t>(r.data.size()));
        data.insert(data.end(), r.data.begin(), r.data.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    if (out.size() > kMaxFileSize) throw Failure{"library too large"};
    return out;
}

std::string DepEscape(const std::string& p) {
    std::string o;
    for (char c : p) {
        if (c == ' ' || c == '#' || c == '\\') o += '\\';
        if (c == '$') o += '$';
        o += c;
    }
    return o;
}

// Writes the bytes to path + ".tmp" and renames it over path. Readers of path see either the old
// file or the complete new one, never a partial write.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream, flushing it, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

// Appends a compiled library to a program file (replacing one appended
// before), so that every copy of the program carries its resources.
int AppendToProgram(const std::string& library, const std::string& program) {
    // A file that cannot be opened reads as empty, so it fails the checks below.
    std::ifstream lin(library, std::ios::binary), pin(program, std::ios::binary);
    std::string lib((std::istreambuf_iterator<char>(lin)), std::istreambuf_iterator<char>());
    std::string prog((std::istreambuf_iterator<char>(pin)), std::istreambuf_iterator<char>());
    // The library must be at least a header long and start with the magic, and the program must
    // not be empty.
    if (lib.size() < winsim::resfile::kHeaderSize || lib.compare(0, 8, winsim::resfile::kMagic, 8) != 0 || prog.empty()) {
        std::fprintf(stderr, "qm-rescomp: cannot append %s to %s\n", library.c_str(), program.c_str());
        return 1;
    }
    const size_t t = winsim::resfile::kTrailerSize;
    // The trailer is kAppendMagic followed by an 8-byte little-endian offset of the appended
    // library. If the trailer is there and the offset lies before it, the program is cut back to
    // that offset, dropping the old library and its trailer.
    if (prog.size() >= t && prog.compare(prog.size() - t, 8, winsim::resfile::kAppendMagic, 8) == 0) {
        uint64_t start = 0;
        // Reads the last eight bytes from the highest down, so the first of them ends up lowest:
        // little-endian.
        for (int i = 7; i >= 0; --i) start = (start << 8) | static_cast<uint8_t>(prog[prog.size() - 8 + i]);
        if (start <= prog.size() - t) prog.resize(start);
    }
    uint64_t start = prog.size();
    // New layout: the program, the library, the magic, and the library's start offset in the 8
    // bytes after it.
    std::string out = prog + lib + std::string(winsim::resfile::kAppendMagic, 8);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((start >> (8 * i)) & 0xFF);
    if (!WriteAtomically(program, out)) {
        std::fprintf(stderr, "qm-rescomp: cannot write %s\n", program.c_str());
        return 1;
    }
    // After the rename, sets owner read, write and execute, plus read and execute for group and
    // others.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
    return 0;
}

namespace {

int Run(int argc, char** argv) {
    // The append form needs exactly "--append <library> <program>".
    if (argc == 4 && std::string(argv[1]) == "--append") return AppendToProgram(argv[2], argv[3]);
    std::string script, output, depfile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (a == "-d" && i + 1 < argc) depfile = argv[++i];
        else if (script.empty() && a[0] != '-') script = a;
        else {
            std::fprintf(stderr, "usage: qm-rescomp <script> -o <library> [-d <depfile>]\n");
            return 2;
        }
    }
    if (script.empty() || output.empty()) {
        std::fprintf(stderr, "usage: qm-rescomp <script> -o <library> [-d <depfile>]\n");
        return 2;
    }
    // Order matters: every script is compiled, the dialog texts are checked, then the library is
    // linked and written. The depfile is written last, so it exists only for a library that was
    // written.
    try {
        Library lib;
        Compiler compiler(lib);
        compiler.CompileFile(script, 0);
        compiler.CheckDialogTexts();
        std::vector<uint8_t> bytes = Link(lib);
        if (!WriteAtomically(output, std::string(bytes.begin(), bytes.end())))
            throw Failure{"cannot write " + output};
        if (!depfile.empty()) {
            // One rule: the library depends on every file read, each script and included file
            // among them.
            std::string d = DepEscape(output) + ":";
            for (auto& in : lib.inputs) d += " " + DepEscape(in);
            d += "\n";
            if (!WriteAtomically(depfile, d)) throw Failure{"cannot write " + depfile};
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "qm-rescomp: %s\n", f.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qm-rescomp: %s: %s\n", script.c_str(), e.what());
        return 1;
    }
    return 0;
}
}  // namespace

// Run does the work; main returns what tools::GuardedMain gives back from it.
int main(int argc, char** argv) {
    return tools::GuardedMain("qm-rescomp", 1, [&] { return Run(argc, argv); });
}
