// Text output and font substitution.
#include "pcl6/gdi/nt/textout.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/nt/fontdata.h"
#include "pcl6/gdi/nt/ntcolor.h"
#include "pcl6/gdi/nt/pclxlnt_text.h"
#include "pcl6/gdi/nt/pclxlnt.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/gdi/txfont.h"
#include "pcl6/gdi/util.h"

namespace {

// Debug bits of dwDebugFlags for text.
constexpr DWORD kTextDebugBit = 0x02;
// Debug bit, read through Pclxl_DebugFlags, that makes DrvTextOut frame a rectangular clip's
// bounds after the text.
constexpr DWORD kClipFrameBit = 0x10;
// Glyphs of one Text operator at most.
constexpr ULONG kTextChunk = 1500;
// A bitmap font with more glyphs than this is started again.
constexpr LONG kBitmapFontGlyphs = 1000;
// Symbol set of downloaded fonts.
constexpr WORD kDownloadSymbolSet = 2;

const RENDERPRIVDEVMODE& Settings(PDEV* pdev) { return pdev->job.rmJob.dmPrivate; }

const WCHAR* FaceOf(const IFIMETRICS* ifi)
{
    // dpwszFaceName is a byte offset from the start of the IFIMETRICS, so the face name lies
    // inside the same block.
    return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
}

// The face name's bytes (as signed values) folded as h = h x 10 + byte, in
// 32 bits (the fold wraps by design).
uint32_t FoldName(LPCSTR name)
{
    uint32_t h = 0;
    // Each byte is sign-extended before the add. "Ab" gives 65, then 65 x 10 + 98 = 748. A byte of
    // 0xE9 adds -23, applied as a 32-bit wrap.
    for (const char* p = name; *p; ++p) h = h * 10u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

// Font keys, computed in 64 bits and cut to 30 bits with the kind bit.
LONG OutlineKey(ULONG uniq, uint32_t h)
{
    // The uniqueness value is weighted by 10 here: uniq 7 with h 748 gives 818. Only the low 30
    // bits are kept before the kind bit is or'ed in.
    uint64_t v = static_cast<uint64_t>(uniq) * 10u + h;
    return static_cast<LONG>(static_cast<uint32_t>(v & 0x3FFFFFFFu) | FONTCACH_KEY_OUTLINE);
}

LONG BitmapKey(ULONG uniq, uint32_t h)
{
    // This is the reverse weighting of OutlineKey: uniq 7 with h 748 gives 7487. The kind bit
    // keeps a bitmap key apart from an outline key with the same low bits.
    uint64_t v = static_cast<uint64_t>(uniq) + static_cast<uint64_t>(h) * 10u;
    return static_cast<LONG>(static_cast<uint32_t>(v & 0x3FFFFFFFu) | FONTCACH_KEY_BITMAP);
}

// A font removed from the printer and from the cache.
void RemoveDownloaded(PDEV* pdev, WORD id, LPCSTR name, bool bitmap)
{
    // The printer name is rebuilt from the id with the same prefix flags that Tx_SetFont used, so
    // it names the same font. The cache entry then goes, so the next FontCach_FindFont for this
    // key misses.
    Pclxl_RemoveFont(pdev, name, id, PXFN_PREFIX | (bitmap ? PXFN_BITMAP : 0));
    FontCach_RemoveFont(pdev, id, nullptr, nullptr);
}

// Outline mode: the font found or downloaded, then the string's missing
// characters.  A full font is replaced once; a string that still does not
// fit, or a font that cannot be sent, makes the caller use bitmap mode.
bool DrawOutline(PDEV* pdev, FONTOBJ* pfo, STROBJ* pstro, LPCSTR face, WORD* id, DWORD* sent)
{
    const LONG key = OutlineKey(pfo->iUniq, FoldName(face));
    // A second pass only follows a font that was removed because its download reported neither
    // done nor failed. Its key then misses, and a new font is started.
    for (int attempt = 0; attempt < 2; ++attempt) {
        BYTE user[4] = {};
        // user holds the font's loca format (bytes 0-1) and glyph count (bytes 2-3). The cache
        // fills it on a hit; for a new font the header writer fills it and FontCach_SetUserData
        // stores it.
        WORD fontId = FontCach_FindFont(pdev, 0, 0, key, user, sizeof user, nullptr);
        SHORT locFormat = 0;
        WORD glyphs = 0;
        if (!fontId) {
            fontId = FontCach_AddFont(pdev, face, 0, 0, key, nullptr, 0);
            if (!fontId) return false;
            Tx_SelectCollectionFace(pdev, pfo);
            if (!Tx_WriteTrueTypeHeader(pdev, pfo, user, &glyphs, face, fontId)) {
                // Nothing of it reached the printer.
                FontCach_RemoveFont(pdev, fontId, nullptr, nullptr);
                return false;
            }
            FontCach_SetUserData(pdev, fontId, user, sizeof user);
        }
        std::memcpy(&locFormat, user, 2);
        std::memcpy(&glyphs, user + 2, 2);
        // Outline mode maps character codes through this font's cache entry. DrawBitmap clears
        // both of these settings.
        pdev->job.fontCache.bCacheCodes = TRUE;
        pdev->job.text.wCodeFontId = fontId;
        DWORD count = 0;
        // The glyphs sent are added to *sent on every pass, even on one whose font is then
        // removed, so the caller sees that a font must be selected again.
        int result = Tx_DownloadTrueTypeFont(pdev, face, fontId, locFormat, glyphs, &count, pfo, pstro);
        *sent += count;
        *id = fontId;
        if (result == TX_DOWNLOAD_DONE) return true;
        if (result == TX_DOWNLOAD_FAILED) return false;
        RemoveDownloaded(pdev, fontId, face, false);
    }
    // Both passes ended in removal, so the string goes to bitmap mode.
    return false;
}

// Bitmap mode: the font of this size and angle found or started, then the
// string's missing glyphs.
void DrawBitmap(PDEV* pdev, FONTOBJ* pfo, STROBJ* pstro, LPCSTR face, LONG size, LONG escapement, WORD* id,
                DWORD* sent, bool* removed)
{
    const LONG key = BitmapKey(pfo->iUniq, FoldName(face));
    pdev->job.fontCache.bCacheCodes = FALSE;
    pdev->job.text.wCodeFontId = 0;
    LONG glyphs = 0;
    // Bitmap fonts are looked up by size and escapement as well as by key. glyphs returns how many
    // glyphs the found font already holds.
    WORD fontId = FontCach_FindFont(pdev, size, escapement, key, nullptr, 0, &glyphs);
    // A font already past 1000 glyphs (1001, say) is removed from the printer and the cache, and a
    // new one is started. *removed makes the caller select the font again.
    if (fontId && glyphs > kBitmapFontGlyphs) {
        RemoveDownloaded(pdev, fontId, face, true);
        *removed = true;
        fontId = 0;
    }
    if (!fontId) {
        fontId = FontCach_AddFont(pdev, face, size, escapement, key, nullptr, 0);
        // With no cache slot, *id stays 0 and the caller skips the glyphs.
        if (!fontId) return;
        Tx_WriteBitmapFontHeader(pdev, face, fontId, Settings(pdev).bResolutionIndex);
        // The new font is selected at once under its prefixed bitmap name, with the download
        // symbol set.
        Tx_SetFont(pdev, face, fontId, static_cast<FLOAT>(size), kDownloadSymbolSet, PXFN_PREFIX | PXFN_BITMAP);
    }
    *id = fontId;
    DWORD count = 0;
    PclxlNt_DownloadString(pdev, face, fontId, pfo, pstro, &count);
    *sent += count;
}

// The spacing array of one axis: ubyte elements when all fit, else sint16.
void WriteSpacing(PDEV* pdev, const std::vector<LONG>& values, BYTE attribute)
{
    bool bytes = true;
    // An empty list stays ubyte. {3, 200} goes as bytes, but {3, 300} or {3, -1} turns the whole
    // array to sint16 pairs, low byte first: 300 goes as 2C 01 and -1 as FF FF.
    for (LONG v : values) bytes = bytes && v >= 0 && v <= 255;
    // Over 0xFFFF elements the header is refused and nothing is written, not even the attribute.
    // Text chunks of 1500 glyphs stay far below that.
    if (!Pclxl_WriteArrayHeader(pdev, bytes ? PXT_UByteArray : PXT_SInt16Array, static_cast<DWORD>(values.size())))
        return;
    std::vector<BYTE> out;
    for (LONG v : values) {
        out.push_back(static_cast<BYTE>(v));
        if (!bytes) out.push_back(static_cast<BYTE>(static_cast<SHORT>(v) >> 8));
    }
    if (!out.empty()) Spool_Write(pdev, out.data(), static_cast<DWORD>(out.size()));
    // The attribute id follows the array data and marks it as X or Y spacing.
    BYTE id[2] = {PXT_AttrUByte, attribute};
    Spool_Write(pdev, id, sizeof id);
}

}  // namespace

LONG TextOut_FindSubstitute(PDEV* pdev, FONTOBJ* pfo, LPSTR pclName, DWORD* symbolSet)
{
    // No substitution table is loaded, or it is empty, so there is no substitute.
    if (!pdev->pFontSubst || !pdev->cFontSubst) return 0;
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    if (!ifi) return 0;
    const WCHAR* face = FaceOf(ifi);
    for (DWORD i = 0; i < pdev->cFontSubst; ++i) {
        const FONTSUBSTRECORD& r = pdev->pFontSubst[i];
        // A record with substitute 0 is passed over, so a later record for the same face can still
        // match. The first record that matches decides.
        if (r.sSubstitute == 0) continue;
        if (wcsncmp16(r.szFaceName, face, 256) != 0) continue;
        // A substitute outside the table gives no substitution.
        if (r.sSubstitute < 1 || r.sSubstitute >= FONTDATA_TARGETS) return 0;
        const SUBSTTARGET& t = g_SubstTargets[r.sSubstitute];
        // The whole name field is copied and its last byte forced to 0, so the name always ends
        // inside the 17-byte buffer the caller passes.
        std::memcpy(pclName, t.szPclName, sizeof t.szPclName);
        pclName[sizeof t.szPclName - 1] = 0;
        *symbolSet = t.dwSymbolSet;
        // Substitute 3 gives id 10003.
        return TEXTOUT_RESIDENT_ID + r.sSubstitute;
    }
    return 0;
}

BOOL TextOut_DrawString(PDEV* pdev, FONTOBJ* pfo, STROBJ* pstro, LONG escapement, int* modeOut)
{
    LONG s = 0, sx = 0;
    // s is the character size and sx the width size; their ratio sets the character scale further
    // down.
    PclxlNt_GetCharSize(pdev, pfo, &s, &sx);
    pdev->job.text.lCharSize = s;
    // If dwRemoved has changed by the end of the call, the cache removed some font during the
    // downloads, and that forces a new SetFont.
    const DWORD removedBefore = pdev->job.fontCache.dwRemoved;

    int mode;
    char name[FONTCACH_NAME] = {};
    char pclName[17] = {};
    DWORD symbolSet = kDownloadSymbolSet;
    LONG fontId = 0;
    if (pfo->flFontType & FO_TYPE_DEVICE) {
        Gx_ReportError(pdev, "textout", __LINE__);
        // Device fonts are rows of the resident table (1-based).
        if (pfo->iFace < 1 || pfo->iFace > FONTDATA_RESIDENT) return FALSE;
        const RESIDENTFONT& r = g_ResidentFonts[pfo->iFace - 1];
        std::memcpy(pclName, r.achName, sizeof r.achName);
        symbolSet = r.dwSymbolSet;
        // iFace 4 reads row 3 and gives id 10004.
        fontId = TEXTOUT_RESIDENT_ID + static_cast<LONG>(pfo->iFace);
        mode = TEXTMODE_RESIDENT;
    } else if (pfo->flFontType & (FO_TYPE_TRUETYPE | FO_TYPE_OPENTYPE | FO_TYPE_RASTER)) {
        // TrueType, OpenType and raster fonts are downloaded: as bitmaps when TrueTypeAsBitmap is
        // set, otherwise as outlines.
        mode = Settings(pdev).TrueTypeAsBitmap ? TEXTMODE_BITMAP : TEXTMODE_OUTLINE;
    } else {
        return FALSE;
    }

    const bool hasGlyphs = pstro->cGlyphs > 0;
    // A substitute is looked for only when the mode downloads a font, the string has glyphs and
    // its first character is below 255, and only when TrueTypeDownload is off.
    if (mode != TEXTMODE_RESIDENT && hasGlyphs && pstro->pwszOrg && pstro->pwszOrg[0] < 255 &&
        !Settings(pdev).TrueTypeDownload) {
        LONG hit = TextOut_FindSubstitute(pdev, pfo, pclName, &symbolSet);
        if (hit) {
            mode = TEXTMODE_RESIDENT;
            fontId = hit;
            pdev->job.fontCache.bCacheCodes = FALSE;
        }
    }

    DWORD sent = 0;
    bool removed = false;
    // Downloaded fonts take their face name from the FONTOBJ and always use the download symbol
    // set.
    if (mode != TEXTMODE_RESIDENT) {
        PclxlNt_GetFaceName(name, pfo);
        symbolSet = kDownloadSymbolSet;
    }
    if (mode == TEXTMODE_OUTLINE) {
        // Outlines are only sent upright (escapement 0 or 360) and never for a face whose name
        // starts with '@', GDI's form of a vertical face. Any other case, or a failed outline
        // download, drops to bitmap mode.
        bool upright = escapement == 0 || escapement == 360;
        WORD id = 0;
        if (upright && name[0] != '@' && DrawOutline(pdev, pfo, pstro, name, &id, &sent)) fontId = id;
        else mode = TEXTMODE_BITMAP;
    }
    if (mode == TEXTMODE_BITMAP) {
        WORD id = 0;
        DrawBitmap(pdev, pfo, pstro, name, s, escapement, &id, &sent, &removed);
        // No bitmap font could be had. The result is TEXTMODE_SKIP with TRUE, so DrvTextOut still
        // draws the opaque and extra rectangles but writes no glyphs.
        if (!id) {
            if (modeOut) *modeOut = TEXTMODE_SKIP;
            return TRUE;
        }
        fontId = id;
    }
    if (mode == TEXTMODE_RESIDENT) pdev->job.fontCache.bCacheCodes = FALSE;

    // Simulation is set for resident and outline fonts only.
    if (mode != TEXTMODE_BITMAP) PclxlNt_SetSimulation(pdev, pfo, FALSE);
    // s 40 with sx 30 gives a scale of 0.75 and a false flag. s 0 gives 1.0 instead of dividing by
    // zero.
    Gx_SetCharScale(pdev, s ? static_cast<double>(sx) / s : 1.0, sx == s);
    // A bitmap font is built for its escapement, which is part of its cache lookup, so its text is
    // not turned again.
    Gx_SetCharAngle(pdev, mode == TEXTMODE_BITMAP ? 0 : escapement);
    removed = removed || pdev->job.fontCache.dwRemoved != removedBefore;
    const TXSTATE& tx = pdev->job.tx;
    // SetFont is skipped only when the same id and size are current and nothing was downloaded or
    // removed. After any download or removal the font is selected again.
    bool same = tx.wFontId == static_cast<WORD>(fontId) && tx.fCharSize == static_cast<FLOAT>(s) && !sent && !removed;
    if (!same) {
        // Resident fonts go by their PCL name and symbol set with no prefix; downloaded fonts go
        // by their prefixed face name.
        if (mode == TEXTMODE_RESIDENT) Tx_SetFont(pdev, pclName, fontId, static_cast<FLOAT>(s), static_cast<WORD>(symbolSet), 0);
        else
            Tx_SetFont(pdev, name, fontId, static_cast<FLOAT>(s), kDownloadSymbolSet,
                       PXFN_PREFIX | (mode == TEXTMODE_BITMAP ? PXFN_BITMAP : 0));
    }
    if (modeOut) *modeOut = mode;
    return TRUE;
}

BOOL TextOut_WriteText(PDEV* pdev, FONTOBJ*, ULONG count, const GLYPHPOS* glyphs, const WCHAR* chars,
                       STROBJ* pstro, LONG escapement, const GLYPHPOS* next)
{
    const BOOL glyphIndex = (pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) != 0;
    // 3200 glyphs go out as Text operators of 1500, 1500 and 200, each with its own TextData and
    // spacing.
    for (ULONG start = 0; start < count; start += kTextChunk) {
        const ULONG n = count - start < kTextChunk ? count - start : kTextChunk;
        PclxlNt_WriteTextData(pdev, chars + start, n, glyphIndex);
        std::vector<LONG> xs(n), ys(n);
        for (ULONG i = 0; i < n; ++i) {
            // Fixed pitch: every glyph advances by ulCharInc turned by the escapement, which is
            // passed times 10 to Math_MulCos and Math_MulNegSin.
            if (pstro->ulCharInc) {
                xs[i] = Math_MulCos(escapement * 10, static_cast<LONG>(pstro->ulCharInc));
                ys[i] = Math_MulNegSin(escapement * 10, static_cast<LONG>(pstro->ulCharInc));
                continue;
            }
            // The last glyph of a chunk advances to the next chunk's first;
            // only the string's last glyph advances by 0.
            const GLYPHPOS* after = start + i + 1 < count ? &glyphs[start + i + 1] : next;
            // With no following glyph the advance stays 0, because the vectors start zeroed.
            if (!after) continue;
            xs[i] = after->ptl.x - glyphs[start + i].ptl.x;
            ys[i] = after->ptl.y - glyphs[start + i].ptl.y;
        }
        bool xZero = true, yZero = true;
        for (ULONG i = 0; i < n; ++i) {
            xZero = xZero && xs[i] == 0;
            yZero = yZero && ys[i] == 0;
        }
        // Only one axis is written when the other is all zero, so a horizontal run sends X spacing
        // only. When both are all zero, only the X array goes.
        if (yZero) WriteSpacing(pdev, xs, PXA_XSpacingData);
        else if (xZero) WriteSpacing(pdev, ys, PXA_YSpacingData);
        else {
            WriteSpacing(pdev, xs, PXA_XSpacingData);
            WriteSpacing(pdev, ys, PXA_YSpacingData);
        }
        // A failed Text write ends the string with FALSE; earlier chunks are already spooled.
        if (!Pclxl_WriteOp(pdev, PXO_Text)) return FALSE;
    }
    return TRUE;
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix)
{
    // A null surface, string or font fails with ERROR_INVALID_PARAMETER before any PDEV is looked
    // up.
    if (!pso || !pstro || !pfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PDEV* pdev = nullptr;
    // DRAW_SKIP is reported to GDI as success, so the call draws nothing yet does not fail.
    int go = NtColor_BeginDrawing(pso, GX_KIND_TEXT, kTextDebugBit, CHECK_TEXT, &pdev);
    if (go != DRAW_GO) return go == DRAW_SKIP ? TRUE : FALSE;

    // Every string with glyphs sends 16-bit Unicode codes (TXF_UNICODE).
    TXSTATE& tx = pdev->job.tx;
    // wTextFlags is rebuilt on every call: double-byte for a DBCS font, and Unicode whenever the
    // string has glyphs.
    tx.wTextFlags = static_cast<WORD>(((pfo->flFontType & FO_DBCS_FONT) ? TXF_DOUBLE_BYTE : 0) |
                                      (pstro->cGlyphs ? TXF_UNICODE : 0));
    DWORD codePage = STROBJ_dwGetCodePage(pstro);
    // A string with no code page takes the current ANSI code page; the OEM one is discarded.
    if (!codePage) {
        USHORT oem = 0, ansi = 0;
        EngGetCurrentCodePage(&oem, &ansi);
        codePage = ansi;
    }
    tx.lCodePage = static_cast<LONG>(codePage);

    LONG escapement = PclxlNt_GetEscapement(pdev, pfo);
    int mode = TEXTMODE_OUTLINE;
    // The font is chosen and downloaded before the clip and brushes are written. A font type that
    // is not handled fails the whole call.
    if (!TextOut_DrawString(pdev, pfo, pstro, escapement, &mode)) return FALSE;
    TextOut_SetClip(pdev, pco, nullptr, nullptr);

    // The opaque rectangle needs both the rectangle and its brush. It is filled before the text so
    // the glyphs land on top of it.
    if (prclOpaque && pboOpaque) {
        Gx_SetRop(pdev, 0xF0, GX_TX_OPAQUE, GX_TX_OPAQUE, 3);
        Brush_Select(pdev, pboOpaque, pptlOrg, 1);
        // The null pen leaves the rectangle filled without an outline.
        Gx_SetNullPen(pdev);
        Gx_FillRectangle(pdev, prclOpaque);
    }
    // The operation first: a hatch brush is defined for the pattern
    // transparency that is current when it is selected.
    Gx_SetRop(pdev, 0xFC, GX_TX_OPAQUE, GX_TX_OPAQUE, 1);
    Brush_Select(pdev, pboFore, pptlOrg, 1);

    if (pstro->cGlyphs && mode != TEXTMODE_SKIP) {
        // When pgp is already given, the whole string goes in one call; otherwise GDI hands the
        // positions out in batches.
        if (pstro->pgp) {
            Pclxl_SetCursor(pdev, pstro->pgp[0].ptl.x, pstro->pgp[0].ptl.y);
            if (!TextOut_WriteText(pdev, pfo, pstro->cGlyphs, pstro->pgp, pstro->pwszOrg, pstro, escapement, nullptr))
                return FALSE;
        } else {
            STROBJ_vEnumStart(pstro);
            const WCHAR* chars = pstro->pwszOrg;
            ULONG done = 0;
            BOOL more = TRUE;
            while (more && done < pstro->cGlyphs) {
                ULONG n = 0;
                GLYPHPOS* batch = nullptr;
                more = STROBJ_bEnum(pstro, &n, &batch);
                // An empty batch ends the loop even when GDI reported more.
                if (!batch || !n) break;
                // The batch is cut to the glyphs still owed, so chars + done never passes the
                // string's last character.
                n = n < pstro->cGlyphs - done ? n : pstro->cGlyphs - done;
                // Each batch moves the cursor to its own first glyph, since glyph positions are
                // absolute.
                Pclxl_SetCursor(pdev, batch[0].ptl.x, batch[0].ptl.y);
                if (!TextOut_WriteText(pdev, pfo, n, batch, chars + done, pstro, escapement, nullptr)) return FALSE;
                done += n;
            }
        }
    }

    if (prclExtra) {
        // prclExtra holds GDI's underline and strikeout rectangles, filled with the foreground
        // brush under the ROP3 of mix. The list ends at a rectangle whose four fields are all
        // zero.
        Gx_SetRop(pdev, Brush_MixToRop3(mix), GX_TX_OPAQUE, GX_TX_OPAQUE, 3);
        Brush_Select(pdev, pboFore, pptlOrg, 1);
        Gx_SetNullPen(pdev);
        for (const RECTL* r = prclExtra; r->left || r->top || r->right || r->bottom; ++r) Gx_FillRectangle(pdev, r);
    }
    if (pco && pco->iDComplexity == DC_RECT && (Pclxl_DebugFlags(pdev) & kClipFrameBit))
        Gx_DrawDebugFrame(pdev, 4, &pco->rclBounds);
    return TRUE;
}

BOOL FontSubst_ReadPath(LPCWSTR path, FONTSUBSTRECORD** records, DWORD* count)
{
    *records = nullptr;
    *count = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    DWORD stated = 0, got = 0;
    // The file opens with a 4-byte record count. A short read or a count of 0 leaves no table, yet
    // the call still returns TRUE.
    if (ReadFile(file, &stated, sizeof stated, &got, nullptr) && got == sizeof stated && stated) {
        // The count is outside input: no more records than the file holds.
        const uint64_t fileSize = high ? UINT64_MAX : size;
        const uint64_t room = fileSize > 4 ? (fileSize - 4) / sizeof(FONTSUBSTRECORD) : 0;
        const DWORD n = static_cast<DWORD>(stated < room ? stated : room);
        if (n) {
            auto* table = static_cast<FONTSUBSTRECORD*>(
                EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(n * sizeof(FONTSUBSTRECORD)), 0x6D717362));
            DWORD read = 0;
            if (table && ReadFile(file, table, n * static_cast<DWORD>(sizeof(FONTSUBSTRECORD)), &read, nullptr)) {
                // A trailing partial record is not counted, though the table may still hold its
                // bytes.
                DWORD whole = read / static_cast<DWORD>(sizeof(FONTSUBSTRECORD));
                for (DWORD i = 0; i < whole; ++i) Field_End(table[i].szFaceName);
                if (whole) {
                    *records = table;
                    *count = whole;
                    // Ownership passes to the caller, and the local is cleared so the free below
                    // skips it.
                    table = nullptr;
                }
            }
            if (table) EngFreeMem(table);
        }
    }
    CloseHandle(file);
    // The result is TRUE once the file opened, with or without records, so FontSubst_ReadFile
    // stops at the first name that exists.
    return TRUE;
}

BOOL FontSubst_ReadFile(FONTSUBSTRECORD** records, DWORD* count)
{
    *records = nullptr;
    *count = 0;
    typedef HRESULT (*PFN_SHGetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
    // shell32 is loaded only for SHGetFolderPathW and is freed once the folder path has been
    // copied out.
    HMODULE shell = LoadLibraryW(u"shell32.dll");
    if (!shell) return FALSE;
    auto getFolder = reinterpret_cast<PFN_SHGetFolderPathW>(GetProcAddress(shell, "SHGetFolderPathW"));
    WCHAR folder[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE creates the application-data folder if it does not exist yet.
    bool ok = getFolder && getFolder(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) == S_OK;
    FreeLibrary(shell);
    if (!ok) return FALSE;
    for (LPCWSTR name : {FONTSUBST_FILE, FONTSUBST_FILE_OLD}) {
        WCHAR path[MAX_PATH + 64] = {};
        // The path is the application-data folder, then FONTSUBST_FOLDER, a backslash and the file
        // name.
        swprintf16(path, sizeof path / sizeof path[0], u"%s%s\\%s", folder, FONTSUBST_FOLDER, name);
        if (FontSubst_ReadPath(path, records, count)) return TRUE;
    }
    return FALSE;
}

void TextOut_CheckResidentNames(PDEV*)
{
    // Every resident row is scanned over its whole name field. The first tab found traces once and
    // ends the scan.
    for (const RESIDENTFONT& r : g_ResidentFonts)
        if (std::memchr(r.achName, '\t', sizeof r.achName)) {
            Util_Trace("This build version is wrong, please check the core-team\n");
            return;
        }
}
