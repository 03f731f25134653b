// The graphics plug-in's own settings record, RENDERDEVMODE: the public
// DEVMODEW followed by the 14680-byte private part.  Defaults, the group-by-
// group merge of a converted DEVMODE and the module's small helpers.
#pragma once

#include <cstddef>

#include "pcl6/intrface/fieldtext.h"
#include "platform/win32.h"

#define RDM_DRIVER_VERSION 0x500
#define RDM_SPEC_VERSION 0x401
#define RDM_PRIVATE_SIZE 14680
#define RDM_SIGNATURE 0x56495250u  // "PRIV"

#define RDM_MARGIN_ENTRIES 49
#define RDM_CUSTOM_ENTRIES 20
#define RDM_FIRST_CUSTOM_PAPER 288
#define RDM_LAST_CUSTOM_PAPER 307
#define RDM_MAX_MARGIN 1181  // 50 mm in 600-dpi dots
#define RDM_MEDIA_TYPES 12

#pragma pack(push, 1)

// Margins of one paper row, 600-dpi dots.
typedef struct _RDMMARGIN {
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
} RDMMARGIN;

// A custom paper size (codes 288 to 307), 600-dpi dots.
typedef struct _RDMCUSTOMSIZE {
    LONG width;
    LONG length;
    BYTE reserved[56];
} RDMCUSTOMSIZE;

typedef struct _RDMHEADERENTRY {
    LONG value;
    BYTE kind;  // below 6
    BYTE reserved[3];
} RDMHEADERENTRY;

typedef struct _RDMADDRESSENTRY {
    CHAR name[80];  // NUL within its first 25 bytes
    CHAR text[48];  // with the bytes after it: NUL within 256 bytes
} RDMADDRESSENTRY;

// The watermark, 3236 bytes.  It travels whole to the UI plug-in.
typedef struct _WMARKDATA {
    SHORT wmIndex;             // 0 none, 1 watermark
    WCHAR wmString[256];       // the text
    BYTE reserved514[10];
    WCHAR wmText2[256];        // the text again, or the image file path
    BYTE reserved1036[12];
    DWORD wmColorRef;          // text colour, red in the low byte
    DWORD wmFrameColor;        // frame colour
    BYTE wmStyle1056;          // below 8
    BYTE reserved1057;
    WCHAR wmTypeFace[32];      // at most 31 characters
    SHORT wmFontSize;          // points; 100 (its scale) for an image
    LONG wm1124;
    SHORT wmVert;
    SHORT wmHori;
    WORD wmPosition;           // 1 to 9 a 3 x 3 grid cell, 10 at wmPosX/wmPosY
    SHORT wmAngle;             // degrees, counter-clockwise, -90 to 90
    BYTE wmImage;              // 1 for an image watermark
    BYTE wmModify;
    BYTE reserved1138[2];
    BYTE wmItalic;
    BYTE wmBold;
    BYTE wmSeeThrough;         // see-through: text frame in the text's grey; image ANDed with the page
    BYTE wmFrameType;          // 0 none, 1 circle, 2 rectangle
    LONG wmTile;               // repeat over the page; also the placement switch
    LONG wmPosX;               // percent of the page width
    LONG wmPosY;               // percent of the page height
    BYTE reserved1156[2080];
} WMARKDATA;

// The private part; offsets from its start are pinned below.
typedef struct _RENDERPRIVDEVMODE {
    SHORT wPrivKind;             // 0: 1 or 2
    BYTE bDocumentStyle;         // 2: an RdmDocumentStyle value
    BYTE bBookletPrint;          // 3: 0 off, 1 or 2
    SHORT bMediaSourceIndex;     // 4: paper source 0 to 4
    BYTE bFirstPageWatermark;    // 6
    BYTE reserved7;
    SHORT wOption8;              // 8: 0 to 31
    BYTE reserved10[2];
    DWORD dwJobId;               // 12: spooler job id
    DWORD dwSignature;           // 16: "PRIV"
    WCHAR szSettingsName[40];    // 20
    // NUPDLG
    DWORD bNupFlags;             // 100: 0x4 frames each cell
    BYTE bNupNum;                // 104
    BYTE bNupPageOrder;          // 105
    BYTE nupReserved[2];
    // POSTER_DLG
    DWORD wPosterType;           // 108: 0, 1, 2 (2x2, 3x3, 4x4)
    BYTE bCropMarks;             // 112
    BYTE posterReserved[3];
    // Image shift, print position, alignment and margins (424 bytes from 116)
    SHORT wShiftSide;            // 116: 0 to 8
    BYTE bShiftMode;             // 118: 1 reduce the page, 0 only move it
    BYTE reserved119;
    WORD wShiftFront;            // 120
    WORD wShiftBack;             // 122
    WORD wAlignment;             // 124: 0 none, 1 across, 2 down, 3 both, 4 centred
    BYTE bPrintPosition;         // 126
    BYTE reserved127;
    LONG lPositionX;             // 128
    LONG lPositionY;             // 132
    BYTE bUseMarginTable;        // 136
    BYTE reserved137;
    WORD wMargin138[4];          // 138
    RDMMARGIN aMargins[RDM_MARGIN_ENTRIES];  // 146
    BYTE reserved538[2];
    // SCAL_DLG
    BYTE ISFSet;                 // 540
    BYTE reserved541;
    SHORT SRatio;                // 542
    SHORT FtoPaper;              // 544
    BYTE byFullPage;             // 546
    BYTE reserved547;
    // PAPER_DLG
    SHORT wPaperCode;            // 548
    BYTE bPaperOrientation;      // 550
    BYTE reserved551;
    WORD wMediaType;             // 552: 0 to 11
    BYTE reserved554[2];
    DWORD dwPaper556;            // 556
    // Custom paper (1296 bytes from 560)
    SHORT wCustomPaper;          // 560
    BYTE reserved562[2];
    LONG lOrigPaperCode;         // 564
    LONG lOrigPaperLength;       // 568
    LONG lOrigPaperWidth;        // 572
    RDMCUSTOMSIZE aCustom[RDM_CUSTOM_ENTRIES];  // 576
    // Booklet (24 bytes from 1856)
    LONG lBooklet1856;           // 1856
    BYTE bBookletSubsets;        // 1860: 0 one booklet, 1 of bBookletSheets sheets, 2 of 200 pages
    BYTE bBookletSheets;         // 1861: sheets per booklet subset, 1 to 50
    BYTE reserved1862[2];
    LONG lBooklet1864;           // 1864
    LONG lBooklet1868;           // 1868
    DWORD dwBookletGutter;       // 1872: at most 1181
    BYTE bLetterRegion;          // 1876
    BYTE reserved1877[3];
    BYTE bPosterPrint;           // 1880
    BYTE bRotate180;             // 1881: 0 to 3
    BYTE bSheetOrientation;      // 1882: 0 to 2
    BYTE reserved1883;
    BYTE bOption1884;            // 1884
    BYTE reserved1885;
    SHORT wOption1886;           // 1886
    BYTE bA5LongEdge;            // 1888
    BYTE bA5LongEdge2;           // 1889
    // OVERLAY_DLG
    BYTE bOverlay;               // 1890: 0 none, 1 merge, 2 record
    BYTE bOverlayPosition;       // 1891: where a merged form lies, 0 to 4
    WCHAR szFormsFolder[256];    // 1892: the forms folder (the overlay name of the forms)
    WCHAR OverlayFile[256];      // 2404
    // Colour and image adjustment (568 bytes from 2916)
    BYTE bResolutionIndex;       // 2916: 0 600 dpi, 1 1200 dpi
    BYTE reserved2917[3];
    LONG lColor2920;             // 2920
    BYTE reserved2924[3];
    BYTE bColor2927;             // 2927: at most 7
    BYTE bColorAdjust;           // 2928
    BYTE reserved2929;
    signed char aColorAdjust[12];  // 2930: -100 to 100
    BYTE reserved2942[2];
    LONG lColor2944;             // 2944
    BYTE bColor2948;             // 2948: at most 3
    signed char aColorGamma[12];   // 2949: -3 to 3
    BYTE reserved2961;
    BYTE bColor2962;             // 2962: at most 2
    BYTE bColor2963;             // 2963: at most 4
    CHAR szColorText1[256];      // 2964
    BYTE reserved3220;
    CHAR szColorText2[256];      // 3221
    BYTE reserved3477[7];
    WMARKDATA wmData;            // 3484
    // Header and footer (1096 bytes from 6720)
    WCHAR szHeaderFace[512];     // 6720: NUL within its first 256 characters
    DWORD dwHeaderSize;          // 7744
    DWORD reserved7748;
    DWORD dwHeader7752;          // 7752
    DWORD reserved7756;
    RDMHEADERENTRY aHeader[6];   // 7760
    BYTE reserved7808[8];
    // User block (1330 bytes from 7816)
    SHORT wUser7816;             // 7816
    BYTE reserved7818[1110];
    WCHAR szUserName[32];        // 8928
    BYTE reserved8992[154];
    BYTE reserved9146[2];
    // Address block (4408 bytes from 9148)
    LONG aAddress9148[3];        // 9148
    CHAR szAddress[284];         // 9160: NUL within 25 bytes
    DWORD dwAddressCount;        // 9444: at most 16
    RDMADDRESSENTRY aAddress[16];  // 9448
    BYTE reserved11496[2060];
    BYTE reserved13556[8];
    BYTE bPcl13564;              // 13564
    BYTE reserved13565;
    WORD wPcl13566;              // 13566
    BYTE reserved13568[20];
    // Text settings (24 bytes from 13588)
    BYTE bText13588;             // 13588
    BYTE reserved13589[3];
    DWORD TrueTypeDownload;      // 13592
    DWORD TrueTypeAsBitmap;      // 13596
    BYTE DeviceFontFace;         // 13600: 0 Arial, 1 Courier
    BYTE reserved13601;
    SHORT DeviceFontSize;        // 13602: tenths of a point
    SHORT wText13604;            // 13604
    BYTE bText13606;             // 13606
    BYTE bText13607;             // 13607
    BYTE bText13608;             // 13608
    BYTE reserved13609[3];
    LONG bReversePages;          // 13612
    SHORT wTonerDensity;         // 13616
    BYTE reserved13618[2];
    LONG b1200Dpi;               // 13620
    // Debug group (reset by every merge)
    DWORD dwDebugFlags;          // 13624
    SHORT wDebug13628;           // 13628
    WORD wDebugFirst;            // 13630
    WORD wDebugLast;             // 13632
    WCHAR szDumpPath[256];       // 13634
    WCHAR szTextDumpPath[256];   // 14146
    BYTE reserved14658[2];
    DWORD dwRenderOptions;       // 14660
    LONG dwImageScalePercentX;   // 14664
    LONG dwImageScalePercentY;   // 14668
    LONG dwImageRatioLimit;      // 14672
    BYTE bDevice1200;            // 14676
    BYTE reserved14677[3];
} RENDERPRIVDEVMODE;

// What dmPublic.dmDuplex holds in a RENDERDEVMODE.  An application's
// DEVMODE holds DMDUP_SIMPLEX, DMDUP_VERTICAL (long edge) and
// DMDUP_HORIZONTAL (short edge) there; the conversion (DrvEnablePDEV) turns
// them into these.  The defaults, one-sided, hold 1 as well, so the field
// alone does not tell one-sided from long edge: bDocumentStyle does.  Only
// the short edge is read from this field.
enum RdmDuplex {
    RDM_DUPLEX_NONE = 0,                    // a paper the duplex unit does not take
    RDM_DUPLEX_LONG_EDGE_OR_ONE_SIDED = 1,  // the defaults' value
    RDM_DUPLEX_SHORT_EDGE = 2,
};

// What bDocumentStyle holds: whether the job prints both sides of its
// sheets, who turns the sheet between them, and the edge they are bound on.
// The job is read only through these names and the rules below.
enum RdmDocumentStyle : BYTE {
    RDM_STYLE_SIMPLEX = 0,
    // The duplex unit prints both sides in one pass.
    RDM_STYLE_SHORT_EDGE = 1,
    RDM_STYLE_LONG_EDGE = 2,
    // Two passes (manual duplex): the backs, last sheet first, then the
    // fronts; between them the person turns the printed stack over end to
    // end, about a line parallel to the short edge, and feeds it again.
    RDM_STYLE_TWO_PASS_SHORT_EDGE = 3,
    // The same, the fronts printed turned by 180 degrees against their backs,
    // so that the sheets read as bound on the long edge.
    RDM_STYLE_TWO_PASS_LONG_EDGE = 4,
};

// Both sides of the sheets are printed.
constexpr bool RdmStyle_TwoSided(int style) { return style != RDM_STYLE_SIMPLEX; }
// The duplex unit prints both sides.
constexpr bool RdmStyle_DuplexUnit(int style) {
    return style == RDM_STYLE_SHORT_EDGE || style == RDM_STYLE_LONG_EDGE;
}
// Two passes, backs first: the page store holds the job and the replay pairs
// the sides.  Any value past the named ones is taken as two passes too, as
// the merge hands such a value on unchanged.
constexpr bool RdmStyle_TwoPass(int style) { return style > RDM_STYLE_LONG_EDGE; }
// The sides are bound on the short edge: the PJL BINDING, the binding
// attribute of a sheet, the axis of the print position on backs.
constexpr bool RdmStyle_ShortEdge(int style) {
    return style == RDM_STYLE_SHORT_EDGE || style == RDM_STYLE_TWO_PASS_SHORT_EDGE;
}
// The sides are bound on the long edge.
constexpr bool RdmStyle_LongEdge(int style) {
    return style == RDM_STYLE_LONG_EDGE || style == RDM_STYLE_TWO_PASS_LONG_EDGE;
}
// The fronts are printed turned by 180 degrees against their backs.
constexpr bool RdmStyle_FrontsTurned(int style) { return style == RDM_STYLE_TWO_PASS_LONG_EDGE; }

typedef struct _RENDERDEVMODE {
    DEVMODEW dmPublic;           // dmDuplex: an RdmDuplex value
    RENDERPRIVDEVMODE dmPrivate;
} RENDERDEVMODE, *PRENDERDEVMODE;

#pragma pack(pop)

static_assert(sizeof(WMARKDATA) == 3236);
static_assert(sizeof(RENDERPRIVDEVMODE) == RDM_PRIVATE_SIZE);
static_assert(sizeof(RENDERDEVMODE) == 14900);
static_assert(offsetof(RENDERDEVMODE, dmPrivate) == 220);

#define RDM_PRIV_OFFSET(field) offsetof(RENDERPRIVDEVMODE, field)
// Start and length of the private groups that are merged or compared whole.
#define RDM_NUPDLG_OFFSET 100
#define RDM_NUPDLG_SIZE 8
#define RDM_POSTERDLG_OFFSET 108
#define RDM_POSTERDLG_SIZE 8
#define RDM_MARGINGROUP_OFFSET 116
#define RDM_MARGINGROUP_SIZE 424
#define RDM_SCALDLG_OFFSET 540
#define RDM_SCALDLG_SIZE 8
#define RDM_PAPERDLG_OFFSET 548
#define RDM_PAPERDLG_SIZE 12
#define RDM_CUSTOMGROUP_OFFSET 560
#define RDM_CUSTOMGROUP_SIZE 1296
#define RDM_BOOKLETGROUP_OFFSET 1856
#define RDM_BOOKLETGROUP_SIZE 24
#define RDM_OPTIONS1884_OFFSET 1884
#define RDM_OPTIONS1884_SIZE 6
#define RDM_OVERLAYDLG_OFFSET 1890
#define RDM_OVERLAYDLG_SIZE 1026
#define RDM_COLORGROUP_OFFSET 2916
#define RDM_COLORGROUP_SIZE 568
#define RDM_WMARKDATA_OFFSET 3484
#define RDM_WMARKDATA_SIZE 3236
#define RDM_HEADERGROUP_OFFSET 6720
#define RDM_HEADERGROUP_SIZE 1096
#define RDM_USERGROUP_OFFSET 7816
#define RDM_USERGROUP_SIZE 1330
#define RDM_ADDRESSGROUP_OFFSET 9148
#define RDM_ADDRESSGROUP_SIZE 4408
#define RDM_TEXTGROUP_OFFSET 13588
#define RDM_TEXTGROUP_SIZE 24

// Every offset of the private layout.
static_assert(RDM_PRIV_OFFSET(wPrivKind) == 0 && RDM_PRIV_OFFSET(bDocumentStyle) == 2);
static_assert(RDM_PRIV_OFFSET(bBookletPrint) == 3 && RDM_PRIV_OFFSET(bMediaSourceIndex) == 4);
static_assert(RDM_PRIV_OFFSET(bFirstPageWatermark) == 6 && RDM_PRIV_OFFSET(wOption8) == 8);
static_assert(RDM_PRIV_OFFSET(dwJobId) == 12 && RDM_PRIV_OFFSET(dwSignature) == 16);
static_assert(RDM_PRIV_OFFSET(szSettingsName) == 20);
static_assert(RDM_PRIV_OFFSET(bNupFlags) == 100 && RDM_PRIV_OFFSET(bNupNum) == 104);
static_assert(RDM_PRIV_OFFSET(bNupPageOrder) == 105 && RDM_PRIV_OFFSET(wPosterType) == 108);
static_assert(RDM_PRIV_OFFSET(bCropMarks) == 112 && RDM_PRIV_OFFSET(wShiftSide) == 116);
static_assert(RDM_PRIV_OFFSET(bShiftMode) == 118 && RDM_PRIV_OFFSET(wShiftFront) == 120);
static_assert(RDM_PRIV_OFFSET(wShiftBack) == 122 && RDM_PRIV_OFFSET(wAlignment) == 124);
static_assert(RDM_PRIV_OFFSET(bPrintPosition) == 126 && RDM_PRIV_OFFSET(lPositionX) == 128);
static_assert(RDM_PRIV_OFFSET(lPositionY) == 132 && RDM_PRIV_OFFSET(bUseMarginTable) == 136);
static_assert(RDM_PRIV_OFFSET(wMargin138) == 138 && RDM_PRIV_OFFSET(aMargins) == 146);
static_assert(RDM_PRIV_OFFSET(ISFSet) == 540 && RDM_PRIV_OFFSET(SRatio) == 542);
static_assert(RDM_PRIV_OFFSET(FtoPaper) == 544 && RDM_PRIV_OFFSET(byFullPage) == 546);
static_assert(RDM_PRIV_OFFSET(wPaperCode) == 548 && RDM_PRIV_OFFSET(bPaperOrientation) == 550);
static_assert(RDM_PRIV_OFFSET(wMediaType) == 552 && RDM_PRIV_OFFSET(dwPaper556) == 556);
static_assert(RDM_PRIV_OFFSET(wCustomPaper) == 560 && RDM_PRIV_OFFSET(lOrigPaperCode) == 564);
static_assert(RDM_PRIV_OFFSET(lOrigPaperLength) == 568 && RDM_PRIV_OFFSET(lOrigPaperWidth) == 572);
static_assert(RDM_PRIV_OFFSET(aCustom) == 576 && sizeof(RDMCUSTOMSIZE) == 64);
static_assert(RDM_PRIV_OFFSET(lBooklet1856) == 1856 && RDM_PRIV_OFFSET(bBookletSubsets) == 1860);
static_assert(RDM_PRIV_OFFSET(bBookletSheets) == 1861 && RDM_PRIV_OFFSET(lBooklet1864) == 1864);
static_assert(RDM_PRIV_OFFSET(lBooklet1868) == 1868 && RDM_PRIV_OFFSET(dwBookletGutter) == 1872);
static_assert(RDM_PRIV_OFFSET(bLetterRegion) == 1876 && RDM_PRIV_OFFSET(bPosterPrint) == 1880);
static_assert(RDM_PRIV_OFFSET(bRotate180) == 1881 && RDM_PRIV_OFFSET(bSheetOrientation) == 1882);
static_assert(RDM_PRIV_OFFSET(bOption1884) == 1884 && RDM_PRIV_OFFSET(wOption1886) == 1886);
static_assert(RDM_PRIV_OFFSET(bA5LongEdge) == 1888 && RDM_PRIV_OFFSET(bA5LongEdge2) == 1889);
static_assert(RDM_PRIV_OFFSET(bOverlay) == 1890 && RDM_PRIV_OFFSET(szFormsFolder) == 1892);
static_assert(RDM_PRIV_OFFSET(OverlayFile) == 2404 && RDM_PRIV_OFFSET(bResolutionIndex) == 2916);
static_assert(RDM_PRIV_OFFSET(lColor2920) == 2920 && RDM_PRIV_OFFSET(bColor2927) == 2927);
static_assert(RDM_PRIV_OFFSET(bColorAdjust) == 2928 && RDM_PRIV_OFFSET(aColorAdjust) == 2930);
static_assert(RDM_PRIV_OFFSET(lColor2944) == 2944 && RDM_PRIV_OFFSET(bColor2948) == 2948);
static_assert(RDM_PRIV_OFFSET(aColorGamma) == 2949 && RDM_PRIV_OFFSET(bColor2962) == 2962);
static_assert(RDM_PRIV_OFFSET(bColor2963) == 2963 && RDM_PRIV_OFFSET(szColorText1) == 2964);
static_assert(RDM_PRIV_OFFSET(szColorText2) == 3221 && RDM_PRIV_OFFSET(wmData) == RDM_WMARKDATA_OFFSET);
static_assert(RDM_PRIV_OFFSET(szHeaderFace) == 6720 && RDM_PRIV_OFFSET(dwHeaderSize) == 7744);
static_assert(RDM_PRIV_OFFSET(dwHeader7752) == 7752 && RDM_PRIV_OFFSET(aHeader) == 7760);
static_assert(RDM_PRIV_OFFSET(wUser7816) == 7816 && RDM_PRIV_OFFSET(szUserName) == 8928);
static_assert(RDM_PRIV_OFFSET(aAddress9148) == 9148 && RDM_PRIV_OFFSET(szAddress) == 9160);
static_assert(RDM_PRIV_OFFSET(dwAddressCount) == 9444 && RDM_PRIV_OFFSET(aAddress) == 9448);
static_assert(sizeof(RDMADDRESSENTRY) == 128 && RDM_PRIV_OFFSET(bPcl13564) == 13564);
static_assert(RDM_PRIV_OFFSET(wPcl13566) == 13566 && RDM_PRIV_OFFSET(bText13588) == 13588);
static_assert(RDM_PRIV_OFFSET(TrueTypeDownload) == 13592 && RDM_PRIV_OFFSET(TrueTypeAsBitmap) == 13596);
static_assert(RDM_PRIV_OFFSET(DeviceFontFace) == 13600 && RDM_PRIV_OFFSET(DeviceFontSize) == 13602);
static_assert(RDM_PRIV_OFFSET(wText13604) == 13604 && RDM_PRIV_OFFSET(bText13606) == 13606);
static_assert(RDM_PRIV_OFFSET(bText13607) == 13607 && RDM_PRIV_OFFSET(bText13608) == 13608);
static_assert(RDM_PRIV_OFFSET(bReversePages) == 13612 && RDM_PRIV_OFFSET(wTonerDensity) == 13616);
static_assert(RDM_PRIV_OFFSET(b1200Dpi) == 13620 && RDM_PRIV_OFFSET(dwDebugFlags) == 13624);
static_assert(RDM_PRIV_OFFSET(wDebug13628) == 13628 && RDM_PRIV_OFFSET(wDebugFirst) == 13630);
static_assert(RDM_PRIV_OFFSET(wDebugLast) == 13632 && RDM_PRIV_OFFSET(szDumpPath) == 13634);
static_assert(RDM_PRIV_OFFSET(szTextDumpPath) == 14146 && RDM_PRIV_OFFSET(dwRenderOptions) == 14660);
static_assert(RDM_PRIV_OFFSET(dwImageScalePercentX) == 14664 && RDM_PRIV_OFFSET(dwImageScalePercentY) == 14668);
static_assert(RDM_PRIV_OFFSET(dwImageRatioLimit) == 14672 && RDM_PRIV_OFFSET(bDevice1200) == 14676);
// WMARKDATA offsets from the group's start.
static_assert(offsetof(WMARKDATA, wmString) == 2 && offsetof(WMARKDATA, wmText2) == 524);
static_assert(offsetof(WMARKDATA, wmColorRef) == 1048 && offsetof(WMARKDATA, wmFrameColor) == 1052);
static_assert(offsetof(WMARKDATA, wmStyle1056) == 1056 && offsetof(WMARKDATA, wmTypeFace) == 1058);
static_assert(offsetof(WMARKDATA, wmFontSize) == 1122 && offsetof(WMARKDATA, wm1124) == 1124);
static_assert(offsetof(WMARKDATA, wmVert) == 1128 && offsetof(WMARKDATA, wmHori) == 1130);
static_assert(offsetof(WMARKDATA, wmPosition) == 1132 && offsetof(WMARKDATA, wmAngle) == 1134);
static_assert(offsetof(WMARKDATA, wmImage) == 1136 && offsetof(WMARKDATA, wmModify) == 1137);
static_assert(offsetof(WMARKDATA, wmItalic) == 1140 && offsetof(WMARKDATA, wmBold) == 1141);
static_assert(offsetof(WMARKDATA, wmSeeThrough) == 1142 && offsetof(WMARKDATA, wmFrameType) == 1143);
static_assert(offsetof(WMARKDATA, wmTile) == 1144 && offsetof(WMARKDATA, wmPosX) == 1148);
static_assert(offsetof(WMARKDATA, wmPosY) == 1152);

// Debug dump of a RENDERDEVMODE: one row per line, {label, offset, type}.
enum RdmDumpType {
    RDM_DUMP_HEX32 = 0,    // u32, "%s%Xh"
    RDM_DUMP_HEADING = 1,  // no value, "%s"
    RDM_DUMP_DEC32 = 2,    // u32, "%s%d"
    RDM_DUMP_HEX8 = 3,     // u8, "%s%Xh"
    RDM_DUMP_HEX16 = 4,    // u16, "%s%Xh"
    RDM_DUMP_TEXT = 5,     // wide string, "%s'%s'"
    RDM_DUMP_DEC16 = 6,    // i16, "%s%d"
    RDM_DUMP_BOOL = 7,     // u32, TRUE or FALSE
    RDM_DUMP_COLOR = 8,    // u32 colour, "%sR:%Xh, G:%Xh, B:%Xh"
};
typedef struct _RDMDUMPITEM {
    LPCWSTR label;
    DWORD offset;  // from the start of the record (public rows) or of the private part
    DWORD type;    // RdmDumpType
} RDMDUMPITEM;
#define RDM_DUMP_PUBLIC_ROWS 20
#define RDM_DUMP_PRIVATE_ROWS 32
// The 52 rows: first the public ones, then the private ones.
extern const RDMDUMPITEM g_RdmDumpTable[RDM_DUMP_PUBLIC_ROWS + RDM_DUMP_PRIVATE_ROWS];

// Path of the debug marker file; while it exists the DEVMODE of the DC is ignored.
extern const WCHAR g_Devmod2MarkerFile[];

// Fills rm with the defaults for the device; 1, or 0 for a NULL rm.
int Devmod2_InitDevMode(RENDERDEVMODE* rm, LPCWSTR deviceName);
// Lays source over target as DrvEnablePDEV does; 1 when target is usable,
// 0 when source is refused.
int Devmod2_MergeUserDevMode(RENDERDEVMODE* target, RENDERDEVMODE* source);
// Lays the accepted fields of source over target; source's own dmCopies may
// be corrected in place.
void Devmod2_MergeDevMode(RENDERDEVMODE* target, RENDERDEVMODE* source);
// The dmSpecVersion a DEVMODE's size stands for (0 for NULL).
WORD CheckDevmodeVersion(const DEVMODEW* dm);
// 1 while the debug marker file can be opened for reading.
int Devmod2_MarkerFilePresent(void);

// The media type that a fit-to-paper target allows: mediaType itself, or the
// paper's default media type when the paper and media matrix refuses it.
WORD Devmod2_MediaTypeForPaper(int ftoPaper, WORD mediaType);
// Default media type of a paper: 3 envelopes, 5 postcards, else 0.
WORD Devmod2_DefaultMediaType(int paperCode);

// Column and row of N-up cell index (0-based) for a cell order on a grid of
// columns x rows (sheet placement fills it in).
void Devmod2_NupCellOrder(int order, int orientation, int index, int columns, int rows, int* column, int* row);

// The forms folder, with a trailing backslash, into the forms-folder field
// and OverlayFile of rm.
void Devmod2_FormsFolder(RENDERDEVMODE* rm);
// The forms folder, with a trailing backslash, into folder (capacity
// characters); empty when there is none or it does not fit 256 characters.
void Devmod2_FormsFolderPath(LPWSTR folder, size_t capacity);
// 0 unless the major OS version is 6; 1 for 6.0; 2 for 6.1 and later 6.x.
int Devmod2_OsVersionClass(void);
// Narrows text with the ANSI code page into out (count bytes, or the whole
// text when count is not positive), terminated; returns the bytes written
// without the terminator.
int Devmod2_WideToAnsi(LPSTR out, LPCWSTR text, int count);

// A chain of allocated blocks: each block starts with the link word; *head
// is the newest block (NULL for an empty chain).
typedef struct _DEVMOD2BLOCK {
    struct _DEVMOD2BLOCK* next;
} DEVMOD2BLOCK;
// Allocates size zero-filled bytes plus the link word, links the block in
// front of the chain and returns its payload; NULL when memory is short.
void* Devmod2_AllocChainedBlock(DEVMOD2BLOCK** head, size_t size);
// Frees every block of the chain; *head becomes NULL.
void Devmod2_FreeBlockChain(DEVMOD2BLOCK** head);
