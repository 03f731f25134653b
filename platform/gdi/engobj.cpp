/*
 * Implements the engine objects a driver receives while drawing (paths, clip objects, brushes,
 * transforms and colour translations) and the DDI calls that read or build them. Paths, clips and
 * brushes each live in a registry under one recursive mutex, and every DDI entry looks the pointer
 * up first, treating an unknown one as null. A path stores figures of line and Bézier segments and
 * hands them out through PATHOBJ_bEnum in records capped by an optional point limit; a clip stores
 * rectangles that are enumerated in batches sized by the caller. A pattern brush is realised
 * lazily: BRUSHOBJ_pvGetRbrush builds a pattern SURFOBJ and a translation, calls DrvRealizeBrush,
 * and keeps the buffer the driver got from BRUSHOBJ_pvAllocRbrush during that call.
 */
#include "engobj.h"
#include "fontobj.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>

#include "../kernel/kernel.h"

namespace winsim {
namespace {

std::recursive_mutex g_mutex;

// The live objects of one kind: every object a driver hands back is looked
// up here before it is used.
template <typename T>
class Registry {
public:
    // Returns the object so creation and registration fit in one expression.
    T* Add(T* object) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        live_.insert(object);
        return object;
    }
    template <typename Base>
    T* Find(Base* object) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // The cast only adjusts the address; the result is used only if that address is
        // registered, so an unregistered or already deleted pointer yields null.
        auto* t = static_cast<T*>(object);
        return object && live_.count(t) ? t : nullptr;
    }
    template <typename Base>
    void Delete(Base* object) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Deleting an unknown pointer does nothing, so a second delete of the same object is
        // ignored.
        if (T* t = Find(object)) {
            live_.erase(t);
            delete t;
        }
    }
    size_t Size() {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        return live_.size();
    }

private:
    std::set<T*> live_;
};

// ---- Paths ---------------------------------------------------------------

struct Segment {
    // A Bézier segment holds three points per curve (two control points and an end point); a line
    // segment holds one end point per line.
    bool bezier = false;
    std::vector<POINTFIX> points;
};

struct Figure {
    // The MoveTo point, or the origin for a figure begun by a segment.
    POINTFIX start{};
    std::vector<Segment> segments;
    bool closed = false;
};

// recordLimit caps the points in one PATHOBJ_bEnum record, with 0 meaning no cap. record owns the
// points last handed out.
struct EngPath : PATHOBJ {
    std::vector<Figure> figures;
    ULONG recordLimit = 0;
    bool open = false;  // the last figure takes more segments
    // Enumeration position.
    size_t figure = 0, segment = 0, point = 0;
    std::vector<POINTFIX> record;
};

Registry<EngPath> g_paths;
EngPath* AsPath(PATHOBJ* ppo) { return g_paths.Find(ppo); }

// Each line point counts as one curve and each Bézier triple as one; 4 line points plus 6 Bézier
// points give 6. fl is rebuilt from zero, so it holds PO_BEZIERS only while a Bézier segment
// remains.
void Recount(EngPath* p) {
    ULONG curves = 0;
    for (const Figure& f : p->figures)
        for (const Segment& s : f.segments)
            curves += static_cast<ULONG>(s.bezier ? s.points.size() / 3 : s.points.size());
    p->cCurves = curves;
    p->fl = 0;
    for (const Figure& f : p->figures)
        for (const Segment& s : f.segments)
            if (s.bezier) p->fl |= PO_BEZIERS;
}

// Rejects an unknown path, null points with a nonzero count, and a Bézier count that is not a
// multiple of 3. A zero count still opens a figure but adds nothing.
BOOL AddSegment(PATHOBJ* ppo, const POINTFIX* pts, ULONG count, bool bezier) {
    EngPath* p = AsPath(ppo);
    if (!p || (count && !pts) || (bezier && count % 3)) return FALSE;
    if (!p->open) {
        // A segment without a current figure starts at the origin.
        p->figures.push_back(Figure{});
        p->open = true;
    }
    if (count == 0) return TRUE;
    Figure& f = p->figures.back();
    // Runs of the same kind merge: two PolyLineTo calls in a row extend one segment.
    if (f.segments.empty() || f.segments.back().bezier != bezier) f.segments.push_back(Segment{bezier, {}});
    f.segments.back().points.insert(f.segments.back().points.end(), pts, pts + count);
    Recount(p);
    return TRUE;
}

// ---- Clip objects --------------------------------------------------------

struct EngClip : CLIPOBJ {
    // next is the enumeration cursor into rects.
    std::vector<RECTL> rects;
    size_t next = 0;
    bool enumAll = true;
};

Registry<EngClip> g_clips;
EngClip* AsClip(CLIPOBJ* pco) { return g_clips.Find(pco); }

// Source of clip uniqueness values; Clip_NewUniq skips 0.
ULONG g_nextUniq = 0;

// ---- Brushes -------------------------------------------------------------

struct EngBrush : BRUSHOBJ {
    // Null for a solid brush.
    std::shared_ptr<const BrushPattern> pattern;
    PFN_DrvRealizeBrush realize = nullptr;
    // The device surface handed to DrvRealizeBrush.
    SURFOBJ* target = nullptr;
    std::shared_ptr<RealizedBrush> realized;
    std::shared_ptr<RealizedBrush> pending;  // allocated during DrvRealizeBrush
    int realizeCount = 0;
};

Registry<EngBrush> g_brushes;
EngBrush* AsBrush(BRUSHOBJ* pbo) { return g_brushes.Find(pbo); }

// The engine's transform record: the same layout as the font transforms of
// the text component, whose XFORMOBJ_bApplyXform serves both (x' = x m0 +
// y m2, y' = x m1 + y m3; no translation).
struct EngXform {
    // xo comes first so that the XFORMOBJ* handed out maps back to the record by reinterpret_cast;
    // m holds the 2x2 matrix.
    XFORMOBJ xo{};
    double m[4] = {1, 0, 0, 1};
};

struct EngXlate : XLATEOBJ {
    // Backs pulXlate, so it lives as long as the object.
    std::vector<ULONG> table;
};

}  // namespace

// Storage in max_align_t units, so the driver's buffer is aligned for any type. failed marks a
// realisation the driver rejected or never allocated, keeping pvRbrush null.
struct RealizedBrush {
    std::vector<std::max_align_t> storage;
    bool failed = false;
};

// Takes effect from the next PATHOBJ_bEnum; ignored for an unknown path.
void Path_SetRecordLimit(PATHOBJ* ppo, ULONG maxPoints) {
    if (EngPath* p = AsPath(ppo)) p->recordLimit = maxPoints;
}

size_t Engine_LivePaths() { return g_paths.Size(); }

// An empty list with trivial gives DC_TRIVIAL and very large bounds; without trivial it gives
// DC_RECT with empty bounds. Otherwise the bounds are the union: {0,0,10,10} and {20,5,30,15} give
// {0,0,30,15}, and two or more rectangles make the clip DC_COMPLEX.
CLIPOBJ* Clip_Create(const std::vector<RECTL>& rects, ULONG iUniq, bool trivial) {
    auto* c = new EngClip();
    c->iUniq = iUniq;
    c->rects = rects;
    c->iFComplexity = FC_RECT;
    c->iMode = 0;
    if (rects.empty()) {
        c->iDComplexity = trivial ? DC_TRIVIAL : DC_RECT;
        c->rclBounds = trivial ? RECTL{0, 0, 0x7FFFFFF, 0x7FFFFFF} : RECTL{0, 0, 0, 0};
    } else {
        RECTL b = rects[0];
        for (const RECTL& r : rects) {
            b.left = std::min(b.left, r.left);
            b.top = std::min(b.top, r.top);
            b.right = std::max(b.right, r.right);
            b.bottom = std::max(b.bottom, r.bottom);
        }
        c->rclBounds = b;
        c->iDComplexity = rects.size() == 1 ? DC_RECT : DC_COMPLEX;
        c->iFComplexity = rects.size() == 1 ? FC_RECT : FC_COMPLEX;
    }
    return g_clips.Add(c);
}

void Clip_Delete(CLIPOBJ* pco) { g_clips.Delete(pco); }

ULONG Clip_NewUniq() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Wraps past 0, so 0xFFFFFFFF is followed by 1.
    if (++g_nextUniq == 0) ++g_nextUniq;
    return g_nextUniq;
}

BRUSHOBJ* Brush_CreateSolid(COLORREF colour) {
    auto* b = new EngBrush();
    // Clearing the top byte keeps a solid colour from reading as 0xFFFFFFFF, the marker of a brush
    // that has to be realised.
    b->iSolidColor = colour & 0xFFFFFF;
    return g_brushes.Add(b);
}

BRUSHOBJ* Brush_CreatePattern(std::shared_ptr<const BrushPattern> pattern, PFN_DrvRealizeBrush realize,
                              SURFOBJ* target) {
    auto* b = new EngBrush();
    b->iSolidColor = 0xFFFFFFFF;
    b->pattern = std::move(pattern);
    b->realize = realize;
    b->target = target;
    return g_brushes.Add(b);
}

void Brush_Delete(BRUSHOBJ* pbo) { g_brushes.Delete(pbo); }

int Brush_RealizeCount(BRUSHOBJ* pbo) {
    EngBrush* b = AsBrush(pbo);
    return b ? b->realizeCount : 0;
}

// A shared reference; the brush keeps its own as well.
std::shared_ptr<RealizedBrush> Brush_TakeRealization(BRUSHOBJ* pbo) {
    EngBrush* b = AsBrush(pbo);
    return b ? b->realized : nullptr;
}

void Brush_GiveRealization(BRUSHOBJ* pbo, std::shared_ptr<RealizedBrush> r) {
    if (EngBrush* b = AsBrush(pbo)) {
        b->realized = std::move(r);
        // pvRbrush points into storage only for a realisation that did not fail. A null or failed
        // one clears it, and since realized is then set, BRUSHOBJ_pvGetRbrush will not realise
        // again.
        b->pvRbrush = b->realized && !b->realized->failed ? b->realized->storage.data() : nullptr;
    }
}

// Only the 2x2 part is kept; the translation of XFORML is dropped.
XFORMOBJ* Xform_Create(const XFORML& m) {
    auto* x = new EngXform();
    x->m[0] = m.eM11, x->m[1] = m.eM12, x->m[2] = m.eM21, x->m[3] = m.eM22;
    return &x->xo;
}

void Xform_Delete(XFORMOBJ* pxo) { delete reinterpret_cast<EngXform*>(pxo); }

// Table maps an indexed source through pulXlate; Identity is XO_TRIVIAL; SwapRedBlue marks a BGR
// source with no table, so cEntries is 0.
XLATEOBJ* Xlate_Create(XlateRule rule, const std::vector<ULONG>& table) {
    // The object carries all its translation needs: the flags, the source
    // palette's kind and the table.
    auto* x = new EngXlate();
    x->iDstType = PAL_RGB;
    switch (rule) {
        case XlateRule::Table:
            x->table = table;
            x->flXlate = XO_TABLE;
            x->iSrcType = PAL_INDEXED;
            break;
        case XlateRule::Identity:
            x->flXlate = XO_TRIVIAL;
            x->iSrcType = PAL_RGB;
            break;
        case XlateRule::SwapRedBlue:
            x->flXlate = 0;
            x->iSrcType = PAL_BGR;
            break;
    }
    x->cEntries = static_cast<ULONG>(x->table.size());
    x->pulXlate = x->table.empty() ? nullptr : x->table.data();
    return x;
}

void Xlate_Delete(XLATEOBJ* pxlo) { delete static_cast<EngXlate*>(pxlo); }

}  // namespace winsim

using namespace winsim;

extern "C" {

// Starts with no figures and none open, so the first segment without a MoveTo starts a figure at
// the origin.
PATHOBJ* EngCreatePath(void) {
    auto* p = new EngPath();
    p->fl = 0;
    p->cCurves = 0;
    return g_paths.Add(p);
}

void EngDeletePath(PATHOBJ* ppo) { g_paths.Delete(ppo); }

BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
    EngPath* p = AsPath(ppo);
    if (!p) return FALSE;
    // A figure that got no segment is replaced, as the engine drops it.
    if (p->open && p->figures.back().segments.empty()) p->figures.pop_back();
    // The new figure is open; a previous figure that has segments stays, unclosed.
    p->figures.push_back(Figure{ptfx, {}, false});
    p->open = true;
    Recount(p);
    return TRUE;
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) { return AddSegment(ppo, pptfx, cptfx, false); }

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) { return AddSegment(ppo, pptfx, cptfx, true); }

BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
    EngPath* p = AsPath(ppo);
    // Fails with no open figure. After closing, a segment without a MoveTo starts a new figure at
    // the origin.
    if (!p || !p->open) return FALSE;
    p->figures.back().closed = true;
    p->open = false;
    return TRUE;
}

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    if (EngPath* p = AsPath(ppo)) {
        p->figure = p->segment = p->point = 0;
    }
}

// Each call returns part of one figure, drawn from at most one segment. A figure's first record
// starts with its start point and carries PD_BEGINSUBPATH and PD_RESETSTYLE, and the record that
// ends its last segment adds PD_ENDSUBPATH, plus PD_CLOSEFIGURE if it is closed. The result is
// TRUE while figures remain, so the last record arrives with FALSE and must still be used.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    EngPath* p = AsPath(ppo);
    // A null PATHDATA returns FALSE without moving the cursor.
    if (!ppd) return FALSE;
    *ppd = PATHDATA{0, 0, nullptr};
    if (!p || p->figure >= p->figures.size()) return FALSE;
    const Figure& f = p->figures[p->figure];
    p->record.clear();
    FLONG flags = 0;
    bool first = p->segment == 0 && p->point == 0;
    if (first) {
        flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
        p->record.push_back(f.start);
    }
    if (p->segment < f.segments.size()) {
        const Segment& s = f.segments[p->segment];
        size_t left = s.points.size() - p->point;
        // With limit 4 and a first record over 10 line points, room drops to 3 for the start, so 3
        // points plus the start are returned. Bézier runs round down to whole curves but take at
        // least one: limit 5 later on takes 3.
        size_t room = p->recordLimit ? p->recordLimit : left + 1;
        if (first && room > 1) --room;  // the start point takes a place
        size_t take = std::min(left, room);
        if (s.bezier) take = std::max<size_t>(3, take - take % 3);
        take = std::min(take, left);
        p->record.insert(p->record.end(), s.points.begin() + static_cast<ptrdiff_t>(p->point),
                         s.points.begin() + static_cast<ptrdiff_t>(p->point + take));
        if (s.bezier) flags |= PD_BEZIERS;
        p->point += take;
        if (p->point >= s.points.size()) {
            ++p->segment;
            p->point = 0;
        }
    }
    // A figure with no segments yields one record holding just its start point, ending the
    // subpath.
    if (p->segment >= f.segments.size()) {
        flags |= PD_ENDSUBPATH;
        if (f.closed) flags |= PD_CLOSEFIGURE;
        ++p->figure;
        p->segment = p->point = 0;
    }
    ppd->flags = flags;
    ppd->count = static_cast<ULONG>(p->record.size());
    // Points into record, which holds until the next PATHOBJ_bEnum on this path.
    ppd->pptfx = p->record.data();
    return p->figure < p->figures.size() ? TRUE : FALSE;
}

// Control points are included, so the box may be larger than the curves themselves; an empty or
// unknown path gives all zeros.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
    EngPath* p = AsPath(ppo);
    if (!prectfx) return;
    *prectfx = RECTFX{0, 0, 0, 0};
    if (!p) return;
    bool any = false;
    auto add = [&](const POINTFIX& pt) {
        if (!any) {
            *prectfx = RECTFX{pt.x, pt.y, pt.x, pt.y};
            any = true;
            return;
        }
        prectfx->xLeft = std::min(prectfx->xLeft, pt.x);
        prectfx->yTop = std::min(prectfx->yTop, pt.y);
        prectfx->xRight = std::max(prectfx->xRight, pt.x);
        prectfx->yBottom = std::max(prectfx->yBottom, pt.y);
    };
    for (const Figure& f : p->figures) {
        add(f.start);
        for (const Segment& s : f.segments)
            for (const POINTFIX& pt : s.points) add(pt);
    }
}

// Only CT_RECTANGLES is served; anything else returns 0xFFFFFFFF. Returns the total rectangle
// count and rewinds the cursor.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG, ULONG) {
    EngClip* c = AsClip(pco);
    if (!c || iType != CT_RECTANGLES) return 0xFFFFFFFF;
    c->next = 0;
    c->enumAll = bAll != FALSE;
    return static_cast<ULONG>(c->rects.size());
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
    EngClip* c = AsClip(pco);
    if (!c || !pul || cj < sizeof(ULONG)) return FALSE;
    auto* er = reinterpret_cast<ENUMRECTS*>(pul);
    // cj is the buffer size in bytes: with the count taking 4 bytes and 16 per RECTL, cj = 52
    // holds 3 rectangles.
    size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    size_t n = std::min(room, c->rects.size() - c->next);
    er->c = static_cast<ULONG>(n);
    for (size_t i = 0; i < n; ++i) er->arcl[i] = c->rects[c->next + i];
    c->next += n;
    // TRUE while rectangles remain after this batch.
    return c->next < c->rects.size() ? TRUE : FALSE;
}

// Only for DC_COMPLEX clips. Each rectangle becomes a closed figure through its corners: left-top,
// right-top, right-bottom, left-bottom. The caller frees the path with EngDeletePath.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
    EngClip* c = AsClip(pco);
    if (!c || c->iDComplexity != DC_COMPLEX) return nullptr;
    PATHOBJ* ppo = EngCreatePath();
    for (const RECTL& r : c->rects) {
        POINTFIX corners[3] = {FixPoint(r.right, r.top), FixPoint(r.right, r.bottom), FixPoint(r.left, r.bottom)};
        PATHOBJ_bMoveTo(ppo, FixPoint(r.left, r.top));
        PATHOBJ_bPolyLineTo(ppo, corners, 3);
        PATHOBJ_bCloseFigure(ppo);
    }
    return ppo;
}

// Rounds cj up to whole units and zeroes them; with 16-byte units, cj = 20 gives 32 bytes. The
// buffer only becomes the brush's realisation when BRUSHOBJ_pvGetRbrush finishes the
// DrvRealizeBrush call, and a second call in between replaces it.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    EngBrush* b = AsBrush(pbo);
    if (!b || cj == 0) return nullptr;
    auto r = std::make_shared<RealizedBrush>();
    r->storage.resize((cj + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    std::memset(r->storage.data(), 0, r->storage.size() * sizeof(std::max_align_t));
    b->pending = r;
    return r->storage.data();
}

// Returns a kept realisation. After a failed attempt it returns null without calling the driver
// again.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    EngBrush* b = AsBrush(pbo);
    if (!b) return nullptr;
    if (b->pvRbrush) return b->pvRbrush;
    if (b->realized || !b->pattern || !b->realize) return nullptr;  // realised before, or nothing to realise
    const BrushPattern& pat = *b->pattern;
    // The pattern surface and the translation of its colours to the device.
    SURFOBJ so{};
    std::vector<BYTE> hatchBits;
    std::vector<ULONG> table;
    if (pat.iHatch < HS_DDI_MAX) {
        // A hatch: an 8 x 8 monochrome surface; colour 0 the background, 1 the hatch.
        hatchBits.assign(8 * 4, 0);
        so.sizlBitmap = SIZEL{8, 8};
        so.iBitmapFormat = BMF_1BPP;
        // Each 8-pixel row needs one byte but scans are 4 bytes wide, so the 8 rows fill 32 bytes.
        so.lDelta = 4;
        so.pvBits = so.pvScan0 = hatchBits.data();
        so.cjBits = static_cast<ULONG>(hatchBits.size());
        table = {pat.background & 0xFFFFFF, pat.foreground & 0xFFFFFF};
    } else {
        so.sizlBitmap = pat.size;
        so.iBitmapFormat = pat.format;
        so.lDelta = pat.lDelta;
        so.pvBits = const_cast<BYTE*>(pat.bits.data());
        // A bottom-up pattern (negative stride) starts at its last stored row; cy = 8 and lDelta =
        // -4 put pvScan0 at byte 28.
        so.pvScan0 = pat.lDelta < 0 && !pat.bits.empty()
                         ? const_cast<BYTE*>(pat.bits.data()) + (pat.size.cy - 1) * static_cast<LONG>(-pat.lDelta)
                         : so.pvBits;
        so.cjBits = static_cast<ULONG>(pat.bits.size());
        if (pat.lDelta > 0) so.fjBitmap = BMF_TOPDOWN;
        table = pat.colours;
    }
    so.iType = STYPE_BITMAP;
    XLATEOBJ* xlo = nullptr;
    // A colour table wins; otherwise 24- and 32-bit pixels are swapped as BGR, and other formats
    // pass through unchanged.
    if (!table.empty()) xlo = Xlate_Create(XlateRule::Table, table);
    else if (pat.format == BMF_24BPP || pat.format == BMF_32BPP) xlo = Xlate_Create(XlateRule::SwapRedBlue);
    else xlo = Xlate_Create(XlateRule::Identity);
    ++b->realizeCount;
    // Cleared first, so only a buffer allocated during this call is kept.
    b->pending.reset();
    BOOL ok = b->realize(pbo, b->target, &so, nullptr, xlo, pat.iHatch);
    Xlate_Delete(xlo);
    // Without an allocation an empty realisation is stored, marked failed, so later calls do not
    // retry.
    auto r = b->pending ? b->pending : std::make_shared<RealizedBrush>();
    b->pending.reset();
    r->failed = !ok || r->storage.empty();
    Brush_GiveRealization(pbo, r);
    return b->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
    EngBrush* b = AsBrush(pbo);
    // 0xFFFFFFFF for a pattern brush or an unknown one.
    if (!b || b->iSolidColor == 0xFFFFFFFF) return 0xFFFFFFFF;
    return b->iSolidColor & 0xFFFFFF;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
    if (!pxo) return GX_IDENTITY;
    const double* m = reinterpret_cast<EngXform*>(pxo)->m;
    if (pxform)
        *pxform = XFORML{static_cast<FLOATL>(m[0]), static_cast<FLOATL>(m[1]), static_cast<FLOATL>(m[2]),
                         static_cast<FLOATL>(m[3]), 0, 0};
    // Any off-diagonal term gives GX_GENERAL; otherwise a diagonal other than 1 gives GX_SCALE, so
    // {2,0,0,2} is GX_SCALE.
    if (m[1] != 0 || m[2] != 0) return GX_GENERAL;
    return (m[0] != 1 || m[3] != 1) ? GX_SCALE : GX_IDENTITY;
}


}  // extern "C"
