// Colour translation objects (XLATEOBJ) as the engine hands them to a
// driver: identity, red-blue swap, an index table, or 16-bit bit fields.
#pragma once

#include <vector>

#include "winddi.h"

#define XO_DESTDCPALETTE 3

// XLATEOBJ_iXlate (declared with the DDI) is defined here: identity, the
// red-blue exchange, tables and 16-bit bit fields.
extern "C" {
// Up to cPal entries of the source or destination palette into pPal; with a
// NULL pPal the number of entries.
WINAPI_EXPORT ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);
}

namespace winsim {

// One translation object, self-contained: the XLATEOBJ the driver sees
// carries all it needs (the table of an indexed source; for bit fields the
// three masks, on which pulXlate points without XO_TABLE).
class WINAPI_EXPORT XlateObject {
public:
    // Source pixels read as 0x00RRGGBB (a BGR DIB) for an RGB device.
    static XlateObject Identity();
    static XlateObject SwapRedBlue();
    // Indexed source: each index stands for a COLORREF (red in the low byte).
    static XlateObject Table(const std::vector<ULONG>& colours);
    // 16-bit source with these masks (5-5-5 or 5-6-5).
    static XlateObject BitFields(ULONG red, ULONG green, ULONG blue);

    XLATEOBJ* Get() { return &xo_; }
    XlateObject(const XlateObject& other) : xo_(other.xo_), data_(other.data_) { Fix(); }
    XlateObject& operator=(const XlateObject& other) {
        xo_ = other.xo_;
        data_ = other.data_;
        Fix();
        return *this;
    }

private:
    XlateObject() = default;
    void Fix() { xo_.pulXlate = data_.empty() ? nullptr : data_.data(); }
    XLATEOBJ xo_{};
    std::vector<ULONG> data_;
};

}  // namespace winsim
