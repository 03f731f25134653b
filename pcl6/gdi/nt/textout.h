// Text output and font substitution: the text hook.
#pragma once

#include "platform/win32.h"

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

struct _FONTSUBSTRECORD;

// Reads the user's font-substitution file into a table allocated with
// EngAllocMem (DrvDisablePDEV frees it); TRUE when the file was read.
BOOL FontSubst_ReadFile(struct _FONTSUBSTRECORD** records, DWORD* count);

struct _PDEV;
// Checks the resident font names of the substitution table at document start.
void TextOut_CheckResidentNames(struct _PDEV* pdev);
