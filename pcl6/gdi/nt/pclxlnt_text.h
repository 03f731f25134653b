// The text writers of the PCL XL layer: text data, character size and
// escapement from the font transform, simulations, face names and bitmap
// character download.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

// The TextData array for count codes (through the font cache when the
// cache-code flag is set).
void PclxlNt_WriteTextData(PDEV* pdev, const WCHAR* codes, ULONG count, BOOL glyphIndex);
// Character size s and horizontal size sx in device units; FALSE (reported)
// without a transform or IFIMETRICS.
BOOL PclxlNt_GetCharSize(PDEV* pdev, FONTOBJ* pfo, LONG* size, LONG* sizeX);
// Escapement in whole degrees (upright text: 360), -1 without a transform.
LONG PclxlNt_GetEscapement(PDEV* pdev, FONTOBJ* pfo);
void PclxlNt_SetSimulation(PDEV* pdev, FONTOBJ* pfo, BOOL bitmap);
// The face name narrowed to at most 31 bytes (name holds 32).
void PclxlNt_GetFaceName(LPSTR name, FONTOBJ* pfo);
// Sends the string's bitmap characters not yet in font fontId; the count
// sent goes to sent.
void PclxlNt_DownloadString(PDEV* pdev, LPCSTR faceName, WORD fontId, FONTOBJ* pfo, STROBJ* pstro, DWORD* sent);
