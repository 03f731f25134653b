// What the install and the uninstall wizard's frames share: the program's
// icon, showing a page in a frame, the start-up check, the painting while
// minimised and the frames' message boxes.  Both frames include this header;
// neither includes the other.
#pragma once

#include "platform/mfc/afxwin.h"

// The program's icon, in both frames' title bars.
#define IDR_MAINFRAME 128

// Sizes the frame `host` to the page's size and shows the page at its origin.
void ShowPageInHostWindow(HWND host, HWND page);
// The start-up check (administrator, NT platform, and in the 32-bit build a
// 64-bit Windows), then the setup lock, with the frame's own refusal texts;
// 1 when the wizard may run, else 0 after a message saying why not.
int CheckFrameRunPrerequisites(HWND owner, UINT adminText, UINT bitnessText, const WCHAR* language);
// The frames' painting: the icon centred while minimised, else the default.
void PaintFrame(CWnd* frame, HICON icon);
// A message box with `text`, titled with the product title (string 156) and
// laid out for the language; its answer.
int ShowStringBox(HWND owner, const WCHAR* text, UINT type, const WCHAR* language);
// The same with string `id` of the current resources as its text.
int ShowResStringBox(HWND owner, UINT id, UINT type, const WCHAR* language);
// A refusal that comes before the configuration, and so before any language
// library, is read: string `id` of the program's own texts, which the
// system gives in the user's display language, in a box laid out for that
// language; the program's exit code becomes the refused one.
void RefuseBeforeConfiguration(UINT id, UINT icon);
// The configuration beside the program that cannot be read: traced ("XMLload
// fail") and said in a box in the user's display language, naming the file;
// the program ends with the failed code.
[[noreturn]] void FailWithoutConfiguration();
