// Text output and font substitution.
#include "pcl6/gdi/nt/textout.h"

#include "pcl6/gdi/nt/enable.h"

BOOL DrvTextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
    return JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_TEXT) ? TRUE : FALSE;
}

BOOL FontSubst_ReadFile(struct _FONTSUBSTRECORD** records, DWORD* count) {
    *records = nullptr;
    *count = 0;
    return FALSE;
}

void TextOut_CheckResidentNames(struct _PDEV*) {}
