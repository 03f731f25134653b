// The text and image watermark dialogs opened from the watermark page, the
// preview of a watermark record both draw, and the font families of the
// text dialog's face list.
#pragma once

#include "pcl6/intrface/uirecords.h"
#include "platform/win32.h"

struct SheetContext;

inline constexpr WORD kTemplateTextWatermark = 646;
inline constexpr WORD kTemplateImageWatermark = 647;

// The records a new watermark starts from.
WatermarkRecord Watermark_TextTemplate();
WatermarkRecord Watermark_ImageTemplate();

// Opens dialog 646 (text) or 647 (image) for a new watermark or to edit the
// sheet's "WatermarkData"; the dialog's result (1 after OK).
INT_PTR Watermark_RunDialog(HWND owner, SheetContext* ctx, bool edit, bool image);
INT_PTR CALLBACK TextWatermarkDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ImageWatermarkDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- preview ----
// The grey a text record's level prints in: 0 lightest .. 4 (and others) black.
COLORREF WatermarkPreview_TextColour(int greyLevel);
// The record drawn double-buffered into the item: a 0x646464 frame, white
// inside, the record with its frame colour turned grey, 4 pixels in.
void WatermarkPreview_OnDrawItem(const DRAWITEMSTRUCT* item, int orientation, int unused, WatermarkRecord record);
// A text record into the rectangle; image records go to DrawImage, kind 0
// draws nothing.
void WatermarkPreview_Draw(HDC dc, const RECT& rect, const WatermarkRecord& record);
// An image record: its bitmap (after the shared path check) in grey, lighter
// and ANDed when the light flag is set, sized to the rectangle as on paper.
void WatermarkPreview_DrawImage(HDC dc, const RECT& rect, const WatermarkRecord& record);
// The preview font of a record for the DC.
HFONT WatermarkPreview_CreateFont(HDC dc, const WatermarkRecord& record);

// ---- font families ----
inline constexpr int kFontTypeTrueType = 64018;
inline constexpr int kFontTypeDevice = 64062;
struct FontFamily {
    WCHAR name[32];
    int type;
    BYTE charset;
};
// The DC's TrueType and device families, each name once (counted first,
// then collected).
int Fonts_EnumFamilies(HDC dc, FontFamily** out);
// The families of the process (built on first use from the combo's DC).
const FontFamily* Fonts_ProcessFamilies(HWND combo, int* count);
void Fonts_FreeProcessFamilies();
// Fills the combo with the TrueType names sorted by name and selects the
// face (the first entry when it is not there); an empty face on a Chinese
// system takes 微软雅黑 when listed.
void Fonts_FillWatermarkFaceCombo(HWND combo, const WCHAR* face);

// ---- image files ----
// 0 a bitmap ("BM") or an empty read; 1 a file that can't be opened, is empty
// or is no bitmap; 2 larger than 30 MiB.
int Bitmap_CheckFile(const WCHAR* path);
