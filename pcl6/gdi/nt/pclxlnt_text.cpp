// The text writers of the PCL XL layer.
#include "pcl6/gdi/nt/pclxlnt_text.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/fontdata.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"

namespace {

// dpwszFaceName is a byte offset from the start of the IFIMETRICS, so the name lies inside the
// same block.
const WCHAR* FaceOf(const IFIMETRICS* ifi)
{
    return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
}

// Stores the low 16 bits of v high byte first; for example, 0x1234 gives 12 34, and -1 gives FF
// FF.
void PutBe16(BYTE* p, LONG v)
{
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

}  // namespace

// Each code goes through its own char-code write after the array header, so count must match the
// number of codes in codes.
void PclxlNt_WriteTextData(PDEV* pdev, const WCHAR* codes, ULONG count, BOOL glyphIndex)
{
    if (!Pclxl_WriteArrayHeader(pdev, PXT_UInt16Array, count)) return;
    const bool cached = pdev->job.fontCache.bCacheCodes != FALSE;
    const WORD fontId = pdev->job.text.wCodeFontId;
    for (ULONG i = 0; i < count; ++i) {
        WORD code = 0;
        if (cached) {
            // Glyph indices are looked up with 0x8000 added, and character codes are looked up as
            // they are.
            WORD key = static_cast<WORD>(codes[i] + (glyphIndex ? 0x8000 : 0));
            // A code the download did not map prints as the default glyph.
            code = FontCach_MapCode(pdev, fontId, key);
            if (!code) code = 0xFFFF;
        } else if (glyphIndex) {
            code = codes[i];
        } else {
            WORD swapped = 0;
            Tx_ToFontCode(pdev, codes[i], &swapped);
            // The byte order of Tx_ToFontCode's result is reversed here; for example, 0x4100
            // becomes 0x0041.
            code = static_cast<WORD>((swapped << 8) | (swapped >> 8));
        }
        // Low byte first: the writer sends the argument's high byte first.
        Pclxl_WriteCharCode(pdev, static_cast<WORD>((code << 8) | (code >> 8)), PXCC_WORD | PXCC_TEXT);
    }
    static const BYTE kId[2] = {PXT_AttrUByte, PXA_TextData};
    Spool_Write(pdev, kId, sizeof kId);
}

// The size is the length of the em's vertical vector (0, em) after the font transform; a device
// font counts 2048 units per em.
BOOL PclxlNt_GetCharSize(PDEV* pdev, FONTOBJ* pfo, LONG* size, LONG* sizeX)
{
    *size = *sizeX = 0;
    IFIMETRICS* ifi = pfo->flFontType & FO_TYPE_DEVICE ? nullptr : FONTOBJ_pifi(pfo);
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(pfo);
    LONG em = (pfo->flFontType & FO_TYPE_DEVICE) ? 2048 : (ifi ? ifi->fwdUnitsPerEm : 0);
    if (!xo || em <= 0) {
        Gx_ReportError(pdev, "pclxlnt", __LINE__);
        return FALSE;
    }
    POINTL in{0, em}, out{};
    XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &out);
    LONG s = Math_Hypot(out.x, out.y);
    FLOATOBJ_XFORM m{};
    XFORMOBJ_iGetFloatObjXform(xo, &m);
    // The horizontal size is s scaled by |eM11| / |eM22|; for example, eM11 0.5, eM22 1 and s 40
    // give 20, and a zero eM22 or product leaves it at s.
    double product = std::abs(static_cast<double>(m.eM11)) * s;
    LONG sx = (m.eM22 == 0 || product == 0) ? s : static_cast<LONG>(product / std::abs(static_cast<double>(m.eM22)));
    *size = s;
    *sizeX = sx;
    // Only a non-device font updates the stored pitch and family.
    if (ifi) pdev->job.text.bPitchFamily = ifi->jWinPitchAndFamily;
    return TRUE;
}

LONG PclxlNt_GetEscapement(PDEV*, FONTOBJ* pfo)
{
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(pfo);
    if (!xo) return -1;
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    LONG em = ifi && ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 2048;
    POINTL in{em, 0}, out{};
    XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &out);
    // The em's horizontal vector is mapped through the transform, and its angle in tenths is
    // rounded to whole degrees; for example, 900 gives 90, which is returned as 270.
    LONG b = (Math_Atan2Tenths(out.x, out.y) + 5) / 10;
    return 360 - b;
}

void PclxlNt_SetSimulation(PDEV* pdev, FONTOBJ* pfo, BOOL bitmap)
{
    if (bitmap) return;
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    USHORT selection = ifi ? ifi->fsSelection : 0;
    // Shear or bold is added only when the font object asks for the simulation and the face does
    // not already carry that style, and each uses a fixed amount.
    double shear = ((pfo->flFontType & FO_SIM_ITALIC) && !(selection & FM_SEL_ITALIC)) ? 0.31623 : 0.0;
    double bold = ((pfo->flFontType & FO_SIM_BOLD) && !(selection & FM_SEL_BOLD)) ? 0.015 : 0.0;
    Tx_SetCharBoldValue(pdev, bold);
    Tx_SetCharShear(pdev, shear, 0.0);
}

void PclxlNt_GetFaceName(LPSTR name, FONTOBJ* pfo)
{
    name[0] = 0;
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    if (!ifi) return;
    // At most FONTCACH_NAME - 1 bytes are converted, the name is ended at the returned count, and
    // the last byte is zeroed in every case.
    int n = WideCharToMultiByte(CP_ACP, 0, FaceOf(ifi), -1, name, FONTCACH_NAME - 1, nullptr, nullptr);
    name[n > 0 ? (n < FONTCACH_NAME ? n : FONTCACH_NAME - 1) : 0] = 0;
    name[FONTCACH_NAME - 1] = 0;
}

void PclxlNt_DownloadString(PDEV* pdev, LPCSTR faceName, WORD fontId, FONTOBJ* pfo, STROBJ* pstro, DWORD* sent)
{
    *sent = 0;
    // The string's glyph positions, in one piece or batch by batch.
    std::vector<GLYPHPOS*> glyphs;
    if (pstro->pgp) {
        for (ULONG i = 0; i < pstro->cGlyphs; ++i) glyphs.push_back(&pstro->pgp[i]);
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL more = TRUE;
        // Batches are gathered until cGlyphs positions are held or enumeration ends, and the
        // enumeration is restarted afterwards for later users of the string.
        while (more && glyphs.size() < pstro->cGlyphs) {
            ULONG n = 0;
            GLYPHPOS* batch = nullptr;
            more = STROBJ_bEnum(pstro, &n, &batch);
            if (!batch || n == 0) break;
            for (ULONG i = 0; i < n; ++i) glyphs.push_back(&batch[i]);
        }
        STROBJ_vEnumStart(pstro);
    }
    bool begun = false;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        GLYPHPOS* gp = glyphs[i];
        GLYPHDATA* gd = nullptr;
        HGLYPH hg = gp->hg;
        // Glyphs without bits are skipped, and each glyph's bits are attached to its position.
        if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd ||
            !gd->gdf.pgb)
            continue;
        gp->pgdf = &gd->gdf;
        WORD code = 0;
        // In glyph-index mode, the code comes from the string or else the glyph handle; for
        // character text, it is Tx_ToFontCode's result with its bytes reversed.
        if (pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) code = pstro->pwszOrg ? pstro->pwszOrg[i] : static_cast<WORD>(hg);
        else {
            Tx_ToFontCode(pdev, pstro->pwszOrg ? pstro->pwszOrg[i] : 0, &code);
            code = static_cast<WORD>((code << 8) | (code >> 8));
        }
        // Glyphs already downloaded to this font are skipped.
        if (FontCach_IsCharDown(pdev, fontId, code)) continue;
        const GLYPHBITS* gb = gd->gdf.pgb;
        LONG width = gb->sizlBitmap.cx, height = gb->sizlBitmap.cy;
        if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) continue;
        DWORD rowBytes = static_cast<DWORD>(width + 7) / 8;
        // The data is 1-bit rows padded to whole bytes plus a 10-byte header; for example, a 10x12
        // glyph gives 2 * 12 + 10 = 34.
        DWORD dataSize = rowBytes * static_cast<DWORD>(height) + 10;
        // BeginChar is written only once a glyph needs sending, so a string with nothing new
        // writes nothing.
        if (!begun) {
            Pclxl_WriteFontName(pdev, faceName, fontId, PXFN_PREFIX | PXFN_BITMAP);
            Pclxl_WriteOp(pdev, PXO_BeginChar);
            begun = true;
        }
        Pclxl_WriteAttr(pdev, code, PXA_CharCode, PXS_UINT16);
        Pclxl_WriteAttr(pdev, static_cast<LONG>(dataSize), PXA_CharDataSize,
                        dataSize > 0xFFFF ? PXS_UINT32 : PXS_UINT16);
        Pclxl_WriteOp(pdev, PXO_ReadChar);
        Pclxl_WriteDataLength(pdev, dataSize);
        BYTE header[10] = {0, 0};
        PutBe16(header + 2, gb->ptlOrigin.x);
        // The header holds two zero bytes followed by the x origin, the negated y origin, the
        // width and the height, each big-endian.
        PutBe16(header + 4, -gb->ptlOrigin.y);
        PutBe16(header + 6, width);
        PutBe16(header + 8, height);
        Spool_Write(pdev, header, sizeof header);
        Spool_Write(pdev, gb->aj, dataSize - 10);
        // The glyph is recorded as downloaded along with its data size.
        FontCach_SetCharDown(pdev, fontId, code, static_cast<LONG>(dataSize));
        ++*sent;
    }
    if (begun) Pclxl_WriteOp(pdev, PXO_EndChar);
}
