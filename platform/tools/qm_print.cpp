// qm-print: prints the built-in sample document through the whole road, as an
// application on the simulated machine would, and writes the job to a .pxl file.
//
//   qm-print [--root DIR] [--out FILE.pxl] [--paper A4|Letter|A5|Legal]
//            [--copies N] [--collate] [--duplex long|short] [--dpi 600|1200]
//            [--png PICTURE.png]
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
#include <iostream>
#include <string>
#include <vector>

#include "driver_setup.h"
#include "pclxl_decoder.h"
#include "picture.h"
#include "sample_document.h"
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
};

int Usage() {
    std::fprintf(stderr,
                 "usage: qm-print [--root DIR] [--out FILE.pxl] [--paper A4|Letter|A5|Legal] [--copies N] "
                 "[--collate] [--duplex long|short] [--dpi 600|1200] [--png PICTURE.png]\n");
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
            if (!value(o.duplex) || (o.duplex != "long" && o.duplex != "short")) return false;
        } else if (a == "--dpi") {
            if (!value(v)) return false;
            o.dpi = std::atoi(v.c_str());
            if (o.dpi != 600 && o.dpi != 1200) return false;
        } else if (a == "--png") {
            if (!value(o.png)) return false;
        } else {
            return false;
        }
    }
    return true;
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
        if (!o.duplex.empty()) {
            d->dmDuplex = o.duplex == "long" ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
            d->dmFields |= DM_DUPLEX;
        }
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
        if (!ReadPngFile(o.png, pngWidth, pngHeight, picture, why)) {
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
