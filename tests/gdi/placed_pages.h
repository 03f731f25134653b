// Logical pages as printed: jobs whose page p draws a square of 20 + p dots
// at (40, 40), printed as an application prints them; the decoded job cut
// into its sides (BeginPage to EndPage) with their page-head attributes, and
// each logical page placed on its side by following the page transforms
// (SetPageOrigin, SetPageRotation, SetPageScale).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "pcl6/gdi/pdev.h"
#include "pcl6/intrface/uidevmode.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/engine.h"
#include "pclxl/pclxl_decoder.h"
#include "print_fixture.h"

namespace placed {

constexpr int kMarkAt = 40;    // where each page draws its square
constexpr int kPageMark = 20;  // page p draws a square of kPageMark + p dots

// The application's DEVMODE and printer DC of the job printed.
class MarkedPagesPrint : public PrintFixture {
protected:
    UIPRIVDEVMODE* Private() { return reinterpret_cast<UIPRIVDEVMODE*>(devmode_.data() + sizeof(DEVMODEW)); }
    DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
    PDEV* Pdev() { return reinterpret_cast<PDEV*>(winsim::Dc_Device(hdc_)->Pdev()); }

    // Prints pages pages with the DEVMODE, page p drawing its square;
    // settings changes the render settings of the printer DC (booklets,
    // forms, two passes), as qm-print does.
    pxl::Job Print(int pages, const std::function<void(RENDERPRIVDEVMODE&)>& settings) {
        hdc_ = CreateDCW(u"WINSPOOL", kQueue, nullptr, Public());
        EXPECT_NE(hdc_, nullptr);
        if (settings) settings(Pdev()->rmMaster.dmPrivate);
        DOCINFOW di{sizeof(DOCINFOW), u"Marked pages", nullptr, nullptr, 0};
        job_ = StartDocW(hdc_, &di);
        EXPECT_GT(job_, 0);
        for (int i = 1; i <= pages; ++i) {
            EXPECT_GT(StartPage(hdc_), 0);
            PatBlt(hdc_, kMarkAt, kMarkAt, kPageMark + i, kPageMark + i, BLACKNESS);
            EXPECT_GT(EndPage(hdc_), 0);
        }
        EXPECT_GT(EndDoc(hdc_), 0);
        DeleteDC(hdc_);
        hdc_ = nullptr;
        return SpooledJob(job_);
    }
};

// Page space to sheet space: sheet = A (u, v) + t.  SetPageOrigin moves the
// origin in the current page space, SetPageRotation turns the page space
// counter-clockwise as seen on the sheet (whose y runs down), SetPageScale
// scales it.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    void Apply(double u, double v, double* x, double* y) const {
        *x = a * u + b * v + tx;
        *y = c * u + d * v + ty;
    }
    void Origin(double u, double v) { Apply(u, v, &tx, &ty); }
    void Turn(double degrees) {
        const double r = degrees * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
        const Transform o = *this;
        a = o.a * cs - o.b * sn, b = o.a * sn + o.b * cs;
        c = o.c * cs - o.d * sn, d = o.c * sn + o.d * cs;
    }
    void Scale(double sx, double sy) { a *= sx, c *= sx, b *= sy, d *= sy; }
    bool Same(const Transform& o) const {
        auto eq = [](double x, double y) { return std::fabs(x - y) < 1e-3; };
        return eq(a, o.a) && eq(b, o.b) && eq(c, o.c) && eq(d, o.d) && eq(tx, o.tx) && eq(ty, o.ty);
    }
    // The turn of the page's x axis on the sheet, 0 to 359 degrees.
    int Angle() const {
        const int deg = static_cast<int>(std::lround(std::atan2(-c, a) * 180 / M_PI));
        return (deg % 360 + 360) % 360;
    }
};

// A rectangle on the sheet.
struct Box {
    double l = 0, t = 0, r = 0, b = 0;
    double Cx() const { return (l + r) / 2; }
    double Cy() const { return (t + b) / 2; }
};

inline Box OnSheet(const Transform& m, double l, double t, double r, double b) {
    double x[4], y[4];
    m.Apply(l, t, &x[0], &y[0]);
    m.Apply(r, t, &x[1], &y[1]);
    m.Apply(l, b, &x[2], &y[2]);
    m.Apply(r, b, &x[3], &y[3]);
    Box o{x[0], y[0], x[0], y[0]};
    for (int i = 1; i < 4; ++i) {
        o.l = std::min(o.l, x[i]), o.r = std::max(o.r, x[i]);
        o.t = std::min(o.t, y[i]), o.b = std::max(o.b, y[i]);
    }
    return o;
}

inline ::testing::AssertionResult Near(const Box& got, const Box& want, double slack) {
    if (std::fabs(got.l - want.l) <= slack && std::fabs(got.t - want.t) <= slack && std::fabs(got.r - want.r) <= slack &&
        std::fabs(got.b - want.b) <= slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.l << ", " << got.t << ", " << got.r << ", " << got.b
                                         << ") where (" << want.l << ", " << want.t << ", " << want.r << ", " << want.b
                                         << ") was wanted";
}

// One logical page as printed on a side: its square, the transform it was
// drawn with, the form square drawn just before it and the last clip set
// after it (the watermark's, drawn at the page's end).
struct PlacedPage {
    int page = 0;
    Transform m;
    bool form = false;
    Box formBox;
    bool clip = false;
    Box clipBox;
};

// One printed side and its page head: the Orientation (0 portrait, 1
// landscape, 2 and 3 the same turned by 180 degrees), DuplexPageMode and
// DuplexPageSide (-1 when the head has none) and the PageCopies of its end.
struct PrintedSide {
    int orientation = 0;
    bool landscape = false;
    int duplexMode = -1;
    int duplexSide = -1;
    int copies = 1;
    std::vector<PlacedPage> pages;
};

// The sides of a job; a page is a RectanglePath square of pageMark + p dots,
// a form a square of formMark dots.
inline std::vector<PrintedSide> Sides(const pxl::Job& job, int pageMark = kPageMark, int formMark = 90) {
    std::vector<PrintedSide> sides;
    Transform m;
    bool formPending = false;
    Box formBox;
    const pxl::Operator* path = nullptr;  // the last RectanglePath
    for (const pxl::Operator& op : job.ops) {
        if (op.name == "BeginPage") {
            sides.emplace_back();
            PrintedSide& s = sides.back();
            if (const pxl::Attribute* o = op.Find("Orientation")) s.orientation = static_cast<int>(o->value.Int());
            s.landscape = (s.orientation & 1) == 1;
            if (const pxl::Attribute* a = op.Find("DuplexPageMode")) s.duplexMode = static_cast<int>(a->value.Int());
            if (const pxl::Attribute* a = op.Find("DuplexPageSide")) s.duplexSide = static_cast<int>(a->value.Int());
            m = Transform{};
            formPending = false;
        } else if (sides.empty()) {
            continue;
        } else if (op.name == "EndPage") {
            if (const pxl::Attribute* a = op.Find("PageCopies")) sides.back().copies = static_cast<int>(a->value.Int());
        } else if (op.name == "SetPageDefaultCTM") {
            m = Transform{};
        } else if (op.name == "SetPageOrigin") {
            const pxl::Attribute* a = op.Find("PageOrigin");
            m.Origin(a->value.Real(0), a->value.Real(1));
        } else if (op.name == "SetPageRotation") {
            m.Turn(op.Find("PageAngle")->value.Real());
        } else if (op.name == "SetPageScale") {
            const pxl::Attribute* a = op.Find("PageScale");
            m.Scale(a->value.Real(0), a->value.Real(1));
        } else if (op.name == "RectanglePath") {
            path = &op;
            const pxl::Attribute* box = op.Find("BoundingBox");
            if (!box) continue;
            const double l = box->value.Real(0), t = box->value.Real(1), r = box->value.Real(2), b = box->value.Real(3);
            const long side = std::lround(r - l);
            if (side == formMark) {
                formPending = true;
                formBox = OnSheet(m, l, t, r, b);
            } else if (side > pageMark && side < formMark) {
                PlacedPage p;
                p.page = static_cast<int>(side - pageMark);
                p.m = m;
                p.form = formPending;
                p.formBox = formBox;
                formPending = false;
                sides.back().pages.push_back(p);
            }
        } else if (op.name == "SetClipReplace" && path && !sides.back().pages.empty()) {
            // A clip set in the last page's own space.
            const pxl::Attribute* box = path->Find("BoundingBox");
            PlacedPage& p = sides.back().pages.back();
            if (!box || !m.Same(p.m)) continue;
            p.clip = true;
            p.clipBox = OnSheet(m, box->value.Real(0), box->value.Real(1), box->value.Real(2), box->value.Real(3));
        }
    }
    return sides;
}

}  // namespace placed
