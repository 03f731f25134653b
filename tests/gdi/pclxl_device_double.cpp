#include "pclxl_device_double.h"

#include "pcl6/gdi/pdev.h"

DeviceDouble g_device;

PDEV* TestPdev()
{
    static PDEV* pdev = new PDEV();
    return pdev;
}

void ResetDevice()
{
    g_device = DeviceDouble();
    *TestPdev() = PDEV();
}

BOOL Spool_Write(PDEV*, const void* bytes, DWORD length)
{
    g_device.writes++;
    if (g_device.aborted) return 0;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    g_device.out.insert(g_device.out.end(), p, p + length);
    return 1;
}

void Pclxl_GetScaleTerms(PDEV*, double* k, double* ax, double* ay, double* s)
{
    *k = g_device.k;
    *ax = g_device.ax;
    *ay = g_device.ay;
    *s = g_device.s;
}

void Pclxl_LogText(PDEV*, const BYTE* bytes, DWORD length) { g_device.textLog.append(bytes, bytes + length); }

void JobCtrl_ComputeShiftScale(PDEV*, double* xFactor, double* yFactor)
{
    *xFactor = g_device.xShift;
    *yFactor = g_device.yShift;
}
