// Pens, brushes, regions and the line-art calls of a printer DC, played on
// the driver's path hooks.
#include "draw.h"
#include "raster.h"

#include "bitmaps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "../kernel/kernel.h"
#include "dc.h"
#include "engine.h"
#include "engobj.h"

namespace winsim {
namespace {

// ---- Objects -------------------------------------------------------------

struct PenObj : GdiObject {
    PenObj() : GdiObject(GdiKind::Pen) {}
    DWORD style = PS_SOLID;  // PS_* with type, end cap and join
    DWORD width = 0;
    COLORREF colour = 0;
    std::vector<LONG> userStyle;
    bool Geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
    DWORD Kind() const { return style & PS_STYLE_MASK; }
};

// The engine's realisations of a pattern brush, one per device and
// background colour (a hatch's gaps take the DC's background colour).
struct BrushObj : GdiObject {
    BrushObj() : GdiObject(GdiKind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF colour = 0;
    std::shared_ptr<BrushPattern> pattern;  // hatch or bitmap
    bool monochrome = false;  // a one-bit pattern in the DC's text (0) and background (1) colours
    std::map<std::pair<DHPDEV, COLORREF>, std::shared_ptr<RealizedBrush>> realized;
};

struct RegionObj : GdiObject {
    RegionObj() : GdiObject(GdiKind::Region) {}
    std::vector<RECTL> rects;  // disjoint, right and bottom exclusive
    ULONG uniq = 0;            // identity of a DC's clip region
};

// ---- Rectangle sets --------------------------------------------------------

bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// Combines two sets of disjoint rectangles over the grid of their edges.
std::vector<RECTL> Combine(const std::vector<RECTL>& a, const std::vector<RECTL>& b, int mode) {
    std::vector<LONG> xs, ys;
    for (const auto* set : {&a, &b})
        for (const RECTL& r : *set) {
            if (Empty(r)) continue;
            xs.push_back(r.left), xs.push_back(r.right);
            ys.push_back(r.top), ys.push_back(r.bottom);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto inside = [](const std::vector<RECTL>& set, LONG x, LONG y) {
        for (const RECTL& r : set)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    };
    std::vector<RECTL> out;
    std::vector<RECTL> previousRow;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        std::vector<RECTL> row;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            bool ia = inside(a, xs[i], ys[j]), ib = inside(b, xs[i], ys[j]);
            bool in = mode == RGN_AND ? (ia && ib) : mode == RGN_OR ? (ia || ib) : mode == RGN_XOR ? (ia != ib)
                                                                                                 : (ia && !ib);
            if (!in) continue;
            if (!row.empty() && row.back().right == xs[i]) row.back().right = xs[i + 1];
            else row.push_back(RECTL{xs[i], ys[j], xs[i + 1], ys[j + 1]});
        }
        // Rows with the same spans as the row above extend it.
        bool same = row.size() == previousRow.size();
        for (size_t k = 0; same && k < row.size(); ++k)
            same = row[k].left == previousRow[k].left && row[k].right == previousRow[k].right &&
                   previousRow[k].bottom == row[k].top;
        if (same && !row.empty()) {
            for (size_t k = 0; k < row.size(); ++k) {
                for (RECTL& r : out)
                    if (r.left == row[k].left && r.right == row[k].right && r.bottom == row[k].top)
                        r.bottom = row[k].bottom;
                previousRow[k].bottom = row[k].bottom;
            }
        } else {
            out.insert(out.end(), row.begin(), row.end());
            previousRow = row;
        }
    }
    return out;
}

RECT Bounds(const std::vector<RECTL>& rects) {
    if (rects.empty()) return RECT{0, 0, 0, 0};
    RECT b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const RECTL& r : rects) {
        b.left = std::min(b.left, r.left), b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right), b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

int RegionKind(const std::vector<RECTL>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECTL Normal(int l, int t, int r, int b) {
    return RECTL{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// ---- Figures of a drawing --------------------------------------------------

struct Figure {
    std::vector<POINTFIX> points;  // points[0] starts the figure
    std::vector<bool> bezier;      // per point after the first
    bool closed = false;
};

// The path of BeginPath ... EndPath.
struct DcPath {
    bool recording = false;
    bool ended = false;
    std::vector<Figure> figures;
};

DcPath* PathOf(DcState* s) {
    if (!s->path) s->path = std::make_shared<DcPath>();
    return static_cast<DcPath*>(s->path.get());
}

POINTFIX ToDevice(const DcState* s, LONG x, LONG y) {
    long long lx = x, ly = y;
    Dc_LogicalToDevice(s, lx, ly);
    LONGLONG dx = lx, dy = ly;
    // 28.4 holds device coordinates up to 2^27.
    const LONGLONG kMax = (1LL << 27) - 1;
    dx = std::clamp(dx, -kMax, kMax);
    dy = std::clamp(dy, -kMax, kMax);
    return POINTFIX{static_cast<FIX>(dx * 16), static_cast<FIX>(dy * 16)};
}

PATHOBJ* BuildPath(const std::vector<Figure>& figures) {
    PATHOBJ* ppo = EngCreatePath();
    for (const Figure& f : figures) {
        if (f.points.empty()) continue;
        PATHOBJ_bMoveTo(ppo, f.points[0]);
        size_t i = 1;
        while (i < f.points.size()) {
            size_t j = i;
            bool bz = f.bezier[i - 1];
            while (j < f.points.size() && f.bezier[j - 1] == bz) ++j;
            std::vector<POINTFIX> run(f.points.begin() + static_cast<ptrdiff_t>(i),
                                      f.points.begin() + static_cast<ptrdiff_t>(j));
            if (bz) PATHOBJ_bPolyBezierTo(ppo, run.data(), static_cast<ULONG>(run.size()));
            else PATHOBJ_bPolyLineTo(ppo, run.data(), static_cast<ULONG>(run.size()));
            i = j;
        }
        if (f.closed) PATHOBJ_bCloseFigure(ppo);
    }
    return ppo;
}

// A point in 28.4, rounded.
POINTFIX FixOf(double x, double y) {
    return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))};
}

// Béziers as line points (the engine flattens before widening).
std::vector<POINTFIX> Flatten(const Figure& f) {
    std::vector<POINTFIX> out{f.points[0]};
    for (size_t i = 1; i < f.points.size();) {
        if (!f.bezier[i - 1] || i + 2 >= f.points.size()) {
            out.push_back(f.points[i]);
            ++i;
            continue;
        }
        POINTFIX p0 = out.back(), p1 = f.points[i], p2 = f.points[i + 1], p3 = f.points[i + 2];
        const int steps = 16;
        for (int k = 1; k <= steps; ++k) {
            double t = static_cast<double>(k) / steps, u = 1 - t;
            double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
            double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
            out.push_back(POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))});
        }
        i += 3;
    }
    if (f.closed) out.push_back(f.points[0]);
    return out;
}

// The dash and gap lengths of a pen's style: the standard styles in style
// units, a user style as given.
std::vector<LONG> StyleUnits(const PenObj& pen) {
    switch (pen.Kind()) {
        case PS_DASH: return {3, 1};
        case PS_DOT: return {1, 1};
        case PS_DASHDOT: return {3, 1, 1, 1};
        case PS_DASHDOTDOT: return {3, 1, 1, 1, 1, 1};
        case PS_USERSTYLE: return pen.userStyle;
        default: return {};
    }
}

// Shapes of a widened line, each a closed figure in 28.4 turning the same
// way, so that the winding rule fills their union.
struct Outline {
    std::vector<Figure> figures;

    static double Turn(const std::vector<std::pair<double, double>>& p) {
        double a = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& u = p[i];
            const auto& v = p[(i + 1) % p.size()];
            a += u.first * v.second - v.first * u.second;
        }
        return a;
    }
    void Polygon(std::vector<std::pair<double, double>> p) {
        if (p.size() < 3) return;
        if (Turn(p) < 0) std::reverse(p.begin(), p.end());
        Figure f;
        for (const auto& [x, y] : p) f.points.push_back(FixOf(x, y));
        f.bezier.assign(p.size() - 1, false);
        f.closed = true;
        figures.push_back(std::move(f));
    }
    // A disc of four Bézier quarters, turning as the polygons do.
    void Disc(double cx, double cy, double r) {
        const double k = 0.5522847498 * r;
        const double pts[13][2] = {{cx + r, cy},     {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r},
                                   {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy},     {cx - r, cy - k},
                                   {cx - k, cy - r}, {cx, cy - r},     {cx + k, cy - r}, {cx + r, cy - k},
                                   {cx + r, cy}};
        Figure f;
        for (const auto& p : pts) f.points.push_back(FixOf(p[0], p[1]));
        f.bezier.assign(12, true);
        f.closed = true;
        figures.push_back(std::move(f));
    }
};

// A geometric line as the engine widens it: each drawn piece (a whole
// figure, or a dash cut from it) becomes a body of the pen's width along its
// segments, the pen's join where two segments meet and its end cap at each
// open end (round caps and joins unless the pen asks for others, as for
// every wide pen made by CreatePen); the shapes are filled with the winding
// rule.
std::vector<Figure> Widen(const std::vector<Figure>& figures, const PenObj& pen) {
    using Pt = std::pair<double, double>;
    const double half = std::max<double>(pen.width, 1) * 8.0;  // half the width in 28.4
    const DWORD cap = pen.style & PS_ENDCAP_MASK, join = pen.style & PS_JOIN_MASK;
    const double miterLimit = 10;  // miter length over line width, GDI's default
    // Standard styles in units of the width, user styles in pixels.
    std::vector<double> dashes;
    double unit = pen.Kind() == PS_USERSTYLE ? 16.0 : std::max<double>(pen.width, 1) * 16.0;
    for (LONG v : StyleUnits(pen)) dashes.push_back(std::max<LONG>(v, 0) * unit);
    double total = 0;
    for (double d : dashes) total += d;
    Outline out;

    auto normal = [&](const Pt& a, const Pt& b) {
        const double dx = b.first - a.first, dy = b.second - a.second, len = std::hypot(dx, dy);
        return Pt{-dy / len, dx / len};
    };
    auto capAt = [&](const Pt& e, const Pt& n, double dirx, double diry) {
        if (cap == PS_ENDCAP_ROUND) {
            out.Disc(e.first, e.second, half);
        } else if (cap == PS_ENDCAP_SQUARE) {
            const double ox = dirx * half, oy = diry * half, nx = n.first * half, ny = n.second * half;
            out.Polygon({{e.first + nx, e.second + ny},
                         {e.first + nx + ox, e.second + ny + oy},
                         {e.first - nx + ox, e.second - ny + oy},
                         {e.first - nx, e.second - ny}});
        }
    };
    auto joinAt = [&](const Pt& v, const Pt& n1, const Pt& n2) {
        const double cross = n1.first * n2.second - n1.second * n2.first;
        if (std::fabs(cross) < 1e-9 && n1.first * n2.first + n1.second * n2.second > 0) return;  // straight on
        if (join == PS_JOIN_ROUND) {
            out.Disc(v.first, v.second, half);
            return;
        }
        // The outer side of the turn.
        const double side = cross > 0 ? -1 : 1;
        const Pt a{v.first + side * n1.first * half, v.second + side * n1.second * half};
        const Pt b{v.first + side * n2.first * half, v.second + side * n2.second * half};
        const double sx = n1.first + n2.first, sy = n1.second + n2.second, s2 = sx * sx + sy * sy;
        if (join == PS_JOIN_MITER && s2 > 0 && 2 / std::sqrt(s2) <= miterLimit) {
            const Pt m{v.first + side * sx * 2 * half / s2, v.second + side * sy * 2 * half / s2};
            out.Polygon({v, a, m, b});
        } else {
            out.Polygon({v, a, b});
        }
    };
    // One drawn piece: its segments, joins and caps.
    auto piece = [&](std::vector<Pt> run, bool closed) {
        std::vector<Pt> p;
        for (const Pt& q : run)
            if (p.empty() || q != p.back()) p.push_back(q);
        if (closed && p.size() > 1 && p.front() == p.back()) p.pop_back();
        if (p.size() < 2) return;
        const size_t segments = closed ? p.size() : p.size() - 1;
        std::vector<Pt> normals;
        for (size_t i = 0; i < segments; ++i) {
            const Pt& a = p[i];
            const Pt& b = p[(i + 1) % p.size()];
            const Pt n = normal(a, b);
            normals.push_back(n);
            const double nx = n.first * half, ny = n.second * half;
            out.Polygon({{a.first + nx, a.second + ny},
                         {b.first + nx, b.second + ny},
                         {b.first - nx, b.second - ny},
                         {a.first - nx, a.second - ny}});
        }
        for (size_t i = 1; i < segments; ++i) joinAt(p[i], normals[i - 1], normals[i]);
        if (closed) {
            joinAt(p[0], normals.back(), normals.front());
            return;
        }
        // Directions out of the line at its two ends.
        const Pt& n0 = normals.front();
        const Pt& n1 = normals.back();
        capAt(p.front(), n0, -n0.second, n0.first);
        capAt(p.back(), n1, n1.second, -n1.first);
    };

    for (const Figure& f : figures) {
        if (f.points.empty()) continue;
        std::vector<Pt> line;
        for (const POINTFIX& q : Flatten(f)) line.emplace_back(q.x, q.y);
        if (total <= 0) {
            piece(line, f.closed);
            continue;
        }
        // Dashes follow the figure across its corners; each dash is a piece.
        double phase = 0;
        size_t dash = 0;
        std::vector<Pt> current{line[0]};
        for (size_t i = 1; i < line.size(); ++i) {
            const double x0 = line[i - 1].first, y0 = line[i - 1].second, x1 = line[i].first, y1 = line[i].second;
            const double len = std::hypot(x1 - x0, y1 - y0);
            double at = 0;
            while (at < len) {
                const double step = std::min(dashes[dash] - phase, len - at);
                at += step;
                phase += step;
                const double t = at / len;
                const Pt here{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t};
                if (dash % 2 == 0) current.push_back(here);
                if (phase >= dashes[dash]) {
                    if (dash % 2 == 0) piece(current, false);
                    current.clear();
                    phase = 0;
                    dash = (dash + 1) % dashes.size();
                    if (dash % 2 == 0) current.push_back(here);
                }
            }
        }
        if (dash % 2 == 0) piece(current, false);
    }
    return out.figures;
}

// ---- Stock objects ---------------------------------------------------------

std::once_flag g_stockOnce;

void RegisterStock() {
    auto brush = [](int index, UINT style, COLORREF c) {
        auto* b = new BrushObj();
        b->style = style;
        b->colour = c;
        GdiObj_SetStock(index, GdiObj_Register(b));
    };
    brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
    brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
    brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
    brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
    brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
    brush(NULL_BRUSH, BS_NULL, 0);
    auto pen = [](int index, DWORD style, COLORREF c) {
        auto* p = new PenObj();
        p->style = style;
        p->width = 0;
        p->colour = c;
        GdiObj_SetStock(index, GdiObj_Register(p));
    };
    pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
    pen(NULL_PEN, PS_NULL, 0);
}

// The stock pens and brushes exist as soon as the stand-in is loaded.
struct StockRegistration {
    StockRegistration() { std::call_once(g_stockOnce, RegisterStock); }
} g_stockRegistration;

// ---- Drawing ---------------------------------------------------------------

const PenObj* PenOf(const DcState* s) {
    auto* p = static_cast<PenObj*>(GdiObj_Lookup(s->pen, GdiKind::Pen));
    return p ? p : static_cast<PenObj*>(GdiObj_Lookup(GetStockObject(BLACK_PEN), GdiKind::Pen));
}

BrushObj* BrushOf(const DcState* s) {
    auto* b = static_cast<BrushObj*>(GdiObj_Lookup(s->brush, GdiKind::Brush));
    return b ? b : static_cast<BrushObj*>(GdiObj_Lookup(GetStockObject(WHITE_BRUSH), GdiKind::Brush));
}

}  // namespace

bool Dc_PenColour(HDC hdc, COLORREF* colour) {
    const DcState* s = Dc_State(hdc);
    const PenObj* p = s ? PenOf(s) : nullptr;
    if (!p || p->Kind() == PS_NULL) return false;
    *colour = p->colour;
    return true;
}

bool Dc_BrushColour(HDC hdc, COLORREF* colour) {
    const DcState* s = Dc_State(hdc);
    const BrushObj* b = s ? BrushOf(s) : nullptr;
    if (!b || b->style != BS_SOLID) return false;
    *colour = b->colour;
    return true;
}

namespace {

// A brush object for one hook call; the realisation of a pattern is kept in
// the GDI brush for the next call on the same device.
class CallBrush {
public:
    CallBrush(HDC hdc, BrushObj* brush, COLORREF background) : brush_(brush) {
        GdiDevice* dev = Dc_Device(hdc);
        SURFOBJ* so = Dc_Surface(hdc);
        if (!brush->pattern) {
            pbo_ = Brush_CreateSolid(brush->colour);
            return;
        }
        auto pattern = std::make_shared<BrushPattern>(*brush->pattern);
        if (pattern->iHatch < HS_DDI_MAX) pattern->background = background;
        if (brush->monochrome) {
            // Realised for the colours of this call only.
            const DcState* s = Dc_State(hdc);
            pattern->colours = {s ? s->textColor : 0, s ? s->bkColor : 0xFFFFFF};
            keep_ = false;
        }
        key_ = {dev->Pdev(), pattern->iHatch < HS_DDI_MAX ? background : 0};
        pbo_ = Brush_CreatePattern(pattern, dev->Driver().Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush), so);
        auto it = keep_ ? brush->realized.find(key_) : brush->realized.end();
        if (it != brush->realized.end()) Brush_GiveRealization(pbo_, it->second);
    }
    ~CallBrush() {
        if (brush_->pattern && keep_) {
            if (auto r = Brush_TakeRealization(pbo_)) brush_->realized[key_] = r;
        }
        Brush_Delete(pbo_);
    }
    BRUSHOBJ* get() const { return pbo_; }

private:
    BrushObj* brush_;
    BRUSHOBJ* pbo_ = nullptr;
    std::pair<DHPDEV, COLORREF> key_{};
    bool keep_ = true;
};

// The cosmetic styles in style units (one unit per device pixel).
std::vector<FLOAT_LONG> CosmeticStyle(const PenObj& pen) {
    std::vector<LONG> v = StyleUnits(pen);
    std::vector<FLOAT_LONG> out;
    for (LONG x : v) {
        FLOAT_LONG f;
        f.l = x;
        out.push_back(f);
    }
    return out;
}

// The clip object of a drawing within bounds (device pixels, right and
// bottom exclusive): the DC's region within the surface, trivial when there
// is no region and the drawing lies inside the surface.  NULL when nothing
// of the drawing can show.
CLIPOBJ* ClipFor(const DcState* s, const SURFOBJ* so, const RECTL& bounds) {
    RECTL surface{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    std::vector<RECTL> clipRects{surface};
    ULONG uniq = 0;
    bool hasRegion = false;
    if (auto* rgn = static_cast<RegionObj*>(s->clip.get())) {
        clipRects = Combine(rgn->rects, {surface}, RGN_AND);
        uniq = rgn->uniq;
        hasRegion = true;
    }
    if (clipRects.empty()) return nullptr;
    const bool inside = bounds.left >= 0 && bounds.top >= 0 && bounds.right <= surface.right &&
                        bounds.bottom <= surface.bottom;
    return (!hasRegion && inside) ? Clip_Create({}, 0, true) : Clip_Create(clipRects, uniq);
}

enum Paint { kStroke = 1, kFill = 2 };

// Plays figures on the driver's path hooks with the DC's pen, brush, clip
// and mix, as the engine does.
BOOL RasterFigures(HDC hdc, const std::vector<Figure>& figures, int paint);

BOOL DrawFigures(HDC hdc, std::vector<Figure> figures, int paint) {
    if (Raster_IsTarget(hdc)) return RasterFigures(hdc, figures, paint);
    DcState* s = Dc_State(hdc);
    GdiDevice* dev = Dc_Device(hdc);
    SURFOBJ* so = Dc_Surface(hdc);
    if (!s || !dev || !so) return FALSE;
    figures.erase(std::remove_if(figures.begin(), figures.end(), [](const Figure& f) { return f.points.empty(); }),
                  figures.end());
    if (figures.empty()) return TRUE;
    const PenObj* pen = PenOf(s);
    BrushObj* brush = BrushOf(s);
    bool stroke = (paint & kStroke) && pen && pen->Kind() != PS_NULL;
    bool fill = (paint & kFill) && brush && brush->style != BS_NULL;
    if (!stroke && !fill) return TRUE;

    PATHOBJ* ppo = BuildPath(figures);
    RECTFX b;
    PATHOBJ_vGetBounds(ppo, &b);
    CLIPOBJ* pco = ClipFor(s, so, RECTL{b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1});
    if (!pco) {
        EngDeletePath(ppo);
        return TRUE;  // nothing of the drawing can show
    }

    XFORML identity{1, 0, 0, 1, 0, 0};
    XFORMOBJ* pxo = Xform_Create(identity);
    MIX mix = static_cast<MIX>(s->rop2) | (static_cast<MIX>(s->bkMode == TRANSPARENT ? R2_NOP : R2_COPYPEN) << 8);
    FLONG fillMode = s->polyFillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    POINTL origin{0, 0};
    const GdiDriver& drv = dev->Driver();

    LINEATTRS la{};
    std::vector<FLOAT_LONG> style;
    if (stroke) {
        la.fl = pen->Geometric() ? LA_GEOMETRIC : 0;
        if (!pen->Geometric() && pen->Kind() == PS_ALTERNATE) la.fl |= LA_ALTERNATE;
        if (pen->Geometric()) la.elWidth.e = static_cast<FLOATL>(pen->width);
        else la.elWidth.l = 1;
        la.iJoin = (pen->style & PS_JOIN_MASK) == PS_JOIN_BEVEL ? JOIN_BEVEL
                   : (pen->style & PS_JOIN_MASK) == PS_JOIN_MITER ? JOIN_MITER : JOIN_ROUND;
        la.iEndCap = (pen->style & PS_ENDCAP_MASK) == PS_ENDCAP_FLAT ? ENDCAP_BUTT
                     : (pen->style & PS_ENDCAP_MASK) == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : ENDCAP_ROUND;
        la.eMiterLimit = 10;
        if (!pen->Geometric()) style = CosmeticStyle(*pen);
        if (!style.empty()) {
            la.fl |= LA_STYLED;
            la.cstyle = static_cast<ULONG>(style.size());
            la.pstyle = style.data();
        }
    }
    BOOL ok = TRUE;
    {
        std::unique_ptr<BrushObj> penBrush;
        if (stroke) {
            penBrush = std::make_unique<BrushObj>();
            penBrush->colour = pen->colour;
        }
        std::unique_ptr<CallBrush> fillPbo, strokePbo;
        if (fill) fillPbo = std::make_unique<CallBrush>(hdc, brush, s->bkColor);
        if (stroke) strokePbo = std::make_unique<CallBrush>(hdc, penBrush.get(), s->bkColor);
        bool stroked = false;
        if (stroke && fill) {
            if (auto f = drv.Fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath))
                stroked = f(so, ppo, pco, pxo, strokePbo->get(), &la, fillPbo->get(), &origin, mix, fillMode);
            if (!stroked) {
                // The engine's fallback: the fill, then the line on its own.
                if (auto f = drv.Fn<PFN_DrvFillPath>(INDEX_DrvFillPath))
                    ok = f(so, ppo, pco, fillPbo->get(), &origin, mix, fillMode);
            }
        } else if (fill) {
            if (auto f = drv.Fn<PFN_DrvFillPath>(INDEX_DrvFillPath))
                ok = f(so, ppo, pco, fillPbo->get(), &origin, mix, fillMode);
        }
        if (stroke && !stroked) {
            BOOL done = FALSE;
            if (auto f = drv.Fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath))
                done = f(so, ppo, pco, pxo, strokePbo->get(), &origin, &la, mix);
            if (!done && pen->Geometric()) {
                // A wide line: the engine widens it and fills the outline.
                PATHOBJ* wide = BuildPath(Widen(figures, *pen));
                if (auto f = drv.Fn<PFN_DrvFillPath>(INDEX_DrvFillPath))
                    done = f(so, wide, pco, strokePbo->get(), &origin, mix, FP_WINDINGMODE);
                EngDeletePath(wide);
            }
            ok = ok && done;
        }
    }
    Xform_Delete(pxo);
    Clip_Delete(pco);
    EngDeletePath(ppo);
    return ok;
}

// Figures go to the DC's open path while one is recorded, else to the driver.
BOOL Draw(HDC hdc, std::vector<Figure> figures, int paint) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    DcPath* path = PathOf(s);
    if (path->recording) {
        for (Figure& f : figures) path->figures.push_back(std::move(f));
        return TRUE;
    }
    return DrawFigures(hdc, std::move(figures), paint);
}

Figure Open(const DcState* s, const POINT* pts, size_t n, bool bezier) {
    Figure f;
    for (size_t i = 0; i < n; ++i) f.points.push_back(ToDevice(s, pts[i].x, pts[i].y));
    if (n) f.bezier.assign(n - 1, bezier);
    return f;
}

// Adds points to the figure at the current position (a path keeps extending
// its last open figure).
BOOL DrawTo(HDC hdc, const POINT* pts, size_t n, bool bezier) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    if (n == 0) return TRUE;
    DcPath* path = PathOf(s);
    POINTFIX cur = ToDevice(s, s->currentPos.x, s->currentPos.y);
    if (path->recording) {
        if (path->figures.empty() || path->figures.back().closed ||
            path->figures.back().points.back().x != cur.x || path->figures.back().points.back().y != cur.y) {
            Figure f;
            f.points.push_back(cur);
            path->figures.push_back(f);
        }
        Figure& f = path->figures.back();
        for (size_t i = 0; i < n; ++i) {
            f.points.push_back(ToDevice(s, pts[i].x, pts[i].y));
            f.bezier.push_back(bezier);
        }
        s->currentPos = pts[n - 1];
        return TRUE;
    }
    Figure f;
    f.points.push_back(cur);
    for (size_t i = 0; i < n; ++i) {
        f.points.push_back(ToDevice(s, pts[i].x, pts[i].y));
        f.bezier.push_back(bezier);
    }
    s->currentPos = pts[n - 1];
    return DrawFigures(hdc, {f}, kStroke);
}

// The four Béziers of an ellipse in a box (28.4).
Figure EllipseFigure(POINTFIX a, POINTFIX b) {
    double l = a.x, t = a.y, r = b.x, bo = b.y;
    double cx = (l + r) / 2, cy = (t + bo) / 2, rx = (r - l) / 2, ry = (bo - t) / 2;
    const double k = 0.5522847498;
    auto pt = FixOf;
    Figure f;
    f.points = {pt(r, cy),
                pt(r, cy + k * ry), pt(cx + k * rx, bo), pt(cx, bo),
                pt(cx - k * rx, bo), pt(l, cy + k * ry), pt(l, cy),
                pt(l, cy - k * ry), pt(cx - k * rx, t), pt(cx, t),
                pt(cx + k * rx, t), pt(r, cy - k * ry), pt(r, cy)};
    f.bezier.assign(12, true);
    f.closed = true;
    return f;
}

RegionObj* Rgn(HRGN h) { return static_cast<RegionObj*>(GdiObj_Lookup(h, GdiKind::Region)); }

// The DC's clip region is replaced by rects (a copy with a new identity).
int SetClip(DcState* s, const std::vector<RECTL>* rects) {
    if (!rects) {
        s->clip.reset();
        return SIMPLEREGION;
    }
    auto copy = std::make_shared<RegionObj>();
    copy->rects = *rects;
    copy->uniq = Clip_NewUniq();
    s->clip = copy;
    return RegionKind(copy->rects);
}

int SelectRegion(HDC hdc, HGDIOBJ h) { return ExtSelectClipRgn(hdc, static_cast<HRGN>(h), RGN_COPY); }

struct RegionSelectorRegistration {
    RegionSelectorRegistration() { Dc_SetRegionSelector(&SelectRegion); }
} g_regionSelectorRegistration;

}  // namespace
}  // namespace winsim

using namespace winsim;

extern "C" {

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
    if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new PenObj();
    p->width = cWidth < 0 ? 0 : static_cast<DWORD>(cWidth);
    // A pen wider than one pixel is a geometric pen; its styles become solid.
    if (p->width > 1) p->style = PS_GEOMETRIC | (iStyle == PS_NULL ? PS_NULL : PS_SOLID);
    else p->style = static_cast<DWORD>(iStyle == PS_INSIDEFRAME ? PS_SOLID : iStyle);
    p->colour = color & 0xFFFFFF;
    return static_cast<HPEN>(GdiObj_Register(p));
}

HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle, const DWORD* pstyle) {
    DWORD kind = iPenStyle & PS_STYLE_MASK;
    bool geometric = (iPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
    bool bad = !plbrush || kind > PS_ALTERNATE || (kind == PS_USERSTYLE) != (cStyle != 0) || cStyle > 16 ||
               (cStyle && !pstyle) || (!geometric && cWidth != 1) || (kind == PS_ALTERNATE && geometric);
    if (bad) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* p = new PenObj();
    p->style = iPenStyle;
    p->width = cWidth;
    p->colour = plbrush->lbColor & 0xFFFFFF;
    if (plbrush->lbStyle == BS_NULL) p->style = (iPenStyle & ~PS_STYLE_MASK) | PS_NULL;
    for (DWORD i = 0; i < cStyle; ++i) p->userStyle.push_back(static_cast<LONG>(pstyle[i]));
    return static_cast<HPEN>(GdiObj_Register(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new BrushObj();
    b->colour = color & 0xFFFFFF;
    return static_cast<HBRUSH>(GdiObj_Register(b));
}

HBRUSH CreateHatchBrush(int iHatch, COLORREF color) {
    if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new BrushObj();
    b->style = BS_HATCHED;
    b->colour = color & 0xFFFFFF;
    b->pattern = std::make_shared<BrushPattern>();
    b->pattern->iHatch = static_cast<ULONG>(iHatch);
    b->pattern->foreground = b->colour;
    return static_cast<HBRUSH>(GdiObj_Register(b));
}

HBRUSH CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage) {
    const auto* bih = static_cast<const BITMAPINFOHEADER*>(lpPackedDIB);
    if (!bih || iUsage != DIB_RGB_COLORS || bih->biSize < sizeof(BITMAPINFOHEADER) || bih->biWidth <= 0 ||
        bih->biHeight == 0 || bih->biWidth > 4096 || bih->biHeight > 4096 || bih->biHeight < -4096 ||
        bih->biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ULONG format;
    switch (bih->biBitCount) {
        case 1: format = BMF_1BPP; break;
        case 4: format = BMF_4BPP; break;
        case 8: format = BMF_8BPP; break;
        case 24: format = BMF_24BPP; break;
        case 32: format = BMF_32BPP; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    DWORD colours = bih->biBitCount <= 8 ? (bih->biClrUsed ? std::min<DWORD>(bih->biClrUsed, 1u << bih->biBitCount)
                                                           : 1u << bih->biBitCount)
                                         : 0;
    LONG height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    LONG rowBytes = ((bih->biWidth * bih->biBitCount + 31) / 32) * 4;
    auto pat = std::make_shared<BrushPattern>();
    pat->iHatch = HS_API_MAX;
    pat->format = format;
    pat->size = SIZEL{bih->biWidth, height};
    pat->lDelta = bih->biHeight < 0 ? rowBytes : -rowBytes;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(bih) + bih->biSize);
    for (DWORD i = 0; i < colours; ++i)
        pat->colours.push_back(RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
    const BYTE* bits = reinterpret_cast<const BYTE*>(table + colours);
    pat->bits.assign(bits, bits + static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
    auto* b = new BrushObj();
    b->style = BS_DIBPATTERNPT;
    b->pattern = pat;
    return static_cast<HBRUSH>(GdiObj_Register(b));
}

HBRUSH CreatePatternBrush(HBITMAP hbm) {
    RasterPixels px;
    if (!Raster_OfBitmap(hbm, &px) || px.width <= 0 || px.height <= 0 || px.width > 4096 || px.height > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAP bm{};
    const bool mono = GetObjectW(hbm, sizeof bm, &bm) && bm.bmBitsPixel == 1;
    auto pat = std::make_shared<BrushPattern>();
    pat->iHatch = HS_API_MAX;
    pat->size = SIZEL{px.width, px.height};
    if (mono) {
        // Black pixels are bit 0 (the text colour), white ones bit 1.
        const LONG rowBytes = ((px.width + 31) / 32) * 4;
        pat->format = BMF_1BPP;
        pat->lDelta = rowBytes;
        pat->bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(px.height), 0);
        for (LONG y = 0; y < px.height; ++y)
            for (LONG x = 0; x < px.width; ++x)
                if (px.get(x, y) & 0xFFFFFF)
                    pat->bits[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        pat->colours = {0, 0xFFFFFF};
    } else {
        pat->format = BMF_32BPP;
        pat->lDelta = px.width * 4;
        pat->bits.resize(static_cast<size_t>(px.width) * static_cast<size_t>(px.height) * 4);
        for (LONG y = 0; y < px.height; ++y)
            for (LONG x = 0; x < px.width; ++x) {
                const DWORD rgb = px.get(x, y);  // 0x00RRGGBB
                BYTE* q = &pat->bits[static_cast<size_t>((y * px.width + x) * 4)];
                q[0] = static_cast<BYTE>(rgb), q[1] = static_cast<BYTE>(rgb >> 8), q[2] = static_cast<BYTE>(rgb >> 16);
            }
    }
    auto* b = new BrushObj();
    b->style = BS_PATTERN;
    b->pattern = pat;
    b->monochrome = mono;
    return static_cast<HBRUSH>(GdiObj_Register(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (lb->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(lb->lbColor);
        case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
        case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        case BS_DIBPATTERNPT:
            return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), lb->lbColor & 0xFFFF);
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    if (lppt) *lppt = s->currentPos;
    s->currentPos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    POINT p{x, y};
    if (Raster_IsTarget(hdc)) {
        DcState* s = Dc_State(hdc);
        if (!s) return FALSE;
        POINT from = s->currentPos;
        s->currentPos = p;
        return Raster_Line(hdc, from, p);
    }
    return DrawTo(hdc, &p, 1, false);
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    if (!apt || cpt < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Draw(hdc, {Open(s, apt, static_cast<size_t>(cpt), false)}, kStroke);
}

BOOL PolylineTo(HDC hdc, const POINT* apt, DWORD cpt) {
    if (!apt && cpt) return FALSE;
    return DrawTo(hdc, apt, cpt, false);
}

BOOL PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    if (!apt || !asz || csz <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<Figure> figs;
    for (int i = 0; i < csz; ++i) {
        if (asz[i] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Figure f = Open(s, apt, static_cast<size_t>(asz[i]), false);
        f.closed = true;
        figs.push_back(f);
        apt += asz[i];
    }
    return Draw(hdc, figs, kStroke | kFill);
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
    INT n = cpt;
    return PolyPolygon(hdc, apt, &n, 1);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    RECTL r = Normal(left, top, right, bottom);
    if (Empty(r)) return TRUE;
    // The right and bottom edges lie inside the box.
    POINT pts[4] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    Figure f = Open(s, pts, 4, false);
    f.closed = true;
    return Draw(hdc, {f}, kStroke | kFill);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    RECTL r = Normal(left, top, right, bottom);
    if (Empty(r)) return TRUE;
    return Draw(hdc, {EllipseFigure(ToDevice(s, r.left, r.top), ToDevice(s, r.right - 1, r.bottom - 1))},
                kStroke | kFill);
}

BOOL PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    if (!apt || cpt < 4 || (cpt - 1) % 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Draw(hdc, {Open(s, apt, cpt, true)}, kStroke);
}

BOOL PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt) {
    if (!apt || cpt % 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return DrawTo(hdc, apt, cpt, true);
}

}  // extern "C"

namespace winsim {
bool Dc_AddPathContours(HDC hdc, const std::vector<std::vector<POINTFIX>>& contours) {
    DcState* s = Dc_State(hdc);
    if (!s) return false;
    DcPath* path = PathOf(s);
    if (!path->recording) return false;
    for (const auto& c : contours) {
        if (c.size() < 2) continue;
        Figure f;
        f.points = c;
        f.bezier.assign(c.size() - 1, false);
        f.closed = true;
        path->figures.push_back(std::move(f));
    }
    return true;
}
}  // namespace winsim

extern "C" {

BOOL BeginPath(HDC hdc) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    DcPath* p = PathOf(s);
    *p = DcPath{};
    p->recording = true;
    return TRUE;
}

BOOL EndPath(HDC hdc) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    DcPath* p = PathOf(s);
    if (!p->recording) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    p->recording = false;
    p->ended = true;
    return TRUE;
}

BOOL AbortPath(HDC hdc) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    *PathOf(s) = DcPath{};
    return TRUE;
}

BOOL CloseFigure(HDC hdc) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    DcPath* p = PathOf(s);
    if (!p->recording || p->figures.empty()) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    p->figures.back().closed = true;
    return TRUE;
}

}  // extern "C"

namespace {
BOOL PaintPath(HDC hdc, int paint) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    DcPath* p = PathOf(s);
    if (!p->ended) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    std::vector<Figure> figures = std::move(p->figures);
    *p = DcPath{};
    // A filled path closes its open figures.
    if (paint & kFill)
        for (Figure& f : figures) f.closed = true;
    return DrawFigures(hdc, std::move(figures), paint);
}
}  // namespace

extern "C" {

BOOL StrokePath(HDC hdc) { return PaintPath(hdc, kStroke); }
BOOL FillPath(HDC hdc) { return PaintPath(hdc, kFill); }
BOOL StrokeAndFillPath(HDC hdc) { return PaintPath(hdc, kStroke | kFill); }

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
    auto* r = new RegionObj();
    RECTL rc = Normal(x1, y1, x2, y2);
    if (!Empty(rc)) r->rects.push_back(rc);
    return static_cast<HRGN>(GdiObj_Register(r));
}

HRGN CreateRectRgnIndirect(const RECT* lprect) {
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
    RegionObj* d = Rgn(hrgnDst);
    RegionObj* a = Rgn(hrgnSrc1);
    RegionObj* b = iMode == RGN_COPY ? a : Rgn(hrgnSrc2);
    if (!d || !a || !b || iMode < RGN_AND || iMode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    d->rects = iMode == RGN_COPY ? a->rects : Combine(a->rects, b->rects, iMode);
    return RegionKind(d->rects);
}

int GetRgnBox(HRGN hrgn, LPRECT lprect) {
    RegionObj* r = Rgn(hrgn);
    if (!r || !lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    *lprect = Bounds(r->rects);
    return RegionKind(r->rects);
}

int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    DcState* s = Dc_State(hdc);
    if (!s || mode < RGN_AND || mode > RGN_COPY) {
        if (s) SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    RegionObj* r = hrgn ? Rgn(hrgn) : nullptr;
    if (!hrgn) {
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        return SetClip(s, nullptr);
    }
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (mode == RGN_COPY) return SetClip(s, &r->rects);
    // Without a clip region the DC clips to its whole surface.
    std::vector<RECTL> current;
    if (auto* c = static_cast<RegionObj*>(s->clip.get())) current = c->rects;
    else if (SURFOBJ* so = Dc_Surface(hdc)) current = {RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}};
    else if (RasterPixels px; Raster_IsTarget(hdc) && Raster_OfDc(hdc, &px)) current = {RECTL{0, 0, px.width, px.height}};
    std::vector<RECTL> next = Combine(current, r->rects, mode);
    return SetClip(s, &next);
}

int SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    HRGN r = CreateRectRgn(left, top, right, bottom);
    int kind = ExtSelectClipRgn(hdc, r, RGN_AND);
    DeleteObject(r);
    return kind;
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    HRGN r = CreateRectRgn(left, top, right, bottom);
    int kind = ExtSelectClipRgn(hdc, r, RGN_DIFF);
    DeleteObject(r);
    return kind;
}

int GetClipBox(HDC hdc, LPRECT lprect) {
    DcState* s = Dc_State(hdc);
    SURFOBJ* so = Dc_Surface(hdc);
    if (!s || !so || !lprect) return ERROR;
    std::vector<RECTL> rects{RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}};
    if (auto* c = static_cast<RegionObj*>(s->clip.get())) rects = Combine(c->rects, rects, RGN_AND);
    *lprect = Bounds(rects);
    return RegionKind(rects);
}

}  // extern "C"

// ---- Raster DCs ----------------------------------------------------------

namespace winsim {
namespace {

// A figure as line points in device pixels.
std::vector<std::pair<double, double>> Pixels(const Figure& f) {
    std::vector<std::pair<double, double>> out;
    for (const POINTFIX& p : Flatten(f)) out.emplace_back(p.x / 16.0, p.y / 16.0);
    return out;
}

// The DC's clip rectangles cut to the picture (device pixels).
std::vector<RECTL> RasterClip(const DcState* s, LONG width, LONG height) {
    std::vector<RECTL> rects{RECTL{0, 0, width, height}};
    if (auto* c = static_cast<RegionObj*>(s->clip.get())) rects = Combine(c->rects, rects, RGN_AND);
    return rects;
}

// Fills the polygons (non-zero winding) at pixel centres in one colour.
void RasterFill(HDC hdc, const std::vector<std::vector<std::pair<double, double>>>& polygons, COLORREF colour) {
    RasterPixels dst;
    const DcState* s = Dc_State(hdc);
    if (!s || !Raster_OfDc(hdc, &dst) || !dst.set) return;
    const std::vector<RECTL> clip = RasterClip(s, dst.width, dst.height);
    double top = 1e18, bottom = -1e18;
    for (const auto& p : polygons)
        for (const auto& pt : p) top = std::min(top, pt.second), bottom = std::max(bottom, pt.second);
    if (top > bottom) return;
    const DWORD rgb = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    bool wrote = false;
    const LONG y0 = std::max<LONG>(0, static_cast<LONG>(std::floor(top))),
               y1 = std::min<LONG>(dst.height - 1, static_cast<LONG>(std::ceil(bottom)));
    for (LONG y = y0; y <= y1; ++y) {
        const double cy = y + 0.5;
        std::vector<std::pair<double, int>> crossings;
        for (const auto& p : polygons)
            for (size_t i = 0; i < p.size(); ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % p.size()];
                if ((a.second <= cy) == (b.second <= cy)) continue;
                const double x = a.first + (cy - a.second) * (b.first - a.first) / (b.second - a.second);
                crossings.emplace_back(x, b.second > a.second ? 1 : -1);
            }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            if (!winding) continue;
            const LONG x0 = static_cast<LONG>(std::ceil(crossings[i].first - 0.5)),
                       x1 = static_cast<LONG>(std::ceil(crossings[i + 1].first - 0.5));
            for (LONG x = std::max<LONG>(0, x0); x < std::min<LONG>(dst.width, x1); ++x) {
                bool in = false;
                for (const RECTL& r : clip) in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                if (in) dst.set(x, y, rgb), wrote = true;
            }
        }
    }
    if (wrote && dst.touched) dst.touched();
}

// Shapes on a raster DC: the brush's solid colour fills the inside, the pen's
// colour strokes the outline one pixel wide (wider pens draw one pixel).
BOOL RasterFigures(HDC hdc, const std::vector<Figure>& figures, int paint) {
    DcState* s = Dc_State(hdc);
    if (!s) return FALSE;
    std::vector<std::vector<std::pair<double, double>>> polygons;
    for (const Figure& f : figures)
        polygons.push_back(Pixels(f));  // one per figure, empty ones too
    COLORREF colour = 0;
    if ((paint & kFill) && Dc_BrushColour(hdc, &colour)) RasterFill(hdc, polygons, colour);
    if ((paint & kStroke) && Dc_PenColour(hdc, &colour)) {
        // Raster_Line maps logical points: the outline is in device pixels.
        const POINT savedWindow = s->windowOrg, savedViewport = s->viewportOrg;
        const int savedMode = s->mapMode;
        s->windowOrg = s->viewportOrg = POINT{0, 0};
        s->mapMode = MM_TEXT;
        for (size_t k = 0; k < polygons.size(); ++k) {
            const auto& p = polygons[k];
            const size_t n = p.size();
            const size_t segments = figures[k].closed ? n : n - 1;
            for (size_t i = 0; i < segments && n > 1; ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % n];
                Raster_Line(hdc, POINT{static_cast<LONG>(std::lround(a.first)), static_cast<LONG>(std::lround(a.second))},
                            POINT{static_cast<LONG>(std::lround(b.first)), static_cast<LONG>(std::lround(b.second))});
            }
        }
        s->windowOrg = savedWindow, s->viewportOrg = savedViewport, s->mapMode = savedMode;
    }
    return TRUE;
}

}  // namespace

void Raster_FillOutlines(HDC hdc, const std::vector<std::vector<POINTFIX>>& contours, COLORREF colour) {
    std::vector<std::vector<std::pair<double, double>>> polygons;
    for (const auto& c : contours) {
        std::vector<std::pair<double, double>> p;
        for (const POINTFIX& pt : c) p.emplace_back(pt.x / 16.0, pt.y / 16.0);
        if (!p.empty()) polygons.push_back(std::move(p));
    }
    RasterFill(hdc, polygons, colour);
}

}  // namespace winsim

// ---- Shared with the bitmap calls ----------------------------------------

namespace winsim {

BOOL Dc_DrawWithClip(HDC hdc, const RECTL& bounds, bool withBrush,
                     const std::function<BOOL(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*)>& draw) {
    DcState* s = Dc_State(hdc);
    SURFOBJ* so = Dc_Surface(hdc);
    if (!s || !so) return FALSE;
    CLIPOBJ* pco = ClipFor(s, so, bounds);
    if (!pco) return TRUE;  // nothing of the drawing can show
    BOOL ok;
    if (withBrush) {
        CallBrush brush(hdc, BrushOf(s), s->bkColor);
        ok = draw(so, pco, brush.get());
    } else {
        ok = draw(so, pco, nullptr);
    }
    Clip_Delete(pco);
    return ok;
}

}  // namespace winsim
