// Prints blank pages on a queue, as an application with this DEVMODE would,
// and decodes the spooled job with the tests' PCL XL decoder.  beforeStart,
// when given, sees the printer DC before the document starts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pclxl/pclxl_decoder.h"
#include "platform/win32.h"

inline pxl::Job PrintBlankPages(const char16_t* queue, const DEVMODEW* dm, int pages = 1,
                                const std::function<void(HDC)>& beforeStart = {}) {
    HDC hdc = CreateDCW(u"WINSPOOL", queue, nullptr, dm);
    EXPECT_NE(hdc, nullptr);
    if (!hdc) return {};
    if (beforeStart) beforeStart(hdc);
    DOCINFOW di{sizeof(DOCINFOW), u"Blank pages", nullptr, nullptr, 0};
    const int job = StartDocW(hdc, &di);
    EXPECT_GT(job, 0);
    for (int i = 0; i < pages; ++i) {
        StartPage(hdc);
        EndPage(hdc);
    }
    EndDoc(hdc);
    DeleteDC(hdc);
    std::string bytes;
    EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job), bytes));
    pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(decoded.Ok()) << decoded.ErrorText();
    return decoded;
}
