// Test double of the device the PCL XL writers append to: Spool_Write
// captures the bytes, and the device state the writers read is set here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pcl6/gdi/pclxl.h"
#include "pclxl_bytes.h"

struct DeviceDouble {
    Bytes out;             // every byte written, in order
    int writes = 0;        // Spool_Write calls
    bool aborted = false;  // Spool_Write drops the bytes and returns 0
    double k = 1, ax = 1, ay = 1, s = 1;  // placement scale terms
    double xShift = 1, yShift = 1;        // binding-offset shrink factors
    std::string textLog;
};

extern DeviceDouble g_device;

// The device the writers get: a zeroed PDEV outside any job.
PDEV* TestPdev();
// A fresh double and device.
void ResetDevice();
