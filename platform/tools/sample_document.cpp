#include "sample_document.h"

namespace {

// The pages of the sample document.  Each page is started and ended even
// when nothing is drawn on it, so every one of them prints a sheet; the
// drawing calls add their content to these pages as the driver learns them.
bool CoverPage(HDC) { return true; }
bool BodyPage(HDC) { return true; }
bool ClosingPage(HDC) { return true; }

}  // namespace

int DrawSampleDocument(HDC hdc) {
    using PageFn = bool (*)(HDC);
    const PageFn pages[] = {CoverPage, BodyPage, ClosingPage};
    int n = 0;
    for (PageFn page : pages) {
        if (StartPage(hdc) <= 0) return -1;
        bool ok = page(hdc);
        if (EndPage(hdc) <= 0 || !ok) return -1;
        ++n;
    }
    return n;
}
