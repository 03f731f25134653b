// The page-end watermark: drawn by this plug-in on the application's printer
// DC at the end of every page, between the graphics plug-in's watermark
// escapes, so that it travels through the graphics plug-in as ordinary
// drawing.  The image check is shared with the watermark pages.
#pragma once

#include "pcl6/intrface/devmod2.h"
#include "pcl6/intrface/drvesc.h"
#include "pcl6/intrface/uirecords.h"
#include "platform/win32.h"

// True when path may be opened as an image watermark: a local absolute path
// ("C:\..."; no UNC, device or relative path, no "..", no stream name) to a
// regular file ending ".BMP" whose headers are a valid bitmap of sane size.
bool Watermark_ImagePathAcceptable(const WCHAR* path);
// The image of path loaded as a bitmap (LoadImageW from file), or NULL when
// the path is refused or the file can't be loaded.
HBITMAP Watermark_LoadImage(const WCHAR* path);

// The text height factor for a size in points.
double Watermark_SizeFactor(int points);
// The escapement, tenths of a degree 0..3599, of an angle in degrees.
LONG Watermark_Escapement(int angle);
// The 16 x 16 one-bit pattern of a grey (words of two bytes per row); the
// middle grey's for a colour that is none of the five.
const BYTE* Watermark_GreyPattern(DWORD grey);

// Copies count characters of text starting at its second character, and a NUL.
void Str_CopyFrom1(WCHAR* out, const WCHAR* text, int count);
// Rotates the four corners about the centre (y down, counter-clockwise on the page).
void Rect_Rotate(POINT corners[4], POINT centre, double sine, double cosine);

// A font of the face (the charset the DC's fonts of that face give), height
// -(round(size value x LOGPIXELSY / 72) / 10), TrueType only; style bits:
// bold 1, italic 2, underline 4, strike-out 8; escapement and orientation
// in tenths of a degree.
HFONT Watermark_CreateFont(HDC hdc, const WCHAR* face, int sizeValue, int style, LONG escapement);

// Scales the image (source rectangle 0, 0, width, height) to the page (the
// destination rectangle on input), centres it and cuts destination and
// source to the page; a zero size empties both.
void Watermark_FitImageRect(RECT* dest, RECT* src, const WMARKDATA& wm);
// The image branch: 1 when done or nothing to draw, 0 when the image can't be loaded.
int Watermark_DrawImage(HDC hdc, const RECT& page, const WMARKDATA& wm);
// The watermark of the block inside the page rectangle (image or text);
// scale multiplies the text size.
void Watermark_DrawText(HDC hdc, const RECT& page, const WMARKDATA& wm, int orientation, double scale);
// The whole page-end sequence on the printer DC.
void Watermark_DrawPage(HDC hdc);
