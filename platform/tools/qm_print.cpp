// qm-print: prints the built-in sample document through the whole road, as an
// application on the simulated machine would, and writes the job to a .pxl file.
//
//   qm-print [--root DIR] [--out FILE.pxl] [--paper A4|Letter|A5|Legal]
//            [--copies N] [--collate] [--duplex long|short] [--dpi 600|1200]
//            [--png PICTURE.png]
//            [--nup 2|4|8|16 [--order N] [--frames]] [--scale PERCENT] [--poster]
//            [--orientation portrait|landscape] [--reverse] [--duplex manual]
//
// --duplex manual prints two passes (the backs, then the fronts); the driver's
// own pages do not offer it, so it is set in the render settings of the
// printer DC, as a test does.
//
// With --png the job is one page with the picture, fitted into the printable
// area, in place of the sample document.
// The driver is installed on a queue of the machine when it is not there yet.
// The application's DEVMODE comes from DocumentPropertiesW, as an application
// gets it: the driver's settings, the options above laid over its public
// fields, then handed back to the driver to be checked.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <png.h>

#include "driver_setup.h"
#include "pclxl_decoder.h"
#include "sample_document.h"
#include "gdi/dc.h"
#include "gdi/engine.h"
#include "pcl6/gdi/pdev.h"
#include "ui/ui/devmode.h"
#include "win32.h"

namespace fs = std::filesystem;
using namespace winsim;

namespace {

constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";

struct Options {
    std::string root;
    std::string out = "sample.pxl";
    std::string paper;
    int copies = 1;
    bool collate = false;
    std::string duplex;
    int dpi = 0;
    std::string png;
    // Layout, set as the layout page sets it.
    int nup = 1;
    int order = 1;  // entry of the page-order list, from 1
    bool frames = false;
    int scale = 0;
    bool poster = false;
    std::string orientation;
    bool reverse = false;
};

// The layout options; false for a bad value.
bool ParseLayoutOption(const std::string& a, const std::function<bool(std::string&)>& value, Options& o, bool& known) {
    known = true;
    std::string v;
    if (a == "--nup") {
        if (!value(v)) return false;
        o.nup = std::atoi(v.c_str());
        return o.nup == 2 || o.nup == 4 || o.nup == 8 || o.nup == 16;
    }
    if (a == "--order") {
        if (!value(v)) return false;
        o.order = std::atoi(v.c_str());
        return o.order >= 1 && o.order <= 4;
    }
    if (a == "--frames") return o.frames = true;
    if (a == "--scale") {
        if (!value(v)) return false;
        o.scale = std::atoi(v.c_str());
        return o.scale >= 25 && o.scale <= 400;
    }
    if (a == "--poster") return o.poster = true;
    if (a == "--reverse") return o.reverse = true;
    if (a == "--orientation") {
        if (!value(o.orientation)) return false;
        return o.orientation == "portrait" || o.orientation == "landscape";
    }
    known = false;
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qm-print [--root DIR] [--out FILE.pxl] [--paper A4|Letter|A5|Legal] [--copies N] "
                 "[--collate] [--duplex long|short|manual] [--dpi 600|1200] [--png PICTURE.png]\n"
                 "                [--nup 2|4|8|16 [--order 1-4] [--frames]] [--scale 25-400] [--poster]\n"
                 "                [--orientation portrait|landscape] [--reverse]\n");
    return 2;
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--root") {
            if (!value(o.root)) return false;
        } else if (a == "--out") {
            if (!value(o.out)) return false;
        } else if (a == "--paper") {
            if (!value(o.paper)) return false;
        } else if (a == "--copies") {
            if (!value(v)) return false;
            o.copies = std::atoi(v.c_str());
            if (o.copies < 1 || o.copies > 999) return false;
        } else if (a == "--collate") {
            o.collate = true;
        } else if (a == "--duplex") {
            if (!value(o.duplex) || (o.duplex != "long" && o.duplex != "short" && o.duplex != "manual")) return false;
        } else if (a == "--dpi") {
            if (!value(v)) return false;
            o.dpi = std::atoi(v.c_str());
            if (o.dpi != 600 && o.dpi != 1200) return false;
        } else if (a == "--png") {
            if (!value(o.png)) return false;
        } else {
            bool known = false;
            if (!ParseLayoutOption(a, value, o, known) || !known) return false;
        }
    }
    // Two pages per sheet offer two orders, the other layouts four.
    if (o.nup == 2 && o.order > 2) return false;
    // The layout page offers scaling only for one page per sheet.
    return !((o.poster || o.nup > 1) && o.scale && o.scale != 100) && !(o.poster && o.nup > 1);
}

// The largest picture taken: 30000 pixels a side and 1 GB of 24-bit rows.
constexpr png_uint_32 kMaxPngSide = 30000;
constexpr size_t kMaxPngBytes = size_t{1} << 30;

// A PNG file as 24-bit top-down DIB rows (B, G, R; rows padded to 4 bytes),
// transparent parts laid over white.  False with the reason on bad input.
bool ReadPng(const std::string& path, LONG& width, LONG& height, std::vector<BYTE>& rows, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = image.message;
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
        png_image_free(&image);
        why = "the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels; at most " + std::to_string(kMaxPngSide) + " a side are printed";
        return false;
    }
    image.format = PNG_FORMAT_BGR;
    const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) / 4 * 4;
    if (stride * image.height > kMaxPngBytes) {
        png_image_free(&image);
        why = "the picture needs more than 1 GB";
        return false;
    }
    rows.assign(stride * image.height, 0xFF);
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, rows.data(), static_cast<png_int_32>(stride), nullptr)) {
        why = image.message;
        png_image_free(&image);
        return false;
    }
    width = static_cast<LONG>(image.width);
    height = static_cast<LONG>(image.height);
    return true;
}

// One page with the picture as large as the printable area allows.
int DrawPicture(HDC hdc, LONG width, LONG height, const std::vector<BYTE>& rows) {
    const double areaW = GetDeviceCaps(hdc, HORZRES), areaH = GetDeviceCaps(hdc, VERTRES);
    const double scale = std::min(areaW / width, areaH / height);
    const int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    if (StartPage(hdc) <= 0) return -1;
    const int drawn = StretchDIBits(hdc, static_cast<int>((areaW - w) / 2), static_cast<int>((areaH - h) / 2), w, h, 0,
                                    0, width, height, rows.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    if (EndPage(hdc) <= 0 || drawn != height) return -1;
    return 1;
}

bool PrepareMachine(const std::string& root) {
    bool fresh = !fs::exists(fs::path(root) / "machine.ini");
    if (fresh ? !Machine_Create(root) : !Machine_Use(root)) {
        std::fprintf(stderr, "cannot use a machine at %s\n", root.c_str());
        return false;
    }
    HANDLE h = nullptr;
    std::u16string q = kQueue;
    if (OpenPrinterW(q.data(), &h, nullptr)) {
        ClosePrinter(h);
        // Refresh the plug-in files from this build.
        std::error_code ec;
        std::string dir;
        MapPath(KnownFolder_DriverDir(), dir, nullptr);
        for (const char16_t* f : {kUiFile, kRenderFile})
            fs::copy_file(fs::path(QM_DRIVER_BUILD_DIR) / Narrow(f), fs::path(dir) / Narrow(f),
                          fs::copy_options::overwrite_existing, ec);
        return true;
    }
    std::string why;
    if (!InstallBuiltDriver(QM_DRIVER_BUILD_DIR, kQueue, u"USB001", &why)) {
        std::fprintf(stderr, "driver installation failed: %s\n", why.c_str());
        return false;
    }
    return true;
}

// The layout as the layout page stores it, by the UI plug-in's feature names.
void ApplyLayout(const Options& o, DEVMODEW* d) {
    if (d->dmDriverExtra < sizeof(UIPRIVDEVMODE)) return;
    UIPRIVDEVMODE* p = reinterpret_cast<UIPRIVDEVMODE*>(reinterpret_cast<BYTE*>(d) + d->dmSize);
    if (o.nup > 1) {
        p->MultipleUp = static_cast<SHORT>(o.nup);
        p->PageOrder = static_cast<SHORT>(o.nup == 2 ? o.order - 1 : o.order + 1);
    }
    if (o.frames) p->PageBorder = 1;
    if (o.reverse) p->ReverseOrder = 1;
    if (o.poster) p->MultipleUp = 22;
    if (o.scale) {
        // A scale is stored in dmScale and in ScalePercent.
        d->dmScale = static_cast<short>(o.scale);
        d->dmFields |= DM_SCALE;
        p->ScalePercent = static_cast<SHORT>(o.scale);
    }
    if (!o.orientation.empty()) {
        d->dmOrientation = o.orientation == "landscape" ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        d->dmFields |= DM_ORIENTATION;
    }
}

// The application's DEVMODE: the driver's settings with the chosen options.
std::vector<BYTE> MakeDevmode(const Options& o) {
    return ApplicationDevmode(kQueue, [&](DEVMODEW* d) {
        if (!o.paper.empty()) {
            short code = o.paper == "A4" ? DMPAPER_A4 : o.paper == "Letter" ? DMPAPER_LETTER : o.paper == "A5" ? DMPAPER_A5
                         : o.paper == "Legal" ? DMPAPER_LEGAL : 0;
            if (code) {
                d->dmPaperSize = code;
                d->dmFields |= DM_PAPERSIZE;
            }
        }
        d->dmCopies = static_cast<short>(o.copies);
        d->dmCollate = o.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
        d->dmFields |= DM_COPIES | DM_COLLATE;
        if (o.duplex == "long" || o.duplex == "short") {
            d->dmDuplex = o.duplex == "long" ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
            d->dmFields |= DM_DUPLEX;
        }
        ApplyLayout(o, d);
        if (o.dpi) {
            d->dmPrintQuality = static_cast<short>(o.dpi);
            d->dmYResolution = static_cast<short>(o.dpi);
            d->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) return Usage();
    if (o.root.empty()) {
        const char* env = std::getenv("QM_MACHINE_ROOT");
        o.root = env && *env ? env : "machine";
    }
    o.root = fs::absolute(o.root).string();
    LONG pngWidth = 0, pngHeight = 0;
    std::vector<BYTE> picture;
    if (!o.png.empty()) {
        std::string why;
        if (!ReadPng(o.png, pngWidth, pngHeight, picture, why)) {
            std::fprintf(stderr, "cannot print %s: %s\n", o.png.c_str(), why.c_str());
            return 1;
        }
    }
    if (!PrepareMachine(o.root)) return 1;

    std::vector<BYTE> dm = MakeDevmode(o);
    if (dm.empty()) std::fprintf(stderr, "note: the UI plug-in gave no DEVMODE; the queue's defaults are used\n");
    std::u16string q = kQueue;
    HDC hdc = CreateDCW(u"WINSPOOL", q.c_str(), nullptr,
                        dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data()));
    if (!hdc) {
        std::fprintf(stderr, "CreateDCW failed (error %u)\n", GetLastError());
        return 1;
    }
    if (o.duplex == "manual") {
        // Two-pass duplex, long-edge binding: a render setting of the DC's device.
        auto* pdev = reinterpret_cast<PDEV*>(Dc_Device(hdc)->Pdev());
        pdev->rmMaster.dmPrivate.bDocumentStyle = 4;
    }
    const std::u16string docName = o.png.empty() ? u"QM sample document" : Widen(fs::path(o.png).filename().string());
    DOCINFOW di{sizeof(DOCINFOW), docName.c_str(), nullptr, nullptr, 0};
    int job = StartDocW(hdc, &di);
    int pages = 0;
    bool ok = job > 0;
    if (ok) {
        pages = o.png.empty() ? DrawSampleDocument(hdc) : DrawPicture(hdc, pngWidth, pngHeight, picture);
        ok = pages >= 0 && EndDoc(hdc) > 0;
    }
    if (!ok) {
        std::fprintf(stderr, "printing failed (error %u)\n", GetLastError());
        if (job > 0) AbortDoc(hdc);
        DeleteDC(hdc);
        return 1;
    }
    DeleteDC(hdc);

    std::string bytes;
    if (!Spooler_JobBytes(static_cast<DWORD>(job), bytes)) {
        std::fprintf(stderr, "the spooler kept no job %d\n", job);
        return 1;
    }
    std::ofstream out(o.out, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
        return 1;
    }
    pxl::Job decoded = pxl::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::cout << "printed \"" << Narrow(docName) << "\" as job " << job << " on \"" << Narrow(q) << "\"\n"
              << "  " << pages << " pages drawn, " << decoded.OpsNamed("BeginPage").size() << " sheets in the job, "
              << bytes.size() << " bytes\n"
              << "  written to " << fs::absolute(o.out).string() << "\n";
    if (!decoded.Ok()) {
        std::cout << "  the job does not decode cleanly:\n" << decoded.ErrorText();
        return 1;
    }
    return 0;
}
