// Records of the UI plug-in's private DEVMODE (uidevmode.h), which its
// settings file and pages keep in the same form: a custom paper size and a
// watermark; and where that file keeps the user's watermark list, so that a
// program can read the list as the watermark page shows it.
#pragma once

#include <cstddef>
#include <iterator>

#include "pcl6/intrface/fieldtext.h"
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
// The largest bitmap an image watermark (szFile) may be: the plug-in draws
// no bigger one.
inline constexpr LONG kWatermarkImageMaxSide = 10000;
inline constexpr long long kWatermarkImageMaxPixels = 40'000'000;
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

// A record read from a file, a DEVMODE or another program may hold texts
// that fill their fields without a NUL: each is cut at its field's last
// cell, as every reader of the record then reads it.
inline void WatermarkRecord_EndTexts(WatermarkRecord& r) {
    Field_End(r.szName);
    Field_End(r.szText);
    Field_End(r.szFace);
    Field_End(r.szFile);
}
inline void CustomPaperEntry_EndName(CustomPaperEntry& e) { Field_End(e.szName); }

// The user's settings file: "<application data>\Halvik\hv8q4\k7184settings.dat",
// a tree of named objects, each a text header
//   <object:NAME,type:TYPE,len:N,childobjs:M>   ("\n" after it when N <= 0)
// followed by N payload bytes or its M children, then "<endobj>\n".  The
// watermark list is the children of "cfgobj" / "UIParam" / "watermarksetting",
// in list order, each named by the watermark's name, type "binary", with an
// 816-byte WatermarkRecord as payload.
inline constexpr char16_t kUiSettingsFolder[] = u"\\Halvik\\hv8q4";
inline constexpr char16_t kUiSettingsFile[] = u"k7184settings.dat";
inline constexpr char kUiSettingsParams[] = "UIParam";
inline constexpr char kUiWatermarkSection[] = "watermarksetting";

// The UI plug-in's export through which a program reads the watermark list
// the driver's watermark page shows for a settings file of these bytes, in
// the order of ids the page shows: at most max records written to out, their
// count returned (-1 for bad arguments).  Nothing is written to any file.
#define QM_WATERMARK_LIST_EXPORT "QmWatermarkList"
typedef int (*PFN_QmWatermarkList)(const BYTE* bytes, DWORD size, WatermarkRecord* out, int max);

// The most entries the watermark list reads, and the highest id a watermark
// may have.
inline constexpr int kWatermarkListMax = 32;
inline constexpr SHORT kWatermarkIdMax = 32;

// The built-in records, which an empty list starts with: 0 "[No Watermark]",
// 1 "Confidential", 2 "Watermark".
inline constexpr int kWatermarkBuiltInCount = 3;
inline WatermarkRecord Watermark_BuiltIn(int index) {
    static const char16_t* const kNames[kWatermarkBuiltInCount] = {u"[No Watermark]", u"Confidential", u"Watermark"};
    auto put = [](WCHAR* out, size_t cells, const char16_t* text) {
        size_t i = 0;
        for (; i + 1 < cells && text[i]; ++i) out[i] = text[i];
        out[i] = 0;
    };
    WatermarkRecord r{};
    if (index < 0 || index >= kWatermarkBuiltInCount) return r;
    r.sId = static_cast<SHORT>(index);
    r.sKind = index == 0 ? 0 : 1;
    put(r.szName, std::size(r.szName), kNames[index]);
    if (index > 0) put(r.szText, std::size(r.szText), kNames[index]);
    put(r.szFace, std::size(r.szFace), u"Arial");
    r.sPosition = 5;
    r.sHorzPercent = 50;
    r.sVertPercent = 50;
    r.sGreyLevel = 1;
    if (index == 0) {
        r.sSize = 54;
        r.sImageScale = 100;
    } else {
        r.sSize = 114;
        r.sAngle = 45;
        r.sGreyFrame = 1;
        r.sReserved802 = 1;
    }
    return r;
}

// The id a new watermark takes in a list of `count` records: one above the
// highest id (1 for an empty list); past kWatermarkIdMax, the lowest id from
// kWatermarkBuiltInCount that no record has; -1 when every such id is taken
// (no watermark can be added).
inline SHORT WatermarkList_NextIdOf(const WatermarkRecord* list, size_t count) {
    auto taken = [&](SHORT id) {
        for (size_t i = 0; i < count; ++i)
            if (list[i].sId == id) return true;
        return false;
    };
    SHORT highest = 0;
    for (size_t i = 0; i < count; ++i)
        if (list[i].sId > highest) highest = list[i].sId;
    if (highest < kWatermarkIdMax) return static_cast<SHORT>(highest + 1);
    for (SHORT id = kWatermarkBuiltInCount; id <= kWatermarkIdMax; ++id)
        if (!taken(id)) return id;
    return -1;
}
