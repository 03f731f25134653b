// Colour translation of image rows and the palette of indexed images.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// How the pixels of a source row become output colours.
enum NtColorXlateKind {
    NTCOLOR_NONE = 0,       // indices into the palette, or rows used as they are
    NTCOLOR_TRANSLATE = 2,  // through the translation object (or its byte order)
    NTCOLOR_SWAP = 6,       // red and blue swapped by the translation: bytes B, G, R
    NTCOLOR_IDENTITY = 10,  // no translation: bytes B, G, R
};

// TRUE for a colour job (24-bit RGB output), FALSE for monochrome (8-bit grey).
BOOL NtColor_IsColorJob(const PDEV* pdev);
// The kind of translation of a source format (BMF_*) through pxlo.
int NtColor_ClassifyXlate(XLATEOBJ* pxlo, ULONG format);
// Translates pixels of a 16-, 24- or 32-bit source row into out: one grey
// byte per pixel (monochrome job) or R, G, B bytes (colour job).
void NtColor_TranslateRow(PDEV* pdev, const BYTE* row, BYTE* out, XLATEOBJ* pxlo, int kind, int sourceBits,
                          LONG pixels);
// Grey of an R, G, B triple: (R x 74 + G x 155 + B x 27) >> 8.
inline BYTE NtColor_Grey(BYTE r, BYTE g, BYTE b) { return static_cast<BYTE>((r * 74 + g * 155 + b * 27) >> 8); }
// The palette of a 1-, 4- or 8-bit source from pxlo's table (FALSE and
// nothing written without one); for deeper sources the plain colour space.
BOOL NtColor_SetImagePalette(PDEV* pdev, ULONG format, XLATEOBJ* pxlo);
