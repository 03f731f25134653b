// Engine bitmaps, colour translations and the bitmap objects of the GDI
// stand-in, as a driver and an application see them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"

namespace {

TEST(EngineBitmap, RowOrderAndLineDeltaOfEachFormat)
{
    const size_t before = winsim::Engine_LiveBitmaps();
    struct Case {
        ULONG format;
        int bits;
    } cases[] = {{BMF_1BPP, 1}, {BMF_4BPP, 4}, {BMF_8BPP, 8}, {BMF_16BPP, 16}, {BMF_24BPP, 24}, {BMF_32BPP, 32}};
    for (const Case& c : cases)
        for (bool topDown : {true, false}) {
            HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{13, 5}, 0, c.format, topDown ? BMF_TOPDOWN : 0,
                                                              nullptr));
            ASSERT_NE(h, nullptr);
            SURFOBJ* so = EngLockSurface(h);
            const LONG stride = (13 * c.bits + 31) / 32 * 4;
            EXPECT_EQ(winsim::Bitmap_Stride(13, c.format), stride);
            EXPECT_EQ(so->lDelta, topDown ? stride : -stride);
            EXPECT_EQ(so->iType, STYPE_BITMAP);
            EXPECT_EQ(so->cjBits, static_cast<ULONG>(stride * 5));
            // The first scan line is the top one: the start of memory, or
            // the last line of it for a bottom-up bitmap.
            EXPECT_EQ(static_cast<BYTE*>(so->pvScan0), static_cast<BYTE*>(so->pvBits) + (topDown ? 0 : 4 * stride));
            EngUnlockSurface(so);
            EXPECT_TRUE(EngDeleteSurface(h));
        }
    EXPECT_EQ(winsim::Engine_LiveBitmaps(), before);
    EXPECT_EQ(EngCreateBitmap(SIZEL{0, 5}, 0, BMF_8BPP, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap(SIZEL{8, 5}, 2, BMF_8BPP, 0, nullptr), nullptr) << "a line shorter than its pixels";
    EXPECT_EQ(EngCreateBitmap(SIZEL{8, 5}, 0, BMF_8RLE, 0, nullptr), nullptr);
}

TEST(EngineBitmap, TranslationsAndTheirPalettes)
{
    winsim::XlateObject id = winsim::XlateObject::Identity();
    winsim::XlateObject swap = winsim::XlateObject::SwapRedBlue();
    winsim::XlateObject table = winsim::XlateObject::Table({0x0000FF, 0x00FF00, 0xFF0000});
    winsim::XlateObject fields = winsim::XlateObject::BitFields(0x7C00, 0x03E0, 0x001F);
    EXPECT_EQ(XLATEOBJ_iXlate(id.Get(), 0xFF123456), 0x123456u);
    EXPECT_EQ(XLATEOBJ_iXlate(swap.Get(), 0x123456), 0x563412u);
    EXPECT_EQ(XLATEOBJ_iXlate(table.Get(), 1), 0x00FF00u);
    EXPECT_EQ(XLATEOBJ_iXlate(table.Get(), 7), 0u) << "an index past the table";
    EXPECT_EQ(XLATEOBJ_iXlate(fields.Get(), 0x7C00), 0x0000FFu);
    EXPECT_EQ(XLATEOBJ_iXlate(fields.Get(), 0x001F), 0xFF0000u);

    EXPECT_EQ(XLATEOBJ_cGetPalette(table.Get(), XO_SRCPALETTE, 0, nullptr), 3u);
    ULONG pal[2] = {};
    EXPECT_EQ(XLATEOBJ_cGetPalette(table.Get(), XO_SRCPALETTE, 2, pal), 2u);
    EXPECT_EQ(pal[1], 0x00FF00u);
    EXPECT_EQ(XLATEOBJ_cGetPalette(swap.Get(), XO_SRCPALETTE, 2, pal), 0u) << "a direct source has no palette";
    EXPECT_EQ(XLATEOBJ_cGetPalette(table.Get(), 9, 2, pal), 0u);

    // A copy keeps its own table.
    winsim::XlateObject copy = table;
    EXPECT_NE(copy.Get()->pulXlate, table.Get()->pulXlate);
    EXPECT_EQ(XLATEOBJ_iXlate(copy.Get(), 2), 0xFF0000u);
}

TEST(EngineBitmap, DibSectionsAndMemoryDcs)
{
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 10, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    ASSERT_NE(bits, nullptr);
    BITMAP desc{};
    ASSERT_EQ(GetObjectW(bm, sizeof desc, &desc), static_cast<int>(sizeof desc));
    EXPECT_EQ(desc.bmWidth, 10);
    EXPECT_EQ(desc.bmHeight, 4);
    EXPECT_EQ(desc.bmWidthBytes, 32);
    EXPECT_EQ(desc.bmBitsPixel, 24);
    EXPECT_EQ(desc.bmBits, bits);

    HDC mem = CreateCompatibleDC(nullptr);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(SelectObject(mem, bm), nullptr);
    EXPECT_FALSE(DeleteObject(bm)) << "a bitmap selected into a DC stays";
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteObject(bm));

    bmi.bmiHeader.biCompression = BI_RLE8;
    EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    HBITMAP mono = CreateBitmap(9, 2, 1, 1, nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(GetObjectW(mono, sizeof desc, &desc), static_cast<int>(sizeof desc));
    EXPECT_EQ(desc.bmBitsPixel, 1);
    EXPECT_TRUE(DeleteObject(mono));
}

}  // namespace
