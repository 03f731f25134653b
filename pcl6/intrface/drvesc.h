// The private escapes of the graphics plug-in and their payloads: the UI
// plug-in sends some of them with ExtEscape on the application's printer DC,
// the graphics plug-in answers them in DrvEscape.  Both include this header.
#pragma once

#include <cstddef>

#include "platform/win32.h"

#define DRVESC_SETJOBHANDLE 6001
#define DRVESC_GETJOBHANDLE 6002
#define DRVESC_GETWATERMARK 20481
#define DRVESC_BEGINWATERMARK 20482
#define DRVESC_PLACEWATERMARK 20483
#define DRVESC_ENDWATERMARK 20484
#define DRVESC_GETHEADERFOOTER 20485
#define DRVESC_BEGINOVERLAYPART 20486
#define DRVESC_ENDOVERLAYPART 20487
#define DRVESC_PLACEOVERLAYPART 20488
#define DRVESC_GETSHEETCOUNT 20489
#define DRVESC_GETDOCNAME 20490
#define DRVESC_GETUSERINFO 20491
#define DRVESC_GETORIENTATION 20492
#define DRVESC_GETPAGESIZE 20493
#define DRVESC_GETNUP 20494
#define DRVESC_GETSPAREVALUE 20496
#define DRVESC_GETDOCSTYLE 20497

// Output sizes of the fixed-size answers.
#define DRVESC_WATERMARK_SIZE 3236
#define DRVESC_HEADERFOOTER_SIZE 1096
#define DRVESC_USERINFO_SIZE 1330
#define DRVESC_DOCNAME_SIZE 256
#define DRVESC_PAGESIZE_SIZE 12

#pragma pack(push, 1)
// One piece of a watermark drawn in pieces, device dots.
typedef struct _WATERMARKPLACEMENT {
    LONG width;        // piece width
    LONG height;       // piece height
    LONG column;       // column index
    LONG row;          // row index
    LONG hOffset;      // horizontal offset
    LONG vOffset;      // vertical offset
    LONG hFurther;     // further horizontal offset
    LONG vFurther;     // further vertical offset
    LONG correction;   // trailing correction
} WATERMARKPLACEMENT;

// Positions of an overlay part on the page.
#define OVERLAY_POS_TOP_LEFT 0
#define OVERLAY_POS_TOP_CENTRE 1
#define OVERLAY_POS_TOP_RIGHT 2
#define OVERLAY_POS_BOTTOM_LEFT 3
#define OVERLAY_POS_BOTTOM_CENTRE 4
#define OVERLAY_POS_BOTTOM_RIGHT 5
#define OVERLAY_PART_SLOTS 6

// One overlay part: its slot, which is also its position (other values
// count as top left), and its extent in device dots.
typedef struct _OVERLAYPLACEMENT {
    LONG slot;
    LONG height;
    LONG width;
} OVERLAYPLACEMENT;
#pragma pack(pop)

static_assert(sizeof(WATERMARKPLACEMENT) == 36);
static_assert(offsetof(WATERMARKPLACEMENT, correction) == 32);
static_assert(sizeof(OVERLAYPLACEMENT) == 12);
static_assert(offsetof(OVERLAYPLACEMENT, width) == 8);
