// Printing as an application prints: the built driver installed on a queue,
// a printer DC on it and the spooled job read back with the tests' PCL XL
// decoder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_setup.h"
#include "pclxl/pclxl_decoder.h"
#include "support/machine_fixture.h"

class PrintFixture : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallDriver();
        devmode_ = winsim::DriverDefaultDevmode(kQueue);
        ASSERT_GE(devmode_.size(), sizeof(DEVMODEW));
    }
    void TearDown() override
    {
        if (hdc_) DeleteDC(hdc_);
        MachineTest::TearDown();
    }
    // The spooler's bytes of job, decoded; the test fails when they do not
    // decode cleanly.
    static pxl::Job SpooledJob(int job)
    {
        std::string bytes;
        EXPECT_TRUE(winsim::Spooler_JobBytes(static_cast<DWORD>(job), bytes)) << job;
        pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(decoded.Ok()) << decoded.ErrorText();
        return decoded;
    }

    std::vector<unsigned char> devmode_;
    HDC hdc_ = nullptr;
    int job_ = 0;
};
