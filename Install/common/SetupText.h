// Texts of the setup program: strings by number from the current language
// library (or the program's own table), the headline put in, control
// captions, the user's language and the language of the last installation.
//
// `SetupText` loads every text by string number from the current resource module (the language
// library once loaded, else the program's own Simplified Chinese table in `setup.rcs`) with the
// headline put in; the install frame chooses its language (command line, the last installation's
// stored value, the display language), offers the languages whose library lies in the package and
// restarts itself in another one with a quoted key. The package's libraries are built from
// `Install/lang/`: `English.rcs`, `French.rcs` and `Arabic.rcs` (texts of both wizards and the
// frames' templates, `frames.rcs`; the right-to-left Arabic one also the pictures), and the bitmap
// library `Qelpix.rcs` (page pictures and button skins drawn by `lang/pictures/make_pictures.py`
// into `pictures.rcs`), compiled into `build/Install/package` as `Lang\x64\SetupENU.dll`, ...,
// `Qelpix64.dll` and `Qelpix32.dll`, the names `SetupCFG.xml` gives.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"

// Strings every table holds that are no sentence of a page: the table's
// language as a hexadecimal LANGID ("0x040C"), which the system's texts are
// asked in, and the sentence that stands for a system's text the system has
// not in that language ("error %1").
constexpr UINT kTableLanguageString = 372;
constexpr UINT kSystemErrorString = 373;
// The reasons an item of the removal's lists stays or is kept.
constexpr UINT kMadeAfterRemovalBeganString = 374;
constexpr UINT kNotWhatTheInstallMadeString = 375;
constexpr UINT kBeingCopiedString = 376;
constexpr UINT kRecordSaysBeingMadeString = 377;
constexpr UINT kRecordSaysBeingDeletedString = 378;
constexpr UINT kPrintsWithDriverString = 379;
constexpr UINT kPackageKeptForOtherString = 400;
constexpr UINT kHoldsOthersKeyString = 401;
constexpr UINT kThereBeforeInstallString = 453;
constexpr UINT kUsesProcessorString = 422;
// An install refused: an unproven file at the install record's new file's name.
constexpr UINT kRecordNewFileInTheWayString = 402;
// A removal refused: a record that is there but cannot be read.
constexpr UINT kRecordUnreadableRemovalString = 430;
// Refusals before the configuration is read, which the program's own table
// holds in English, French and Arabic too: uninstall mode started elsewhere
// than from the installed uninstaller; another setup program runs (the
// sentence of string 340); and the configuration that cannot be read.
constexpr UINT kNotTheInstalledUninstallerString = 440;
constexpr UINT kAnotherSetupProgramString = 441;
// The configuration beside the program cannot be read (%1 the file).
constexpr UINT kConfigurationUnreadableString = 442;
// Why an install record cannot be used.
constexpr UINT kRecordMissingString = 380;
constexpr UINT kRecordNotOpenedString = 381;
constexpr UINT kRecordUnreadableString = 382;
constexpr UINT kRecordReadErrorString = 383;
constexpr UINT kRecordNotTextString = 384;
constexpr UINT kRecordLastLineString = 385;
constexpr UINT kRecordLineEndString = 386;
constexpr UINT kRecordNotALineString = 387;
constexpr UINT kRecordDriverFolderString = 388;
constexpr UINT kRecordEmptyString = 389;
constexpr UINT kProgramFolderUnknownString = 390;
// The kind words that open each item of a list, for the record's "file",
// "folder", "key", "queue", "driver", "monitor", "classkey", "runvalue",
// "oeminf"; for a driver-store "package", a print "processor" and a
// registry "value".
constexpr UINT kItemKindStrings = 391;
constexpr UINT kPackageKindString = 455;
constexpr UINT kProcessorKindString = 423;
constexpr UINT kValueKindString = 456;
// The finished page of a full removal: the web-services device's package
// stays, and why; a queue of others that uses the product's print processor.
constexpr UINT kDevicePackageStaysString = 420;
constexpr UINT kQueueUsesProcessorString = 421;

// One entry of the install wizard's language list.
struct LanguageEntry {
    std::u16string key;
    std::u16string displayName;
};

// Loads string nID into buf (1024 characters): "\n" escapes become line
// feeds, "%Text%" (exact case) becomes the headline, the result is cut at
// 1023 characters.  Returns 1 for a null buffer, 0 when no module holds the
// string (buf untouched), else ReplaceNewlineEscapes' result.
int LoadResString(UINT nID, WCHAR* buf);
// String nID with `one` in place of its "%1" and `two` in place of its
// "%2" (each once); `fallback` stands in for a string no module holds.
std::u16string FilledResString(UINT nID, const std::u16string& fallback, const std::u16string& one,
                               const std::u16string& two = u"");
// An item of a list ("<kind> <name>", as the install record names it) as a
// person reads it: its kind word in the strings' language.
std::u16string ShownItem(const std::u16string& item);
// Items for a message box, one a line as ShownItem shows them: the first
// ones, then how many more; every one in the trace, as named, after `lead`.
std::u16string ListedItems(const std::vector<std::u16string>& items, const std::u16string& lead);
// Copies text to out (1024 characters) with every backslash-n turned into a
// line feed.  1 for a null output, 0 when something was converted, 3 when not.
int ReplaceNewlineEscapes(const WCHAR* text, WCHAR* out);

struct ControlText {
    CWnd* pWnd;
    UINT nStringId;
};
// Each control's caption becomes its string with the headline put in
// ("Load String Error!" for a missing string).  No escape conversion.
void SetControlTexts(const ControlText* table, int count);
// The same for controls named by window handle.
void SetControlTexts(const HWND* windows, const UINT* ids, int count);

// The language key of the user's display language ("English" for any
// unlisted LANGID); buf holds at least 128 characters.
void GetUiLanguageName(WCHAR* buf);
// The language stored by the last installation: 0 when the product key of a
// configured queue opens (buf then holds its "Language" value, or stays as
// it was when that cannot be read), 3 when none opens.
int ReadLanguageSetting(WCHAR* buf);

// The native name of a language key from the built-in table, or nullptr.
const WCHAR* BuiltinLanguageName(const WCHAR* key);
// The built-in suffix code of a language key ("enus" for any other key).
const WCHAR* BuiltinLanguageSuffix(const WCHAR* key);
// Right-to-left languages get MB_RTLREADING | MB_RIGHT added to a message
// box type.
UINT MessageBoxTypeFor(UINT type, const WCHAR* languageKey);
bool IsRightToLeftLanguage(const WCHAR* languageKey);
