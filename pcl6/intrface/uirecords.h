// Records of the UI plug-in's private DEVMODE (uidevmode.h), which its
// settings file and pages keep in the same form: a custom paper size and a
// watermark.
#pragma once

#include <cstddef>

#include "platform/win32.h"

#pragma pack(push, 1)

// A named custom paper size.  Twenty ride in the private DEVMODE; the custom
// paper store keeps the user's own in the same form.
struct CustomPaperEntry {
    WORD wWidthDots;    // 0: width in dots at 600 dpi, rounded (1800..5100)
    WORD wLengthDots;   // 2: length in dots at 600 dpi, rounded (3000..8400)
    WCHAR szName[25];   // 4: at most 24 characters and NUL
    WORD wReserved;     // 54
    LONG lPaperId;      // 56: paper code, 288 and up
    LONG lUnit;         // 60: 1 millimetres, 2 inches
    FLOAT fWidthDots;   // 64: unrounded
    FLOAT fLengthDots;  // 68: unrounded
};
static_assert(sizeof(CustomPaperEntry) == 72);
static_assert(offsetof(CustomPaperEntry, szName) == 4);
static_assert(offsetof(CustomPaperEntry, lPaperId) == 56);
static_assert(offsetof(CustomPaperEntry, lUnit) == 60);
static_assert(offsetof(CustomPaperEntry, fWidthDots) == 64);
static_assert(offsetof(CustomPaperEntry, fLengthDots) == 68);

// A watermark: stored in the settings file and carried in the private DEVMODE
// as the feature "WatermarkData".
struct WatermarkRecord {
    SHORT sId;              // 0: number in the watermark list (0..32)
    SHORT sKind;            // 2: 0 none, 1 text, 2 image
    WCHAR szName[33];       // 4
    WCHAR szText[65];       // 70
    WCHAR szFace[32];       // 200
    WCHAR szFile[260];      // 264
    SHORT sSize;            // 784: points, 6..600
    SHORT sBold;            // 786
    SHORT sItalic;          // 788
    SHORT sGreyFrame;       // 790: text: frame takes the text's grey; image: lightened, ANDed
    SHORT sFrame;           // 792: 0 none, 1 circle, 2 rectangle
    SHORT sAngle;           // 794: -90..90
    SHORT sImageScale;      // 796: percent, 0..1000
    SHORT sPosition;        // 798: 0..10 (1..9 grid cells, 10 free)
    SHORT sTile;            // 800
    SHORT sReserved802;     // 802
    DWORD dwFrameColor;     // 804: COLORREF
    SHORT sReserved808;     // 808: 0..7
    SHORT sHorzPercent;     // 810
    SHORT sVertPercent;     // 812
    SHORT sGreyLevel;       // 814: 0 lightest .. 4 darkest
};
static_assert(sizeof(WatermarkRecord) == 816);
static_assert(offsetof(WatermarkRecord, szText) == 70);
static_assert(offsetof(WatermarkRecord, szFace) == 200);
static_assert(offsetof(WatermarkRecord, szFile) == 264);
static_assert(offsetof(WatermarkRecord, sSize) == 784);
static_assert(offsetof(WatermarkRecord, sGreyFrame) == 790);
static_assert(offsetof(WatermarkRecord, sAngle) == 794);
static_assert(offsetof(WatermarkRecord, sPosition) == 798);
static_assert(offsetof(WatermarkRecord, sReserved802) == 802);
static_assert(offsetof(WatermarkRecord, dwFrameColor) == 804);
static_assert(offsetof(WatermarkRecord, sReserved808) == 808);
static_assert(offsetof(WatermarkRecord, sHorzPercent) == 810);
static_assert(offsetof(WatermarkRecord, sGreyLevel) == 814);

#pragma pack(pop)
