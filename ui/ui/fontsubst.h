// The font-substitution table: for each installed TrueType font, the
// printer's resident font that prints it (0: the font is downloaded).  It is
// kept in the per-user file that the graphics plug-in reads when a job starts.
#pragma once

#include <string>
#include <vector>

#include "pcl6/intrface/fontsubrec.h"
#include "platform/win32.h"

// Display names of the printer's fonts: row 0 "Soft Fonts" (downloading),
// rows 1 to 93 the resident fonts; the settings interface's target table.
inline constexpr int kPrinterFontRows = FONTDATA_TARGETS;
const WCHAR* PrinterFont_Name(int row);

// The process-wide substitution list.
struct FontSubstList {
    FONTSUBSTRECORD* records = nullptr;  // new[]
    DWORD count = 0;
};
extern FontSubstList g_fontSubstList;
// Whether the list in memory may be written by the device page's Apply: it
// was loaded or built by the dialog and its last session ended with OK.
extern bool g_fontSubstListSaveable;

// Replaces the list's records (the names are cut to 255 characters and every
// substitute is 0).
bool FontSubst_SetNames(FontSubstList* list, const std::vector<std::u16string>& names);
void FontSubst_Free(FontSubstList* list);

// "<application data>\Halvik\hv8q4\QM-L740font.dat", the last folder level
// made when missing.  False when the application-data folder is missing.
bool FontSubst_GetFilePath(WCHAR* path /* MAX_PATH */);
// Reads the file into the list: 1 when the file was read.  The count is
// bounded by the file's whole records, names are forced to end, substitutes
// outside the printer's table become 0.  A count of 0 leaves the list as it
// was.
int FontSubst_LoadFile(FontSubstList* list);
// Writes the count and the records to a new file beside the old one and puts
// it in its place (hidden), so that a failed write never loses the stored
// table.  1 when the file was replaced.
int FontSubst_SaveFile(const FontSubstList* list);

// The full names (name id 4) of the fonts in one .ttf or .ttc file; the
// result is the number of fonts in the file, 0 for another extension, a file
// that can't be opened, or a malformed or unsupported file (which then
// contributes no names).
int Fonts_ReadTrueTypeFullNames(const WCHAR* path, std::vector<std::u16string>* names);
// Orders the names by UTF-16 code unit at their first difference, except that
// a "_" after the first character stays in front.
void Fonts_SortNames(std::vector<std::u16string>& names);
// The list becomes every font name of the Windows fonts folder (in the
// folder's order, without duplicates), sorted, every substitute 0.
int Fonts_ScanInstalled(FontSubstList* list);
// Each entry named exactly like a printer font (rows 1 to 93) takes that row.
void FontSubst_ResolvePrinterFonts(FontSubstList* list);
