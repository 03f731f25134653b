// Private escapes, the drawing escape and the glyph mode.
#include "pcl6/gdi/nt/escape.h"

#include <cstring>

#include "pcl6/gdi/fontcach.h"
#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/intrface/drvesc.h"

namespace {

// The escape numbers this file answers besides the driver's own DRVESC_ codes; they are compared
// as given and not otherwise derived.
constexpr ULONG kQueryEscSupport = 8;
constexpr ULONG kSetCopyCount = 17;
constexpr ULONG kGetTechnology = 20;
constexpr LONG kMaxCopies = 999;

// The largest input or output any escape takes; a larger size is absurd.
constexpr ULONG kMaxPayload = 1 << 20;

const RENDERPRIVDEVMODE& JobPriv(const PDEV* pdev) { return pdev->job.rmJob.dmPrivate; }

// Grows in steps of 96 with the resolution index: index 0 gives 96, index 1 gives 192, index 2
// gives 288.
LONG Margin(const PDEV* pdev) { return 96 * (1 + JobPriv(pdev).bResolutionIndex); }

// A clip written around the graphics-state cache: the next drawing writes its own.
void ClipWritten(PDEV* pdev) {
    GXSTATE& gx = pdev->job.gx;
    // Stores the inverted box (1,1)-(0,0) with uniqueness 0 as the cached clip, marked valid, in
    // place of the box just written.
    gx.clipRect[0] = 1, gx.clipRect[1] = 1, gx.clipRect[2] = 0, gx.clipRect[3] = 0;
    gx.wClipValid = 1;
    gx.bClipKind = GX_CLIP_RECT;
    gx.ulClipUniq = 0;
}

void WriteClip(PDEV* pdev, LONG l, LONG t, LONG r, LONG b) {
    // Each edge is clamped to ±32767 before writing, so 40000 becomes 32767 and -50000 becomes
    // -32767.
    auto c = [](LONG v) { return v < -32767 ? -32767 : v > 32767 ? 32767 : v; };
    RECTL box = {c(l), c(t), c(r), c(b)};
    Pclxl_SetClipRectangle(pdev, &box);
    ClipWritten(pdev);
}

// Succeeds only when the output buffer is exactly 4 bytes; any other size writes nothing and
// answers 0.
ULONG Write4(ULONG cjOut, PVOID pvOut, LONG value) {
    if (!pvOut || cjOut != 4) return 0;
    std::memcpy(pvOut, &value, 4);
    return 1;
}

// The size must match exactly; a larger buffer is refused just as a smaller one is.
ULONG WriteExactly(ULONG cjOut, PVOID pvOut, const void* data, ULONG size) {
    if (!pvOut || cjOut != size) return 0;
    std::memcpy(pvOut, data, size);
    return 1;
}

// Fonts downloaded so far stay out of the part: it carries its own.
void StartPartOutput(PDEV* pdev) {
    // Order matters: downloaded fonts are purged and the spool flushed before the font cache and
    // ids are reset, so the part starts with no fonts known and ids counting from 100.
    Tx_PurgeFonts(pdev);
    Spool_Flush(pdev);
    Pclxl_ResetFontCache(pdev);
    FontCach_ResetIds(pdev, 100);
}

// The slot of the first (or last) header and footer entry that is set; 0 when none.
LONG HeaderSlot(const PDEV* pdev, bool last) {
    // With only the last flag, the loop keeps going past the first hit. For headers set at 2 and
    // 4, first gives 2 and last gives 4. With none set it answers 0, the same as a set slot 0.
    LONG found = -1;
    for (LONG i = 0; i < OVERLAY_SLOTS; ++i)
        if (JobPriv(pdev).aHeader[i].value != 0) {
            found = i;
            if (!last) break;
        }
    return found < 0 ? 0 : found;
}

bool RecordingFirstPage(const PDEV* pdev) {
    // True while overlay mode 2 is on and at most one page has been counted; overlay parts are
    // recorded then and placed on later pages.
    return JobPriv(pdev).bOverlay == 2 && pdev->job.counters.nPage <= 1;
}

// Bytes of the open page record, the buffer included.
DWORD RecordBytes(const PDEV* pdev) { return pdev->job.spool.cbRecord + pdev->job.spool.cbBuffered; }

void PlaceWatermark(PDEV* pdev, const WATERMARKPLACEMENT& wp) {
    const JOBPLACEMENT& pl = pdev->job.placement;
    const RENDERPRIVDEVMODE& p = JobPriv(pdev);
    const LONG m = Margin(pdev);
    const LONG W = pl.geometry.width, H = pl.geometry.height;
    // Column and row offsets are multiplied in 64 bits so a large product cannot overflow LONG
    // before fit clamps the sum to ±32767.
    const long long cw = static_cast<long long>(wp.column) * wp.width, rh = static_cast<long long>(wp.row) * wp.height;
    auto fit = [](long long v) { return static_cast<LONG>(v < -32767 ? -32767 : v > 32767 ? 32767 : v); };
    LONG x = fit(m + cw + wp.hOffset + wp.hFurther), y = fit(m + rh + wp.vOffset + wp.vFurther);
    // For a text watermark with frame type 2 that is not in orientation 1, x moves left by the
    // correction plus 120 and y moves up by 20.
    if (p.wmData.wmImage == 0 && p.wmData.wmFrameType == 2 && pdev->job.rmJob.dmPublic.dmOrientation != 1) {
        x = fit(static_cast<long long>(x) - wp.correction - 120);
        y -= 20;
    }
    Pclxl_WriteOp(pdev, PXO_SetPageDefaultCTM);
    Pclxl_SetPageScale(pdev, FALSE);
    const bool even = pdev->job.counters.nSheet % 2 == 0;
    const bool rotate = pl.bRotate != 0;
    const bool nup = JobCtrl_CellsPerSheet(pdev) > 1;
    const int J = pl.nJobOrientation;
    const bool frontsTurned = RdmStyle_FrontsTurned(p.bDocumentStyle);
    const bool turnedFront = !even && frontsTurned && !rotate;
    // The 180-degree case covers three sheets: an even sheet that is rotated, an odd rotated N-up
    // sheet whose fronts are not turned, and an odd unrotated sheet whose fronts are turned.
    if ((even && rotate) || (!even && rotate && nup && !frontsTurned) || turnedFront) {
        // The origin is mirrored from the far edges. For example, W 4800, column 2 of width 500
        // and hOffset 50 give mx = 4800 - 1000 - 50 = 3750.
        LONG mx = fit(W - cw - wp.hOffset - wp.hFurther), my = fit(H - rh - wp.vOffset - wp.vFurther);
        if (turnedFront) {
            const int start = pl.nStartOrientation ? pl.nStartOrientation : pdev->orientation;
            if (J == 2) my -= m;
            else if (JobCtrl_NeedsRotate180For(pdev, start)) mx -= m, my -= m;
        }
        Pclxl_SetPageOrigin(pdev, mx, my);
        Pclxl_SetPageRotation(pdev, 180);
        // The clip spans the page less the margin on both sides, because the origin now sits at
        // the far corner.
        WriteClip(pdev, -wp.hOffset, -wp.vOffset, W - 2 * m, H - 2 * m);
        return;
    }
    // Otherwise the margin is added once on x or y, and for orientation 1 on both, depending on
    // sheet parity, rotation and N-up.
    if (J == 2 && (even || (!rotate && !frontsTurned))) {
        x += m;
    } else if (!even && rotate && (frontsTurned || !nup)) {
        y += m;
        if (J == 1) x += m;
    }
    Pclxl_SetPageOrigin(pdev, x, y);
    // The clip runs from the origin to the page's far edge.
    WriteClip(pdev, -wp.hOffset, -wp.vOffset, W - x, H - y);
}

}  // namespace

int Escape_IsSupported(ULONG code) {
    switch (code) {
    case kQueryEscSupport:
    case kSetCopyCount:
    case kGetTechnology:
    case DRVESC_SETJOBHANDLE:
    case DRVESC_GETJOBHANDLE:
    case DRVESC_GETSPAREVALUE:
    case DRVESC_GETDOCSTYLE:
        return 1;
    default:
        // Every code from DRVESC_GETWATERMARK through DRVESC_GETNUP counts, so a code numbered
        // inside that range is reported as supported.
        return code >= DRVESC_GETWATERMARK && code <= DRVESC_GETNUP ? 1 : 0;
    }
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    // Sizes are checked before any byte is read or written.
    if (cjIn > kMaxPayload || cjOut > kMaxPayload) {
        // The copy-count escape answers -1 (all bits set) on failure; every other escape answers
        // 0.
        if (iEsc == kSetCopyCount) return static_cast<ULONG>(-1);
        return 0;
    }
    // Every hook validates its PDEV first; these two need no job.
    PDEV* pdev = Enable_PdevOf(pso);
    if (iEsc == kQueryEscSupport || iEsc == kGetTechnology) {
        if (!JobCtrl_CheckPdev(pdev, 0, CHECK_ESCAPE)) return 0;
    }
    if (iEsc == kQueryEscSupport) {
        if (!pvIn || cjIn < sizeof(WORD)) return 0;
        WORD asked;
        std::memcpy(&asked, pvIn, sizeof asked);
        // The copy-count query answers the largest count, 999, rather than 1.
        return asked == kSetCopyCount ? kMaxCopies : static_cast<ULONG>(Escape_IsSupported(asked));
    }
    if (iEsc == kGetTechnology) {
        if (!pvOut || cjOut < 4) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Writes the three letters and their terminating zero, four bytes in all.
        std::memcpy(pvOut, "PCL", 4);
        return 1;
    }
    // An unsupported code is refused before the PDEV is checked. The spare-value and
    // document-style escapes need no open job; every other escape needs one.
    if (!Escape_IsSupported(iEsc)) return 0;
    const bool noJob = iEsc == DRVESC_GETSPAREVALUE || iEsc == DRVESC_GETDOCSTYLE;
    if (!JobCtrl_CheckPdev(pdev, noJob ? 0 : 1, CHECK_ESCAPE)) return 0;

    switch (iEsc) {
    case kSetCopyCount: {
        if (!pvIn || cjIn < sizeof(LONG) || (pvOut && cjOut < sizeof(LONG))) return static_cast<ULONG>(-1);
        Gx_ReportError(pdev, "escape", __LINE__);
        LONG copies;
        std::memcpy(&copies, pvIn, sizeof copies);
        // Clamped to 1..999: 1500 becomes 999, and 0 or -3 becomes 1. The result therefore always
        // fits the SHORT field.
        copies = copies >= kMaxCopies ? kMaxCopies : copies <= 0 ? 1 : copies;
        pdev->rmMaster.dmPublic.dmCopies = static_cast<SHORT>(copies);
        if (pvOut) std::memcpy(pvOut, &copies, sizeof copies);
        return 1;
    }
    case DRVESC_SETJOBHANDLE:
        // Kept and answered, never used to write the job.
        if (pvIn && cjIn >= sizeof(HANDLE)) std::memcpy(&pdev->hJobSlot, pvIn, sizeof(HANDLE));
        // Answers 0 even when the handle was stored.
        return 0;
    case DRVESC_GETJOBHANDLE:
        // The answer goes into the caller's input buffer.
        if (pvIn && cjIn >= sizeof(HANDLE)) std::memcpy(pvIn, &pdev->hJobSlot, sizeof(HANDLE));
        return 0;
    case DRVESC_GETWATERMARK: {
        if (!pvOut || cjOut != DRVESC_WATERMARK_SIZE) return 0;
        const WMARKDATA& wm = JobPriv(pdev).wmData;
        const JOBCOUNTERS& c = pdev->job.counters;
        // Tiled watermarks count sheets and others count pages, so under N-up a tiled mark still
        // shows on every cell of the first sheet.
        const bool firstPage = wm.wmTile ? c.nSheet <= 1 : c.nPage <= 1;
        if (pdev->rmMaster.dmPrivate.bFirstPageWatermark && !firstPage) {
            const SHORT none = 0;
            // After the first page, only a zero SHORT is written at the start of the buffer, and
            // the remaining bytes are left as they were. The answer is 1 in both cases.
            std::memcpy(pvOut, &none, sizeof none);
        } else {
            std::memcpy(pvOut, &wm, DRVESC_WATERMARK_SIZE);
        }
        return 1;
    }
    case DRVESC_BEGINWATERMARK:
        Gx_BeginWatermark(pdev);
        return 1;
    case DRVESC_ENDWATERMARK:
        pdev->dwJobFlags &= ~JF_WATERMARK;
        return 1;
    case DRVESC_PLACEWATERMARK: {
        if (!JobPriv(pdev).wmData.wmTile) {
            // In the logical page's own space, which an N-up cell or a
            // booklet half turns against the sheet.
            const PAPERGEOMETRY& g = pdev->geometry;
            // The clip is the printable area. For example, width 4960 with left and right margins
            // of 100 gives 4760.
            WriteClip(pdev, 0, 0, g.width - g.left - g.right, g.height - g.top - g.bottom);
            return 1;
        }
        // Malformed input is ignored but still answers 1.
        if (!pvIn || cjIn != sizeof(WATERMARKPLACEMENT)) return 1;
        WATERMARKPLACEMENT wp;
        std::memcpy(&wp, pvIn, sizeof wp);
        PlaceWatermark(pdev, wp);
        return 1;
    }
    case DRVESC_GETHEADERFOOTER:
        return WriteExactly(cjOut, pvOut, reinterpret_cast<const BYTE*>(&JobPriv(pdev)) + RDM_HEADERGROUP_OFFSET,
                            DRVESC_HEADERFOOTER_SIZE);
    case DRVESC_GETUSERINFO:
        return WriteExactly(cjOut, pvOut, reinterpret_cast<const BYTE*>(&JobPriv(pdev)) + RDM_USERGROUP_OFFSET,
                            DRVESC_USERINFO_SIZE);
    case DRVESC_GETDOCNAME: {
        if (!pvOut || cjOut != DRVESC_DOCNAME_SIZE) return 0;
        // The name cut to fit and terminated within the 256 bytes.
        WCHAR name[DRVESC_DOCNAME_SIZE] = {};
        const size_t capacity = sizeof pdev->szDocName / sizeof pdev->szDocName[0];
        size_t n = 0;
        // At most 255 characters are copied, and never past the source array, so name always keeps
        // a terminating zero.
        for (; n < capacity && n + 1 < DRVESC_DOCNAME_SIZE && pdev->szDocName[n]; ++n) name[n] = pdev->szDocName[n];
        char narrow[DRVESC_DOCNAME_SIZE * 4] = {};
        Devmod2_WideToAnsi(narrow, name, static_cast<int>(sizeof narrow - 1));
        // Cutting at byte 255 keeps a multibyte conversion within the 256 output bytes; the rest
        // of the output is zero-filled.
        narrow[DRVESC_DOCNAME_SIZE - 1] = 0;
        std::memset(pvOut, 0, DRVESC_DOCNAME_SIZE);
        std::memcpy(pvOut, narrow, std::strlen(narrow));
        return 1;
    }
    case DRVESC_GETPAGESIZE:
        return WriteExactly(cjOut, pvOut, &pdev->job.placement.geometry, DRVESC_PAGESIZE_SIZE);
    case DRVESC_GETSHEETCOUNT: {
        const JOBCOUNTERS& c = pdev->job.counters;
        const int nup = JobPriv(pdev).bNupNum > 0 ? JobPriv(pdev).bNupNum : 1;
        // Booklets answer the page count itself. Otherwise the count rounds up per N-up: 5 pages
        // at 2-up give (5-1)/2+1 = 3, and 4 pages give 2. A zero N-up counts as 1.
        return Write4(cjOut, pvOut, JobPriv(pdev).bBookletPrint ? c.nPage : (c.nPage - 1) / nup + 1);
    }
    case DRVESC_GETORIENTATION: {
        const SHORT o = pdev->job.placement.nJobOrientation;
        // The job's orientation wins; the PDEV's orientation is used only while the job's is 0.
        return Write4(cjOut, pvOut, o ? o : pdev->orientation);
    }
    case DRVESC_GETNUP:
        return Write4(cjOut, pvOut, JobPriv(pdev).bNupNum);
    case DRVESC_GETSPAREVALUE:
        return Write4(cjOut, pvOut, 0);
    case DRVESC_GETDOCSTYLE:
        return Write4(cjOut, pvOut, pdev->rmMaster.dmPrivate.bDocumentStyle);
    case DRVESC_BEGINOVERLAYPART: {
        pdev->dwJobFlags |= JF_OVERLAY_PART;
        OVERLAYSTATE& ov = pdev->job.overlay;
        if (JobPriv(pdev).bBookletPrint) {
            StartPartOutput(pdev);
            // A booklet keeps a single part, measured from this offset after output has been
            // restarted.
            pdev->job.spool.dwOverlayPartStart = RecordBytes(pdev);
        } else if (RecordingFirstPage(pdev)) {
            StartPartOutput(pdev);
            std::memset(ov.adwPartLength, 0, sizeof ov.adwPartLength);
            ov.dwPartTotal = 0;
            // On the recording page, all six lengths are cleared and the part opens at the first
            // header slot that is set.
            ov.lOpenSlot = HeaderSlot(pdev, false);
            ov.adwPartStart[ov.lOpenSlot] = RecordBytes(pdev);
        }
        return 1;
    }
    case DRVESC_ENDOVERLAYPART: {
        pdev->dwJobFlags &= ~JF_OVERLAY_PART;
        OVERLAYSTATE& ov = pdev->job.overlay;
        if (JobPriv(pdev).bBookletPrint) {
            Spool_Flush(pdev);
            SPOOLSTATE& s = pdev->job.spool;
            const DWORD now = RecordBytes(pdev);
            // The length is the growth of the record since the start; if the record did not grow,
            // it is 0.
            s.dwOverlayPartLength = now > s.dwOverlayPartStart ? now - s.dwOverlayPartStart : 0;
        } else if (RecordingFirstPage(pdev)) {
            Spool_Flush(pdev);
            // The part closes at the last header slot that is set, which can differ from the slot
            // it opened at. That slot's start may have been set by the place-overlay escape.
            const LONG slot = HeaderSlot(pdev, true);
            const DWORD now = RecordBytes(pdev);
            ov.adwPartLength[slot] = now > ov.adwPartStart[slot] ? now - ov.adwPartStart[slot] : 0;
            DWORD total = 0;
            // The total sums all six lengths, so any slot left unclosed adds its cleared 0.
            for (DWORD length : ov.adwPartLength) total += length;
            ov.dwPartTotal = total;
        }
        return 1;
    }
    case DRVESC_PLACEOVERLAYPART: {
        if (!pvIn || cjIn != sizeof(OVERLAYPLACEMENT)) return 1;
        OVERLAYPLACEMENT part;
        std::memcpy(&part, pvIn, sizeof part);
        // A slot outside the six parts is ignored.
        if (part.slot < 0 || part.slot >= OVERLAY_SLOTS) return 1;
        OVERLAYSTATE& ov = pdev->job.overlay;
        if (RecordingFirstPage(pdev)) {
            // Placing slot k closes slot k-1 at the current record size and opens k there, so
            // parts placed in order get back-to-back lengths.
            if (part.slot > 0) {
                const LONG previous = part.slot - 1;
                const DWORD now = RecordBytes(pdev);
                ov.adwPartLength[previous] = now > ov.adwPartStart[previous] ? now - ov.adwPartStart[previous] : 0;
            }
            ov.adwPartStart[part.slot] = RecordBytes(pdev);
            ov.alPlacement[part.slot][0] = part.slot;
            ov.alPlacement[part.slot][1] = part.height;
            ov.alPlacement[part.slot][2] = part.width;
            const PAPERGEOMETRY& g = pdev->job.placement.geometry;
            WriteClip(pdev, 0, 0, g.width - g.left - g.right, g.height - g.top - g.bottom);
            return 1;
        }
        LONG x = 0, y = 0;
        RECTL clip{};
        // On later pages, the placement helper gives the origin, the angle and the clip. Only 180
        // degrees writes a rotation, and N-up turns off the page scale.
        const int angle = JobCtrl_PlaceOverlayPartOnPage(pdev, &part, &x, &y, &clip);
        Pclxl_WriteOp(pdev, PXO_SetPageDefaultCTM);
        Pclxl_SetPageOrigin(pdev, x, y);
        if (angle == 180) Pclxl_SetPageRotation(pdev, 180);
        if (JobCtrl_CellsPerSheet(pdev) > 1) Pclxl_SetPageScale(pdev, FALSE);
        WriteClip(pdev, clip.left, clip.top, clip.right, clip.bottom);
        return 1;
    }
    default:
        return 0;
    }
}

ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ*, RECTL*, ULONG cjIn, PVOID pvIn) {
    if (!JobCtrl_CheckPdev(Enable_PdevOf(pso), 0, CHECK_DRAWESCAPE)) return 0;
    if (iEsc != kQueryEscSupport || !pvIn || cjIn < sizeof(WORD) || cjIn > kMaxPayload) return 0;
    WORD asked;
    std::memcpy(&asked, pvIn, sizeof asked);
    // The drawing escape answers only whether the query escape itself is supported, with 1; any
    // other asked code gets 0.
    return asked == kQueryEscSupport ? 1 : 0;
}

ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*) {
    // Needs a valid PDEV of this driver but no open job; the answer is 1 or 0 from that check
    // alone.
    return JobCtrl_CheckPdev(reinterpret_cast<PDEV*>(dhpdev), 0, CHECK_TEXT) ? 1 : 0;
}
