#include "sample_document.h"

namespace {

// A page with nothing drawn on it: the sheet still prints.
bool BlankPage(HDC) { return true; }

}  // namespace

int DrawSampleDocument(HDC hdc) {
    using PageFn = bool (*)(HDC);
    const PageFn pages[] = {BlankPage};
    int n = 0;
    for (PageFn page : pages) {
        if (StartPage(hdc) <= 0) return -1;
        bool ok = page(hdc);
        if (EndPage(hdc) <= 0 || !ok) return -1;
        ++n;
    }
    return n;
}
