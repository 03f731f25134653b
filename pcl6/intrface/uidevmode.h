// The UI plug-in's DEVMODE, UIDEVMODE: the public DEVMODEW followed by the
// private part.  The block travels with the job to the spooler and the
// graphics plug-in (which converts it into its own RENDERDEVMODE), and is
// stored in favourites, so its layout is fixed to the byte.  Both plug-ins
// include this header.
#pragma once

#include <cstddef>

#include "pcl6/intrface/uirecords.h"
#include "platform/win32.h"

// A public dmDuplex of 5: none of Windows' three (DMDUP_SIMPLEX,
// DMDUP_VERTICAL, DMDUP_HORIZONTAL) but a two-sided setting that a DEVMODE
// may carry; the settings keep it as given and treat it as two-sided.
inline constexpr SHORT UI_DMDUP_OTHER_TWO_SIDED = 5;

// What the private Duplex holds: the public value it was last given (the
// three of Windows), or UI_DUPLEX_OTHER_TWO_SIDED beside a public dmDuplex of
// UI_DMDUP_OTHER_TWO_SIDED.  The settings hold UI_DUPLEX_FIRST to
// UI_DUPLEX_LAST.
enum UiDuplex : SHORT {
    UI_DUPLEX_SIMPLEX = DMDUP_SIMPLEX,
    UI_DUPLEX_LONG_EDGE = DMDUP_VERTICAL,
    UI_DUPLEX_SHORT_EDGE = DMDUP_HORIZONTAL,
    UI_DUPLEX_OTHER_TWO_SIDED = UI_DMDUP_OTHER_TWO_SIDED,
    UI_DUPLEX_FIRST = UI_DUPLEX_SIMPLEX,
    UI_DUPLEX_LAST = UI_DUPLEX_OTHER_TWO_SIDED,
};

#pragma pack(push, 1)

// The private part, 4860 bytes.  Names are the feature names of the table.
struct UIPRIVDEVMODE {
    DWORD Signature;          // 0: "PRIV"
    SHORT ColorMode;          // 4: always 1 (monochrome)
    SHORT Duplex;             // 6: a UiDuplex value
    SHORT DuplexIndex;        // 8: 0..2
    SHORT ReverseOrder;       // 10: public code 0x404000
    BYTE Reserved12[256];     // 12
    LONG OutputSize;          // 268
    LONG ScaleFlag;           // 272: 0..2
    LONG ScaleRadio;          // 276: 25..400
    SHORT MultipleUp;         // 280: 1, 2, 4, 8, 16; 22 poster
    SHORT PageOrder;          // 282
    SHORT PageBorder;         // 284
    SHORT MixedOrient;        // 286
    SHORT WatermarkPageLock;  // 288
    SHORT PosterPrint;        // 290
    SHORT PosterType;         // 292
    SHORT CropMarks;          // 294
    SHORT SourceTray;         // 296
    SHORT Rotate;             // 298
    SHORT FeedOrient;         // 300: 1 or 2
    SHORT ManualDuplex;       // 302
    SHORT Mismatch;           // 304
    SHORT BookletPrint;       // 306
    SHORT BookletBinding;     // 308
    SHORT BookletSubsets;     // 310
    SHORT BookletSheets;      // 312
    SHORT BookletGutter;      // 314
    SHORT BookletAutoFit;     // 316
    SHORT BoookletMargins;    // 318
    SHORT ImageShift;         // 320
    SHORT MarginsAutoFit;     // 322
    SHORT Side;               // 324
    SHORT Side2;              // 326
    SHORT PrintPosition;      // 328
    SHORT AdjustPrintPosition;  // 330
    SHORT LeftRight;          // 332
    SHORT UpDown;             // 334
    WCHAR FavoriteName[256];  // 336
    SHORT FavoriteIndex;      // 848: 0..29
    SHORT ImageAdjustMode;    // 850
    SHORT ImageType[2];       // 852
    SHORT ApplyElements;      // 856
    SHORT DocumentElement;    // 858
    SHORT Brightness[4];      // 860
    SHORT Constrast[4];       // 868
    SHORT Saturation[4];      // 876
    SHORT AdjustBalance;      // 884
    SHORT TargetColor;        // 886
    SHORT Highlights[4];      // 888
    SHORT Midtones[4];        // 896
    SHORT Shadows[4];         // 904
    SHORT Profile;            // 912
    SHORT ColorTemperature;   // 914
    SHORT GammaCorrection;    // 916
    SHORT ImageInputIndex;    // 918
    WCHAR Monitor[256];       // 920
    WCHAR InputImage[256];    // 1432
    SHORT ScreenType;         // 1944
    SHORT TonerSavingMode;    // 1946
    SHORT Rotate180;          // 1948
    SHORT Mirror;             // 1950
    SHORT Thickness;          // 1952: 0..2
    SHORT Negative;           // 1954
    SHORT ScalePercent;       // 1956: written with dmScale
    SHORT FirstPageOnly;      // 1958
    WatermarkRecord WatermarkData;  // 1960
    BYTE Reserved2776[4];     // 2776
    SHORT OverlayFlag;        // 2780
    WCHAR OverlayFileName[260];  // 2782
    WCHAR HeaderFontName[32];    // 3302
    SHORT HeaderFontSize;     // 3366
    SHORT HeaderBold;         // 3368
    SHORT HeaderItalic;       // 3370
    DWORD HeaderColor;        // 3372
    SHORT HeaderColorIndex;   // 3376
    SHORT PrintItems[6][2];   // 3378: {shown 0..1, item 0..5}
    BYTE Reserved3402[2];     // 3402
    CustomPaperEntry CustomPaperSize[20];  // 3404
    DWORD TrueTypeDownload;   // 4844
    DWORD TrueTypeAsBitmap;   // 4848
    BYTE DeviceFontFace;      // 4852
    BYTE Reserved4853;        // 4853
    SHORT DeviceFontSize;     // 4854: tenths
    BYTE Reserved4856[4];     // 4856
};

struct UIDEVMODE {
    DEVMODEW dmPublic;
    UIPRIVDEVMODE dmPrivate;
};

#pragma pack(pop)

static_assert(sizeof(UIPRIVDEVMODE) == 4860);
static_assert(sizeof(UIDEVMODE) == 5080);
static_assert(offsetof(UIDEVMODE, dmPrivate) == 220);

#define QM_PRIV_AT(field, off) static_assert(offsetof(UIPRIVDEVMODE, field) == (off), #field)
QM_PRIV_AT(ColorMode, 4);
QM_PRIV_AT(Duplex, 6);
QM_PRIV_AT(DuplexIndex, 8);
QM_PRIV_AT(ReverseOrder, 10);
QM_PRIV_AT(OutputSize, 268);
QM_PRIV_AT(ScaleFlag, 272);
QM_PRIV_AT(ScaleRadio, 276);
QM_PRIV_AT(MultipleUp, 280);
QM_PRIV_AT(PageOrder, 282);
QM_PRIV_AT(PageBorder, 284);
QM_PRIV_AT(MixedOrient, 286);
QM_PRIV_AT(WatermarkPageLock, 288);
QM_PRIV_AT(PosterPrint, 290);
QM_PRIV_AT(PosterType, 292);
QM_PRIV_AT(CropMarks, 294);
QM_PRIV_AT(SourceTray, 296);
QM_PRIV_AT(Rotate, 298);
QM_PRIV_AT(FeedOrient, 300);
QM_PRIV_AT(ManualDuplex, 302);
QM_PRIV_AT(Mismatch, 304);
QM_PRIV_AT(BookletPrint, 306);
QM_PRIV_AT(BookletBinding, 308);
QM_PRIV_AT(BookletSubsets, 310);
QM_PRIV_AT(BookletSheets, 312);
QM_PRIV_AT(BookletGutter, 314);
QM_PRIV_AT(BookletAutoFit, 316);
QM_PRIV_AT(BoookletMargins, 318);
QM_PRIV_AT(ImageShift, 320);
QM_PRIV_AT(MarginsAutoFit, 322);
QM_PRIV_AT(Side, 324);
QM_PRIV_AT(Side2, 326);
QM_PRIV_AT(PrintPosition, 328);
QM_PRIV_AT(AdjustPrintPosition, 330);
QM_PRIV_AT(LeftRight, 332);
QM_PRIV_AT(UpDown, 334);
QM_PRIV_AT(FavoriteName, 336);
QM_PRIV_AT(FavoriteIndex, 848);
QM_PRIV_AT(ImageAdjustMode, 850);
QM_PRIV_AT(ImageType, 852);
QM_PRIV_AT(ApplyElements, 856);
QM_PRIV_AT(DocumentElement, 858);
QM_PRIV_AT(Brightness, 860);
QM_PRIV_AT(Constrast, 868);
QM_PRIV_AT(Saturation, 876);
QM_PRIV_AT(AdjustBalance, 884);
QM_PRIV_AT(TargetColor, 886);
QM_PRIV_AT(Highlights, 888);
QM_PRIV_AT(Midtones, 896);
QM_PRIV_AT(Shadows, 904);
QM_PRIV_AT(Profile, 912);
QM_PRIV_AT(ColorTemperature, 914);
QM_PRIV_AT(GammaCorrection, 916);
QM_PRIV_AT(ImageInputIndex, 918);
QM_PRIV_AT(Monitor, 920);
QM_PRIV_AT(InputImage, 1432);
QM_PRIV_AT(ScreenType, 1944);
QM_PRIV_AT(TonerSavingMode, 1946);
QM_PRIV_AT(Rotate180, 1948);
QM_PRIV_AT(Mirror, 1950);
QM_PRIV_AT(Thickness, 1952);
QM_PRIV_AT(Negative, 1954);
QM_PRIV_AT(ScalePercent, 1956);
QM_PRIV_AT(FirstPageOnly, 1958);
QM_PRIV_AT(WatermarkData, 1960);
QM_PRIV_AT(Reserved2776, 2776);
QM_PRIV_AT(OverlayFlag, 2780);
QM_PRIV_AT(OverlayFileName, 2782);
QM_PRIV_AT(HeaderFontName, 3302);
QM_PRIV_AT(HeaderFontSize, 3366);
QM_PRIV_AT(HeaderBold, 3368);
QM_PRIV_AT(HeaderItalic, 3370);
QM_PRIV_AT(HeaderColor, 3372);
QM_PRIV_AT(HeaderColorIndex, 3376);
QM_PRIV_AT(PrintItems, 3378);
QM_PRIV_AT(Reserved3402, 3402);
QM_PRIV_AT(CustomPaperSize, 3404);
QM_PRIV_AT(TrueTypeDownload, 4844);
QM_PRIV_AT(TrueTypeAsBitmap, 4848);
QM_PRIV_AT(DeviceFontFace, 4852);
QM_PRIV_AT(DeviceFontSize, 4854);
QM_PRIV_AT(Reserved4856, 4856);
#undef QM_PRIV_AT

// Header values of a UIDEVMODE.
inline constexpr WORD kUiSpecVersion = 0x401;
inline constexpr WORD kUiDriverVersion = 0x600;
inline constexpr WORD kUiPublicSize = sizeof(DEVMODEW);        // 220
inline constexpr WORD kUiPrivateSize = sizeof(UIPRIVDEVMODE);  // 4860
inline constexpr DWORD kPrivSignature = 0x56495250;            // "PRIV"
