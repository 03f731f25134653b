// A device at a page start for the state writers' tests: every cache reset,
// what a writer sends read back through the output buffer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pclxl/pclxl_decoder.h"
#include "pclxl_device_double.h"

class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDevice();
        pdev = TestPdev();
        Gx_ResetPageState(pdev);
        Tx_ResetPageState(pdev);
    }

    // What write sends, out of the output buffer.
    Bytes Raw(const std::function<void(PDEV*)>& write)
    {
        CapturedBytes();
        g_device.out.clear();
        write(pdev);
        return CapturedBytes();
    }
    // The reader's listing of what write sends; fails on a reader error.
    std::string Write(const std::function<void(PDEV*)>& write)
    {
        pxl::Job job = pxl::DecodeFragment(Raw(write));
        EXPECT_TRUE(job.Ok()) << job.ErrorText() << pxl::Listing(job);
        return pxl::Listing(job);
    }
    std::string Reported() const { return pdev->job.szErrorText; }
    void ClearReport() { pdev->job.szErrorText[0] = 0; }

    PDEV* pdev = nullptr;
};
