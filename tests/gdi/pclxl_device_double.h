// The device the PCL XL writers append to in the encoder tests: a PDEV whose
// output buffer writes out to a capture route (a handle whose writes land in
// `out`), and the device state the writers read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pcl6/gdi/pclxl.h"
#include "pclxl_bytes.h"

struct DeviceDouble {
    Bytes out;  // every byte written out of the buffer, in order
    std::string textLog;
};

extern DeviceDouble g_device;

// The device the writers get: a zeroed PDEV outside any job whose output
// buffer writes out to the capture route.
PDEV* TestPdev();
// A fresh double and device.
void ResetDevice();
// The placement scale terms the page-scale writer reads from the PDEV.
void SetScaleTerms(double k, double ax, double ay, double s);
// Writes the buffered bytes out and returns everything captured.
const Bytes& CapturedBytes();
