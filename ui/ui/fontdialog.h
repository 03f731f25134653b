// The font substitution dialog: the installed TrueType fonts with the
// printer font that prints each; OK writes the table to its file.
#pragma once

#include "platform/win32.h"

// Ends with 1 after OK, 0 after Cancel or closing.  The parameter is the
// sheet's SheetContext.
INT_PTR CALLBACK FontSubstitutionDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// The index of the selected entry and the corner clicks counted so far.
extern int g_fontSubstSelected;
extern int g_fontSubstCornerClicks;
