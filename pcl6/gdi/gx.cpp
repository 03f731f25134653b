// Graphics state of the PCL XL stream: cached setters that send a value only
// when it differs from the last one sent on the page, the error report, the
// debugging aids and two pixel helpers.
#include "pcl6/gdi/gx.h"

#include <cmath>
#include <cstring>

#include "pcl6/gdi/nt/brush.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

// The watermark's see-through alternation: one counter for the process.
int g_seeThroughCount = 0;

GXSTATE& Gx(PDEV* pdev) { return pdev->job.gx; }
TXSTATE& Tx(PDEV* pdev) { return pdev->job.tx; }

void WriteUbyteOp(PDEV* pdev, LONG value, BYTE attributeId, BYTE op)
{
    Pclxl_WriteAttr(pdev, value, attributeId, PXS_UBYTE);
    Pclxl_WriteOp(pdev, op);
}

// The device dots per inch of the job: 600 x (1 + resolution index).
LONG Units(PDEV* pdev) { return 600 * (1 + pdev->job.rmJob.dmPrivate.bResolutionIndex); }

// Brightness of a COLORREF (red in the low byte).
BYTE Brightness(BYTE r, BYTE g, BYTE b) { return static_cast<BYTE>((r * 74 + g * 155 + b * 27) / 256); }

// What decides, besides the requested colour, the value a colour setter
// writes: the object kind and whether a watermark or an overlay part is drawn
// (both change the adjustment and the all-black rule).
DWORD ColourContext(PDEV* pdev)
{
    return Gx(pdev).bObjectKind | (pdev->dwJobFlags & (JF_WATERMARK | JF_OVERLAY_PART));
}

// The all-black setting of the job: 0 off, 1 text, 2 graphics, 3 both.
BYTE AllBlackSetting(PDEV* pdev) { return pdev->job.rmJob.dmPrivate.bColor2948; }

// The pen and brush colour setters: colour space, cache, adjustment, the
// all-black rule and the source operator.
void SetColour(PDEV* pdev, COLORREF colour, bool brush)
{
    GXSTATE& gx = Gx(pdev);
    bool forced = Gx_SetColorSpace(pdev, GX_SPACE_DEFAULT) != 0;
    if (brush && gx.lBrushState != GX_BRUSH_COLOR) forced = true;
    LONG& cached = brush ? gx.lBrushColor : gx.lPenColor;
    DWORD& context = brush ? gx.dwBrushContext : gx.dwPenContext;
    const BYTE op = brush ? PXO_SetBrushSource : PXO_SetPenSource;

    short dmColor = pdev->job.rmJob.dmPublic.dmColor;
    if (dmColor != DMCOLOR_COLOR && dmColor != DMCOLOR_MONOCHROME) {
        Gx_ReportError(pdev, "gx", brush ? 445 : 245);
        return;
    }
    // The cache holds the requested colour: an adjusted colour that happens
    // to equal a later request must not hide that request.
    DWORD now = ColourContext(pdev);
    if (!forced && cached == static_cast<LONG>(colour) && context == now) return;

    BYTE r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    BYTE bright = Brightness(r, g, b);
    bool adjust = !brush || (bright != 0 && bright != 255);
    if (adjust) Brush_AdjustColor(pdev, &r, &g, &b);

    if (dmColor == DMCOLOR_COLOR) {
        Pclxl_WriteRgbColor(pdev, RGB(r, g, b));
        Pclxl_WriteOp(pdev, op);
    } else {
        BYTE level = Brightness(r, g, b);
        if (adjust) Brush_AdjustGray(pdev, &level);
        BYTE kind = gx.bObjectKind;
        BYTE allBlack = AllBlackSetting(pdev);
        if (kind != GX_KIND_IMAGE && !(pdev->dwJobFlags & (JF_OVERLAY_PART | JF_WATERMARK)) && level != 0 &&
            level != 255 && (allBlack == kind + 1 || allBlack == 3))
            level = 0;
        WriteUbyteOp(pdev, level, PXA_GrayLevel, op);
    }
    if (brush) gx.lBrushState = GX_BRUSH_COLOR;
    cached = static_cast<LONG>(colour);
    context = now;
}

// A transparency mode as the cache keeps it (10 or 20); others are reported.
LONG TxModeOf(PDEV* pdev, LONG mode, int line)
{
    if (mode == GX_TX_OPAQUE || mode == GX_TX_TRANSPARENT) return mode;
    Gx_ReportError(pdev, "gx", line);
    return GX_TX_TRANSPARENT;
}

// The printable rectangle of the page: (0, 0, width - 2m, height - 2m) of the
// master settings' paper, m = 96 x (1 + resolution index).
RECT16 PrintableRect(PDEV* pdev)
{
    const RENDERDEVMODE& rm = pdev->rmMaster;
    PAPERGEOMETRY paper = {};
    XModel_GetPaperGeometry(&paper, &rm, rm.dmPublic.dmPaperSize, 0);
    SHORT m = static_cast<SHORT>(XMODEL_MARGIN * (1 + rm.dmPrivate.bResolutionIndex));
    RECT16 r = {0, 0, static_cast<SHORT>(paper.width - 2 * m), static_cast<SHORT>(paper.height - 2 * m)};
    return r;
}

}  // namespace

void Gx_ResetPageState(PDEV* pdev)
{
    GXSTATE& gx = Gx(pdev);
    gx.lColorSpace = 0;
    gx.lBrushState = 0xFFFF;
    gx.lBrushColor = -1;
    gx.lPenColor = -1;
    gx.dwBrushContext = 0;
    gx.dwPenContext = 0;
    gx.sPenStyle = -1;
    gx.lPenWidth = 1;
    gx.lFillMode = 255;
    gx.lClipMode = 255;
    // A rectangle no intersection gives (left above right), marked valid.
    gx.clipRect[0] = 1;
    gx.clipRect[1] = 1;
    gx.clipRect[2] = 0;
    gx.clipRect[3] = 0;
    gx.wClipValid = 1;
    gx.lRop = -1;
    gx.lSourceTx = 255;
    gx.lPatternTx = 255;
    gx.lColorMode = 0;
    gx.lDebugCalls = 0;
    // The printer's clip is the page again: no path clip can be reused.
    gx.bClipKind = GX_CLIP_RECT;
    gx.ulClipUniq = 0;
}

void Gx_ReportError(PDEV* pdev, LPCSTR module, int line)
{
    if (!pdev) return;
    if (pdev->dwJobFlags & JF_JOB_OPEN) {
        if (pdev->dwJobFlags & JF_ERROR_REPORTED) return;
        pdev->dwJobFlags |= JF_ERROR_REPORTED;
    }
    snprintfA(pdev->job.szErrorText, sizeof pdev->job.szErrorText, "File:%s Line:%d\n",
              Util_SourceFileName(module), line);
    char docName[256] = {};
    WideCharToMultiByte(CP_ACP, 0, pdev->szDocName, -1, docName, sizeof docName, nullptr, nullptr);
    docName[sizeof docName - 1] = 0;
    Util_Trace("Doc:'%s'\nError in %s\n", docName, pdev->job.szErrorText);
}

int Gx_SetColorSpace(PDEV* pdev, LONG space)
{
    GXSTATE& gx = Gx(pdev);
    switch (space) {
    case GX_SPACE_DEFAULT: {
        short dmColor = pdev->job.rmJob.dmPublic.dmColor;
        LONG job = dmColor == DMCOLOR_COLOR ? GX_SPACE_RGB : dmColor == DMCOLOR_MONOCHROME ? GX_SPACE_GRAY : 0;
        if (job == 0) break;
        if (job == gx.lColorSpace) return 0;
        space = job;
        [[fallthrough]];
    }
    case GX_SPACE_GRAY:
    case GX_SPACE_RGB:
        WriteUbyteOp(pdev, space, PXA_ColorSpace, PXO_SetColorSpace);
        gx.lColorSpace = space;
        return 1;
    case GX_SPACE_PALETTE_A:
    case GX_SPACE_PALETTE_B:
    case GX_SPACE_PALETTE_C:
    case GX_SPACE_PALETTE_D: {
        const BYTE tail[] = {PXT_AttrUByte, PXA_PaletteData, PXO_SetColorSpace};
        Spool_Write(pdev, tail, sizeof tail);
        gx.lColorSpace = space;
        return 1;
    }
    default: break;
    }
    Gx_ReportError(pdev, "gx", 495);
    return 0;
}

void Gx_SetColorMode(PDEV* pdev, LONG mode)
{
    if (pdev->rmMaster.dmPublic.dmColor != DMCOLOR_COLOR) return;
    GXSTATE& gx = Gx(pdev);
    if (mode < GX_COLORMODE_WRITE || mode > GX_COLORMODE_MAX) {
        Gx_ReportError(pdev, "gx", 47);
        return;
    }
    if (mode == GX_COLORMODE_WRITE) Pclxl_WriteColorVendorUnique(pdev);
    gx.lColorMode = mode;
}

void Gx_SetNullBrush(PDEV* pdev)
{
    GXSTATE& gx = Gx(pdev);
    if (gx.lBrushState == GX_BRUSH_NULL) return;
    WriteUbyteOp(pdev, 0, PXA_NullBrush, PXO_SetBrushSource);
    gx.lBrushColor = -1;
    gx.lBrushState = GX_BRUSH_NULL;
}

void Gx_SetNullPen(PDEV* pdev)
{
    GXSTATE& gx = Gx(pdev);
    if (gx.sPenStyle == PS_NULL) return;
    WriteUbyteOp(pdev, 0, PXA_NullPen, PXO_SetPenSource);
    gx.lPenColor = -1;
    gx.sPenStyle = PS_NULL;
}

void Gx_SetBrushColor(PDEV* pdev, COLORREF colour) { SetColour(pdev, colour, true); }

void Gx_SetPenColor(PDEV* pdev, COLORREF colour) { SetColour(pdev, colour, false); }

int Gx_SetPenStyle(PDEV* pdev, LONG style)
{
    GXSTATE& gx = Gx(pdev);
    if (style == gx.sPenStyle) return 0;
    const LONG u = Units(pdev);
    BYTE dashes[6];
    DWORD count = 0;
    switch (style) {
    case PS_SOLID:
        gx.sPenStyle = static_cast<SHORT>(style);
        WriteUbyteOp(pdev, 0, PXA_SolidLine, PXO_SetLineDash);
        return 1;
    case PS_DASH: {
        const LONG d[] = {u / 10, u / 20};
        for (LONG v : d) dashes[count++] = static_cast<BYTE>(v);
        break;
    }
    case PS_DOT: {
        const LONG d[] = {u / 40, u / 20};
        for (LONG v : d) dashes[count++] = static_cast<BYTE>(v);
        break;
    }
    case PS_DASHDOT: {
        const LONG d[] = {u / 40, u / 20, u / 10, u / 20};
        for (LONG v : d) dashes[count++] = static_cast<BYTE>(v);
        break;
    }
    case PS_DASHDOTDOT: {
        const LONG d[] = {u / 10, u / 20, u / 40, u / 20, u / 40, u / 20};
        for (LONG v : d) dashes[count++] = static_cast<BYTE>(v);
        break;
    }
    case PS_INSIDEFRAME:
    case PS_USERSTYLE:
        // User styles are written with the path.
        gx.sPenStyle = static_cast<SHORT>(style);
        return 0;
    default:
        // PS_NULL goes through Gx_SetNullPen; the cache keeps what was sent.
        Gx_ReportError(pdev, "gx", 151);
        return 0;
    }
    gx.sPenStyle = static_cast<SHORT>(style);
    Pclxl_WriteArrayHeader(pdev, PXT_UByteArray, count);
    Spool_Write(pdev, dashes, count);
    const BYTE tail[] = {PXT_AttrUByte, PXA_LineDashStyle, PXO_SetLineDash};
    Spool_Write(pdev, tail, sizeof tail);
    return 1;
}

void Gx_SetPenWidth(PDEV* pdev, LONG width)
{
    GXSTATE& gx = Gx(pdev);
    if (!Gx_SetPenStyle(pdev, PS_SOLID) && width == gx.lPenWidth) return;
    Pclxl_WriteAttr(pdev, width, PXA_PenWidth, PXS_UINT16);
    Pclxl_WriteOp(pdev, PXO_SetPenWidth);
    gx.lPenWidth = width;
}

void Gx_SetFillMode(PDEV* pdev, LONG mode)
{
    LONG value = mode ? 1 : 0;
    if (value == Gx(pdev).lFillMode) return;
    WriteUbyteOp(pdev, value, PXA_FillMode, PXO_SetFillMode);
    Gx(pdev).lFillMode = value;
}

void Gx_SetClipMode(PDEV* pdev, LONG mode)
{
    LONG value = mode ? 1 : 0;
    if (value == Gx(pdev).lClipMode) return;
    WriteUbyteOp(pdev, value, PXA_ClipMode, PXO_SetClipMode);
    Gx(pdev).lClipMode = value;
}

void Gx_SetClipRect(PDEV* pdev, const RECTL* rect)
{
    const RECT16 printable = PrintableRect(pdev);
    const RECTL area = {printable.left, printable.top, printable.right, printable.bottom};
    Gx_SetClipRectWithin(pdev, rect, &area);
}

void Gx_SetClipRectWithin(PDEV* pdev, const RECTL* rect, const RECTL* area)
{
    GXSTATE& gx = Gx(pdev);
    RECT16 printable = {static_cast<SHORT>(area->left), static_cast<SHORT>(area->top), static_cast<SHORT>(area->right),
                        static_cast<SHORT>(area->bottom)};
    RECT16 clip = printable;
    if (rect) {
        RECT16 asked = {static_cast<SHORT>(rect->left), static_cast<SHORT>(rect->top), static_cast<SHORT>(rect->right),
                        static_cast<SHORT>(rect->bottom)};
        if (asked.left == 2734) asked.left = 2733;
        Util_IntersectRect16(&clip, &asked, &printable);
    }
    const SHORT wanted[4] = {clip.left, clip.top, clip.right, clip.bottom};
    // A path clip on the printer is never the cached rectangle.
    if (gx.wClipValid && gx.bClipKind == GX_CLIP_RECT && std::memcmp(gx.clipRect, wanted, sizeof wanted) == 0)
        return;
    if (!gx.bSuppressClip) {
        RECTL box = {clip.left, clip.top, clip.right, clip.bottom};
        Pclxl_SetClipRectangle(pdev, &box);
    }
    std::memcpy(gx.clipRect, wanted, sizeof wanted);
    gx.wClipValid = 1;
    gx.bClipKind = GX_CLIP_RECT;
    gx.ulClipUniq = 0;
}

void Gx_SetRop(PDEV* pdev, BYTE rop, LONG sourceTx, LONG patternTx, LONG colourMode)
{
    GXSTATE& gx = Gx(pdev);
    if ((pdev->dwJobFlags & JF_WATERMARK) && (colourMode == 1 || colourMode == 3)) {
        if (!pdev->job.rmJob.dmPrivate.wmData.wmSeeThrough) {
            rop = 0xF0;
        } else {
            if (g_seeThroughCount % 2 == 0) {
                rop = 0xA0;
            } else {
                rop = 0xFA;
                sourceTx = patternTx = GX_TX_TRANSPARENT;
            }
            g_seeThroughCount = (g_seeThroughCount + 1) % 4;
        }
    }
    if ((pdev->dwJobFlags & JF_OVERLAY_PART) && colourMode == 3) rop = 0xF0;

    if (rop != gx.lRop) {
        WriteUbyteOp(pdev, rop, PXA_ROP3, PXO_SetROP);
        gx.lRop = rop;
    }
    LONG source = TxModeOf(pdev, sourceTx, 616);
    if (source != gx.lSourceTx) {
        WriteUbyteOp(pdev, source == GX_TX_OPAQUE ? 0 : 1, PXA_TxMode, PXO_SetSourceTxMode);
        gx.lSourceTx = source;
    }
    LONG pattern = TxModeOf(pdev, patternTx, 627);
    if (pattern != gx.lPatternTx) {
        WriteUbyteOp(pdev, pattern == GX_TX_OPAQUE ? 0 : 1, PXA_TxMode, PXO_SetPatternTxMode);
        gx.lPatternTx = pattern;
    }
    Gx_SetColorMode(pdev, colourMode);
}

void Gx_BeginWatermark(PDEV* pdev)
{
    pdev->dwJobFlags |= JF_WATERMARK;
    g_seeThroughCount = 0;
}

void Gx_FillRectangle(PDEV* pdev, const RECTL* rect)
{
    Pclxl_SetCursor(pdev, rect->left, rect->top);
    Pclxl_NewPath(pdev);
    RECTL box = {static_cast<SHORT>(rect->left), static_cast<SHORT>(rect->top), static_cast<SHORT>(rect->right),
                 static_cast<SHORT>(rect->bottom)};
    Pclxl_WriteBoundingBox(pdev, &box);
    Pclxl_WriteOp(pdev, PXO_RectanglePath);
    Pclxl_WriteOp(pdev, PXO_PaintPath);
}

int Gx_SkipByDebugRange(PDEV* pdev)
{
    const RENDERPRIVDEVMODE& rm = pdev->job.rmJob.dmPrivate;
    if (rm.wDebugFirst == 0 || rm.wDebugLast == 0) return 0;
    LONG count = ++Gx(pdev).lDebugCalls;
    return count < rm.wDebugFirst || count > rm.wDebugLast ? 1 : 0;
}

void Gx_DrawDebugFrame(PDEV* pdev, int kind, const RECTL* rect)
{
    if (kind < 0 || kind > 31 || !(Pclxl_DebugFlags(pdev) & (1u << kind)) || !rect) return;
    COLORREF colour;
    switch (kind) {
    case 4: colour = 0xFF0000; break;  // text
    case 5: colour = 0xFF; break;      // blits
    case 6: colour = 0xFF00; break;    // paths
    default:
        Gx_ReportError(pdev, "gx", 777);
        colour = 0x808080;
        break;
    }
    Gx_SetRop(pdev, 252, GX_TX_OPAQUE, GX_TX_OPAQUE, 3);
    Gx_SetNullBrush(pdev);
    Gx_SetPenStyle(pdev, PS_SOLID);
    Gx_SetPenColor(pdev, colour);
    Gx_SetPenWidth(pdev, 2);
    Gx_FillRectangle(pdev, rect);
}

void Gx_SwapRedBlue(PDEV* pdev, BYTE* destination, const BYTE* source, DWORD length)
{
    if (length % 3 != 0) {
        Gx_ReportError(pdev, "gx", 922);
        length -= length % 3;
    }
    for (DWORD i = 0; i < length; i += 3) {
        BYTE first = source[i], middle = source[i + 1], third = source[i + 2];
        destination[i] = third;
        destination[i + 1] = middle;
        destination[i + 2] = first;
    }
}

void Gx_FlipRows(BYTE* bits, LONG width, LONG height)
{
    if (!bits || width <= 0 || height <= 1) return;
    const size_t rowBytes = static_cast<size_t>((width + 31) / 32) * 4;
    for (LONG top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        BYTE* a = bits + rowBytes * top;
        BYTE* b = bits + rowBytes * bottom;
        for (size_t i = 0; i < rowBytes; ++i) {
            BYTE t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}

// ---- Character state --------------------------------------------------------

int Gx_SetCharAngle(PDEV* pdev, LONG angle)
{
    TXSTATE& tx = Tx(pdev);
    if (angle == tx.lCharAngle) return 0;
    // The format takes the angle as sint16 (or real32), never unsigned.
    Pclxl_WriteAttr(pdev, angle, PXA_CharAngle, PXS_SINT16);
    Pclxl_WriteOp(pdev, PXO_SetCharAngle);
    tx.lCharAngle = angle;
    return 1;
}

void Gx_SetCharScale(PDEV* pdev, double xScale, int unit)
{
    TXSTATE& tx = Tx(pdev);
    if (unit) {
        if (tx.bUnitScale && xScale == tx.dCharScale) return;
        Pclxl_WriteAttrXY(pdev, 1, 1, PXA_CharScale, PXS_UINT16_XY);
        Pclxl_WriteOp(pdev, PXO_SetCharScale);
        tx.bUnitScale = 1;
        tx.dCharScale = 1.0;
        return;
    }
    // The cache holds what was sent: the absolute value.
    double x = std::fabs(xScale);
    if (x == tx.dCharScale && !tx.bUnitScale) return;
    tx.bUnitScale = 0;
    Pclxl_WriteReal32XY(pdev, static_cast<FLOAT>(x), 1.0f, PXA_CharScale);
    Pclxl_WriteOp(pdev, PXO_SetCharScale);
    tx.dCharScale = x;
}
