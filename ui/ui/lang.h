// Language of the user interface: the language library beside the plug-in,
// its help file, formatted resource texts and message boxes.
#pragma once

#include "platform/win32.h"

// Process-wide handles.
extern HINSTANCE g_hModule;       // this plug-in, kept at load
extern HMODULE g_hLangLib;        // the global language library (loaded by the first sheet)
extern HANDLE g_hActCtx;          // the page activation context ...
extern bool g_bActCtxCreated;     // ... and whether it was created

// Set by Lang_GetResourceDllName for a matching language, never cleared.
extern bool Lang_RightToLeft;
extern bool Lang_DecimalComma;

inline constexpr size_t kLangNameCells = 128;   // Lang_ReadRegistry, Lang_FromSystemLangId
inline constexpr size_t kLangFileCells = 130;   // Lang_GetResourceDllName, Lang_GetHelpFileName
inline constexpr WCHAR kLangEnglishLibrary[] = u"QM-L740enus.dll";

// The setup program's language choice (HKLM "Software\Vorna QM-L740P Series
// PCL6", value "Language"), or an empty text.
void Lang_ReadRegistry(WCHAR* out /* kLangNameCells */);
// The language name for the system's default language.
void Lang_FromSystemLangId(WCHAR* out /* kLangNameCells */);
// The registry's choice, else the system language.
void Lang_Choose(WCHAR* out /* kLangNameCells */);
// The language library's file name; the English library's when the chosen
// one can't be loaded from the plug-in's folder.  Sets the two flags.
WCHAR* Lang_GetResourceDllName(WCHAR* out /* kLangFileCells */);
// The help file's name, beginning with "\3\", to append to the printer-driver
// directory.
WCHAR* Lang_GetHelpFileName(WCHAR* out /* kLangFileCells */);
// Loads the language library from the plug-in's folder; 0 or the load's error.
DWORD Sheet_LoadResourceDll(HMODULE* out);

// Formats fmt into out (capacity in characters, always terminated when out
// and capacity are given): "%!" a string of the module by id, "%s" a UTF-16
// text (one space for NULL), "%d" "%u" "%x" "%X" 32-bit values, "%c" a
// character, "%" and any other character that character.  *needed (when
// given) receives the characters the whole text needs with its NUL.
// Returns the characters written.
int Res_FormatMessage(HMODULE module, WCHAR* out, int capacity, int* needed, const WCHAR* fmt, ...);
int Res_FormatMessageV(HMODULE module, WCHAR* out, int capacity, int* needed, const WCHAR* fmt, va_list args);

// MessageBoxW, right-to-left (MB_RIGHT | MB_RTLREADING) for Arabic.
int Lang_MessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style);
