// Raster drawing on memory and display DCs: fills, pixels, blts with
// stretching and mirroring, DIB rows in and out, lines, icons with masks, and
// what a window's owner draws showing in its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/win32.h"
#include "platform/windows/dialogtext.h"
#include "platform/windows/uidriver.h"
#include "support/machine_fixture.h"

using namespace winsim;

namespace {

class RasterDcTest : public MachineTest {
protected:
    void TearDown() override {
        Ui_Reset();
        MachineTest::TearDown();
    }
    // A memory DC holding a new w x h bitmap.
    static HDC Memory(int w, int h, HBITMAP* bitmap) {
        HDC dc = CreateCompatibleDC(nullptr);
        *bitmap = CreateCompatibleBitmap(dc, w, h);
        SelectObject(dc, *bitmap);
        return dc;
    }
};

TEST_F(RasterDcTest, FillsPixelsAndBltsWithStretchAndMirror) {
    HBITMAP sb, db;
    HDC src = Memory(4, 2, &sb), dst = Memory(8, 4, &db);
    // Source: a red left half and a blue right half.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
    EXPECT_EQ(FillRect(src, &left, red), 1);
    EXPECT_EQ(FillRect(src, &right, blue), 1);
    EXPECT_EQ(GetPixel(src, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(src, 3, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(src, 4, 0), CLR_INVALID);
    // Doubled in both directions.
    ASSERT_TRUE(StretchBlt(dst, 0, 0, 8, 4, src, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 3, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst, 4, 0), RGB(0, 0, 255));
    // A negative width mirrors: red comes to the right.
    ASSERT_TRUE(StretchBlt(dst, 7, 0, -8, 4, src, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst, 7, 3), RGB(255, 0, 0));
    // PatBlt and SRCAND.
    ASSERT_TRUE(PatBlt(dst, 0, 0, 8, 4, WHITENESS));
    EXPECT_EQ(GetPixel(dst, 5, 2), RGB(255, 255, 255));
    ASSERT_TRUE(BitBlt(dst, 0, 0, 4, 2, src, 0, 0, SRCAND));
    EXPECT_EQ(GetPixel(dst, 1, 1), RGB(255, 0, 0));
    DeleteDC(src);
    DeleteDC(dst);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(sb), static_cast<HGDIOBJ>(db), static_cast<HGDIOBJ>(red),
                      static_cast<HGDIOBJ>(blue)})
        EXPECT_TRUE(DeleteObject(o));
}

TEST_F(RasterDcTest, DibRowsRoundTripAndLines) {
    HBITMAP bm;
    HDC dc = Memory(5, 3, &bm);
    SetPixel(dc, 0, 0, RGB(10, 20, 30));  // top-left
    SetPixel(dc, 4, 2, RGB(40, 50, 60));  // bottom-right
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 5;
    bi.bmiHeader.biHeight = 3;  // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    const int stride = (5 * 3 + 3) & ~3;
    std::vector<BYTE> rows(static_cast<size_t>(stride) * 3);
    ASSERT_EQ(GetDIBits(dc, bm, 0, 3, rows.data(), &bi, DIB_RGB_COLORS), 3);
    // The first stored row is the bottom one; pixels are blue, green, red.
    EXPECT_EQ(rows[4 * 3], 60);
    EXPECT_EQ(rows[4 * 3 + 2], 40);
    EXPECT_EQ(rows[2 * stride], 30);
    EXPECT_EQ(rows[2 * stride + 2], 10);
    // Back in, turned upside down by a top-down header.
    bi.bmiHeader.biHeight = -3;
    ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 5, 3, 0, 0, 0, 3, rows.data(), &bi, DIB_RGB_COLORS), 3);
    EXPECT_EQ(GetPixel(dc, 4, 0), RGB(40, 50, 60));
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(10, 20, 30));
    // A black pen line leaves out its last point.
    PatBlt(dc, 0, 0, 5, 3, WHITENESS);
    HGDIOBJ pen = GetStockObject(BLACK_PEN);
    SelectObject(dc, pen);
    MoveToEx(dc, 0, 1, nullptr);
    LineTo(dc, 4, 1);
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 1), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 1), RGB(255, 255, 255));
    DeleteDC(dc);
    DeleteObject(bm);
}

// Counts the pixels of a colour in a rectangle.
int CountColour(HDC dc, RECT r, COLORREF colour) {
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) == colour;
    return n;
}

TEST_F(RasterDcTest, TextAndShapesInsideTheClip) {
    HBITMAP bm;
    HDC dc = Memory(200, 100, &bm);
    ASSERT_TRUE(PatBlt(dc, 0, 0, 200, 100, WHITENESS));
    LOGFONTW lf{};
    lf.lfHeight = -40;
    HFONT font = CreateFontIndirectW(&lf);
    SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"HH", 2, &size));
    EXPECT_GT(size.cx, 40);
    EXPECT_GE(size.cy, 40);
    // Clipped to the left half: the text shows only there.
    IntersectClipRect(dc, 0, 0, 100, 100);
    ASSERT_TRUE(TextOutW(dc, 60, 10, u"HH", 2));
    EXPECT_GT(CountColour(dc, RECT{60, 10, 100, 60}, RGB(255, 0, 0)), 100);
    EXPECT_EQ(CountColour(dc, RECT{100, 0, 200, 100}, RGB(255, 0, 0)), 0);
    SelectClipRgn(dc, nullptr);
    // A hollow ellipse: its outline in the pen's colour, the inside untouched.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    SelectObject(dc, pen);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Ellipse(dc, 120, 10, 180, 90));
    EXPECT_EQ(GetPixel(dc, 150, 10), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 120, 50), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 150, 50), RGB(255, 255, 255));
    // A filled rectangle.
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(dc, green);
    ASSERT_TRUE(Rectangle(dc, 130, 40, 170, 60));
    EXPECT_EQ(GetPixel(dc, 150, 50), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 130, 50), RGB(0, 0, 255));
    DeleteDC(dc);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(bm), static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(pen),
                      static_cast<HGDIOBJ>(green)})
        EXPECT_TRUE(DeleteObject(o));
}

// Text the DC's face lacks (Arabic) is drawn with the dialog font's fallback
// faces; it measures as wide as it is drawn, so a centred caption (an
// owner-drawn button's) sits in the middle of its rectangle.
TEST_F(RasterDcTest, CentredTextOfAFallbackScriptIsCentred) {
    if (DialogText_Metrics().height == 0) GTEST_SKIP() << "no dialog face installed";
    HBITMAP bm;
    HDC dc = Memory(200, 30, &bm);
    SetBkMode(dc, TRANSPARENT);
    for (const char16_t* caption : {u"Delete one", u"\u062d\u0630\u0641 \u0627\u0644\u0645\u062d\u062f\u062f"}) {
        ASSERT_TRUE(PatBlt(dc, 0, 0, 200, 30, WHITENESS));
        RECT r{0, 0, 200, 30};
        DrawTextW(dc, caption, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        int left = 200, right = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(left, right) << Narrow(caption);
        EXPECT_LE(std::abs(left - (199 - right)), 3) << Narrow(caption) << ": ink from " << left << " to " << right;
    }
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST_F(RasterDcTest, WindowKeepsWhatItsOwnerDrew) {
    HWND w = CreateWindowExW(0, u"Static", u"", WS_VISIBLE | SS_OWNERDRAW, 0, 0, 6, 4, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(240, 240, 240));  // begun in the dialog face colour
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    RECT r{1, 1, 3, 3};
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dc, &r, green);
    ReleaseDC(w, dc);
    // A later DC of the same window sees the same picture.
    dc = GetDC(w);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 128, 0));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(240, 240, 240));
    ReleaseDC(w, dc);
    DeleteObject(green);
    DestroyWindow(w);
}

}  // namespace
