// qm-print: prints the built-in sample document (or pictures, one page each)
// through the whole road, as an application on the simulated machine would,
// and writes the job to a .pxl file.  `qm-print --help` lists the options.
//
// The driver is installed on a queue of the machine when it is not there yet
// (and its files refreshed from this build when they differ).  The
// application's DEVMODE comes from DocumentPropertiesW, as an application gets
// it: the driver's settings, the options laid over its public fields, then
// handed back to the driver to be checked.
//
// --duplex manual prints two passes (the backs, then the fronts); the driver's
// own pages do not offer it, so it is set in the render settings of the
// printer DC, as a test does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "caps_report.h"
#include "driver_setup.h"
#include "pclxl_summary.h"
#include "picture.h"
#include "sample_document.h"
#include "gdi/dc.h"
#include "gdi/engine.h"
#include "pcl6/gdi/pdev.h"
#include "ui/ui/devmode.h"
#include "ui/ui/watermark.h"
#include "ui/ui/watermarklist.h"
#include "win32.h"

namespace fs = std::filesystem;
using namespace winsim;

namespace {

constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";

struct Options {
    std::string root;
    bool create = false;
    std::string out = "sample.pxl";
    short paper = 0;
    int copies = 1;
    bool collate = false;
    short duplex = 0;  // DMDUP_*; 0 keeps the driver's setting
    int dpi = 0;
    std::vector<std::string> pictures;
    bool caps = false;
    bool manualDuplex = false;  // two passes: the backs, then the fronts
    // Booklets and overlay forms: render settings the driver's pages do not offer.
    bool booklet = false;
    std::string formName;  // the overlay form recorded or merged
    BYTE formMode = 0;     // 1 merge the form, 2 record it
    // Layout, set as the layout page sets it.
    int nup = 1;
    int order = 1;  // entry of the page-order list, from 1
    bool frames = false;
    int scale = 0;
    bool poster = false;
    std::string orientation;
    bool reverse = false;
    // Watermark: an entry of the watermark list, or a bitmap file.
    int watermark = -1;
    std::string watermarkImage;
    bool help = false;
};

// The driver's paper list: the names its paper pages show (the text before
// the size), with their DEVMODE paper codes.
struct Paper {
    const char* name;
    short code;
};
const Paper kPapers[] = {
    {"Letter", DMPAPER_LETTER},
    {"A4", DMPAPER_A4},
    {"Legal", DMPAPER_LEGAL},
    {"B5", DMPAPER_B5},
    {"Envelope Monarch", DMPAPER_ENV_MONARCH},
    {"Envelope DL", DMPAPER_ENV_DL},
    {"Envelope C5", DMPAPER_ENV_C5},
    {"Envelope #10", DMPAPER_ENV_10},
    {"A5", DMPAPER_A5},
    {"Japanese Postcard", DMPAPER_JAPANESE_POSTCARD},
    {"Big 16K", 250},
    {"16K", 245},
    {"Big 32K", 252},
    {"32K", 246},
    {"A6", DMPAPER_A6},
    {"Envelope B5", DMPAPER_ENV_B5},
    {"Executive", DMPAPER_EXECUTIVE},
    {"Folio", DMPAPER_FOLIO},
    {"Oficio", 243},
    {"Statement", DMPAPER_STATEMENT},
    {"Envelope C6", DMPAPER_ENV_C6},
    {"Envelope ZL", 242},
    {"B6", 241},
    {"Long Paper", 240},
    {"Envelope Yougata 4", 276},
    {"Double Japanese Postcard", 277},
    {"Envelope Younaga 3", 278},
    {"Envelope Nagagata 3", 279},
    {"Envelope Yougata 2", 280},
};

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string PaperNames() {
    std::string s;
    for (const Paper& p : kPapers) s += (s.empty() ? "" : ", ") + std::string(p.name);
    return s;
}

const char* PaperName(short code) {
    for (const Paper& p : kPapers)
        if (p.code == code) return p.name;
    return nullptr;
}

// One command-line option.  `set` takes the value (empty for a switch) and
// returns "" or what is wrong with it.
struct OptionSpec {
    const char* name;
    const char* value;  // the value's placeholder; nullptr for a switch
    const char* help;
    std::function<std::string(Options&, const std::string&)> set;
};

// A whole number within [lo, hi], or false.
bool ParseCount(const std::string& v, int lo, int hi, int& out) {
    if (v.empty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoi(v);
    return out >= lo && out <= hi;
}

// An overlay form's name: a file name in the driver's forms folder.
std::string SetForm(Options& o, const std::string& name, BYTE mode) {
    if (o.formMode && o.formMode != mode) return "give either --overlay or --overlay-record";
    if (name.empty() || name.size() > 200 || name.find("..") != std::string::npos ||
        name.find_first_of("\\/:*?\"<>|") != std::string::npos)
        return "a form name is a file name of the forms folder, without a folder, drive or \"..\"";
    o.formName = name;
    o.formMode = mode;
    return std::string();
}

const std::vector<OptionSpec>& OptionTable() {
    static const std::vector<OptionSpec> table = {
        {"--root", "DIR", "the simulated machine (default: $QM_MACHINE_ROOT, else ./machine)",
         [](Options& o, const std::string& v) {
             o.root = v;
             return std::string();
         }},
        {"--create", nullptr, "make the machine at the root when there is none yet",
         [](Options& o, const std::string&) {
             o.create = true;
             return std::string();
         }},
        {"--out", "FILE.pxl", "where the job is written (default: sample.pxl)",
         [](Options& o, const std::string& v) {
             o.out = v;
             return v.empty() ? std::string("an empty file name") : std::string();
         }},
        {"--paper", "NAME", "paper of the driver's list, any case (Letter, A4, Legal, A5, B5, Executive, ...)",
         [](Options& o, const std::string& v) {
             for (const Paper& p : kPapers)
                 if (SameText(v, p.name)) {
                     o.paper = p.code;
                     return std::string();
                 }
             return "the paper names are " + PaperNames();
         }},
        {"--copies", "N", "copies, 1 to 999 (default 1)",
         [](Options& o, const std::string& v) {
             return ParseCount(v, 1, 999, o.copies) ? std::string() : std::string("copies are a whole number from 1 to 999");
         }},
        {"--collate", nullptr, "collate the copies",
         [](Options& o, const std::string&) {
             o.collate = true;
             return std::string();
         }},
        {"--duplex", "long|short|off|manual", "print on both sides, bound on the long or short edge, on one side, or in two passes",
         [](Options& o, const std::string& v) {
             if (v == "long") o.duplex = DMDUP_VERTICAL;
             else if (v == "short") o.duplex = DMDUP_HORIZONTAL;
             else if (v == "off") o.duplex = DMDUP_SIMPLEX;
             else if (v == "manual") o.manualDuplex = true;
             else return std::string("the values are long, short, off and manual");
             return std::string();
         }},
        {"--dpi", "600|1200", "resolution",
         [](Options& o, const std::string& v) {
             if (v == "600" || v == "1200") {
                 o.dpi = std::stoi(v);
                 return std::string();
             }
             return std::string("the values are 600 and 1200");
         }},
        {"--png", "PICTURE", "print a picture, PNG or binary PNM (may be given more than once; one page each)",
         [](Options& o, const std::string& v) {
             o.pictures.push_back(v);
             return std::string();
         }},
        {"--nup", "2|4|8|16", "pages per sheet",
         [](Options& o, const std::string& v) {
             if (v == "2" || v == "4" || v == "8" || v == "16") {
                 o.nup = std::stoi(v);
                 return std::string();
             }
             return std::string("the values are 2, 4, 8 and 16");
         }},
        {"--order", "N", "page order on the sheet: entry 1 to 4 of the layout page's list (1 or 2 for 2-up)",
         [](Options& o, const std::string& v) {
             return ParseCount(v, 1, 4, o.order) ? std::string() : std::string("the orders are 1 to 4");
         }},
        {"--frames", nullptr, "a frame around each page on the sheet",
         [](Options& o, const std::string&) {
             o.frames = true;
             return std::string();
         }},
        {"--scale", "PERCENT", "scale the page, 25 to 400",
         [](Options& o, const std::string& v) {
             return ParseCount(v, 25, 400, o.scale) ? std::string() : std::string("the scale is a whole number from 25 to 400");
         }},
        {"--poster", nullptr, "print each page as a 2 x 2 poster",
         [](Options& o, const std::string&) {
             o.poster = true;
             return std::string();
         }},
        {"--orientation", "portrait|landscape", "page orientation",
         [](Options& o, const std::string& v) {
             if (v != "portrait" && v != "landscape") return std::string("the values are portrait and landscape");
             o.orientation = v;
             return std::string();
         }},
        {"--watermark", "N", "the watermark of entry N of the watermark list (0 none, 1 Confidential, 2 Watermark, ...)",
         [](Options& o, const std::string& v) {
             return ParseCount(v, 0, kWatermarkListMax - 1, o.watermark)
                        ? std::string()
                        : "the entries are numbered 0 to " + std::to_string(kWatermarkListMax - 1);
         }},
        {"--watermark-image", "FILE.BMP", "a bitmap file printed as the watermark on every page",
         [](Options& o, const std::string& v) {
             o.watermarkImage = v;
             return v.empty() ? std::string("an empty file name") : std::string();
         }},
        {"--reverse", nullptr, "print the pages in reverse order",
         [](Options& o, const std::string&) {
             o.reverse = true;
             return std::string();
         }},
        {"--booklet", nullptr, "print a booklet: two pages a side, in the order of a folded stack",
         [](Options& o, const std::string&) {
             o.booklet = true;
             return std::string();
         }},
        {"--overlay-record", "NAME", "print nothing; record the first page as the overlay form NAME",
         [](Options& o, const std::string& v) { return SetForm(o, v, 2); }},
        {"--overlay", "NAME", "print every page over the overlay form NAME",
         [](Options& o, const std::string& v) { return SetForm(o, v, 1); }},
        {"--caps", nullptr, "print nothing; list what an application learns from DeviceCapabilitiesW",
         [](Options& o, const std::string&) {
             o.caps = true;
             return std::string();
         }},
        {"--help", nullptr, "show this help",
         [](Options& o, const std::string&) {
             o.help = true;
             return std::string();
         }},
    };
    return table;
}

std::string UsageText() {
    std::string s = "usage: qm-print [OPTION]... [PICTURE]...\n"
                    "Prints the sample document, or the pictures (PNG or binary PNM, one page each), on the simulated\nmachine's "
                    "queue and writes the job to a .pxl file.\n\n";
    for (const OptionSpec& opt : OptionTable()) {
        std::string left = std::string("  ") + opt.name + (opt.value ? std::string(" ") + opt.value : "");
        if (left.size() < 24) left.resize(24, ' ');
        else left += "  ";
        s += left + opt.help + "\n";
    }
    s += "\nWithout --paper, --copies, --duplex or --dpi the driver's settings hold "
         "(Letter, 1 copy, duplex on the long edge, 600 dpi).\n";
    return s;
}

// "" or the problem with the command line.
std::string ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h") a = "--help";
        if (a.size() < 2 || a[0] != '-') {
            o.pictures.push_back(a);
            continue;
        }
        std::string value;
        size_t eq = a.find('=');
        bool inlineValue = eq != std::string::npos && a.rfind("--", 0) == 0;
        if (inlineValue) value = a.substr(eq + 1), a = a.substr(0, eq);
        auto opt = std::find_if(OptionTable().begin(), OptionTable().end(),
                                 [&](const OptionSpec& s) { return a == s.name; });
        if (opt == OptionTable().end()) return "unknown option " + a + " (qm-print --help lists them)";
        if (opt->value && !inlineValue) {
            if (i + 1 >= argc) return a + " needs a value: " + opt->name + " " + opt->value;
            value = argv[++i];
        } else if (!opt->value && inlineValue) {
            return a + " takes no value";
        }
        std::string why = opt->set(o, value);
        if (!why.empty()) return a + " " + value + ": " + why;
    }
    // Two pages per sheet offer two orders, the other layouts four.
    if (o.nup == 2 && o.order > 2) return "--order: two pages per sheet offer the orders 1 and 2";
    if (o.order > 1 && o.nup == 1) return "--order needs --nup";
    // The layout page offers scaling only for one page per sheet.
    if ((o.poster || o.nup > 1) && o.scale && o.scale != 100) return "--scale: scaling is offered only for one page per sheet";
    if (o.poster && o.nup > 1) return "--poster and --nup cannot be combined";
    if (o.watermark >= 0 && !o.watermarkImage.empty()) return "--watermark and --watermark-image cannot be combined";
    return "";
}

// Source rows handed over in one drawing call.
constexpr LONG kBandRows = 256;

// One page with the picture as large as the printable area allows, handed
// over at its own depth as an application hands a DIB, a band of rows at a
// time (each band drawn on the page rows its source rows fall on).
// "" or what failed.
std::string DrawPicture(HDC hdc, Picture& p) {
    const double areaW = GetDeviceCaps(hdc, HORZRES), areaH = GetDeviceCaps(hdc, VERTRES);
    const double scale = std::min(areaW / p.width, areaH / p.height);
    const LONG w = std::max(1, static_cast<int>(p.width * scale)), h = std::max(1, static_cast<int>(p.height * scale));
    const LONG left = static_cast<LONG>((areaW - w) / 2), top = static_cast<LONG>((areaH - h) / 2);
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    const DWORD used = p.bits == 1 ? 2 : p.bits == 8 ? 256 : 0;
    std::copy(p.colours, p.colours + used, info.colours);
    if (StartPage(hdc) <= 0) return "the page could not be started: " + DescribeError(GetLastError());
    // The page row of a source row's top edge.
    auto pageRow = [&](LONG y) { return top + static_cast<LONG>(static_cast<long long>(y) * h / p.height); };
    std::string why;
    for (LONG y = 0; y < p.height; y += kBandRows) {
        const LONG rows = std::min(kBandRows, p.height - y);
        const BYTE* bits = p.Rows(y, rows, why);
        if (!bits) return why;
        const LONG from = pageRow(y), to = pageRow(y + rows);
        if (to <= from) continue;  // a band reduced to nothing
        info.header = {sizeof(BITMAPINFOHEADER), p.width, -rows, 1, static_cast<WORD>(p.bits), BI_RGB, 0, 0, 0, used, 0};
        if (StretchDIBits(hdc, left, from, w, to - from, 0, 0, p.width, rows, bits,
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY) != rows)
            return "drawing failed: " + DescribeError(GetLastError());
    }
    if (EndPage(hdc) <= 0) return "the page could not be ended: " + DescribeError(GetLastError());
    return "";
}

// "" or why the job cannot be written to path.  Checked before printing.
std::string CheckOut(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) return ec.message();
    if (fs::is_directory(p, ec)) return "it is a folder";
    fs::path dir = p.parent_path();
    if (!fs::is_directory(dir, ec)) return "the folder " + dir.string() + " does not exist";
    if (::access(dir.c_str(), W_OK) != 0) return "the folder " + dir.string() + " cannot be written";
    if (fs::exists(p, ec) && ::access(p.c_str(), W_OK) != 0) return "the file cannot be written";
    return "";
}

// "" or why the machine cannot be used.  Makes it only with --create.
std::string PrepareMachine(const Options& o) {
    std::error_code ec;
    const fs::path root = fs::absolute(o.root, ec);
    if (!fs::exists(root / "machine.ini", ec)) {
        if (!o.create)
            return "no machine at " + root.string() + ": add --create to make one there, or run winsim-machine create " +
                   root.string();
        if (fs::exists(root, ec) && !(fs::is_directory(root, ec) && fs::is_empty(root, ec)))
            return root.string() + " exists and is not a machine; choose an empty or new folder";
        fs::create_directories(root, ec);
        if (ec) return "cannot make " + root.string() + ": " + ec.message();
        // Runs started together make the machine once: the first under the
        // folder's lock makes it, the others find it made.
        int dirFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) ::flock(dirFd, LOCK_EX);
        bool made = fs::exists(root / "machine.ini", ec) ? Machine_Use(root.string()) : Machine_Create(root.string());
        if (dirFd >= 0) ::close(dirFd);
        if (!made) return "cannot make a machine at " + root.string();
    } else if (!Machine_Use(root.string())) {
        return "cannot use the machine at " + root.string();
    }
    std::string why;
    if (!EnsureBuiltDriver(QM_DRIVER_BUILD_DIR, kQueue, u"USB001", &why)) return "driver installation failed: " + why;
    return "";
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

// "" or why the bitmap cannot be a watermark.  Checked before the machine is touched.
std::string CheckWatermarkImage(const std::string& file) {
    std::string ext = fs::path(file).extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext != ".BMP") return "the file name must end in .bmp";
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    if (!in || !in.read(magic, 2)) return "it cannot be read";
    if (magic[0] != 'B' || magic[1] != 'M') return "it is not a bitmap";
    return "";
}

// The watermark record the options choose, looked up on the machine: an entry
// of the user's watermark list, or the bitmap copied into the machine's public
// pictures folder.  "" or what is wrong.
std::string ResolveWatermark(const Options& o, WatermarkRecord* out) {
    if (o.watermark >= 0) {
        const std::vector<WatermarkRecord> list = WatermarkList_Load();
        if (o.watermark >= static_cast<int>(list.size()))
            return "--watermark " + std::to_string(o.watermark) + ": the watermark list has the entries 0 to " +
                   std::to_string(static_cast<int>(list.size()) - 1);
        *out = list[static_cast<size_t>(o.watermark)];
        return "";
    }
    const std::string name = fs::path(o.watermarkImage).filename().string();
    const std::u16string folder = KnownFolder_Public() + u"\\Pictures";
    const std::u16string target = folder + u"\\" + Widen(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string host;
    DWORD err = 0;
    if (!MapPath(target, host, &err)) return "cannot place the bitmap on the machine: " + DescribeError(err);
    std::error_code ec;
    const std::string tmp = host + ".part" + std::to_string(::getpid());
    if (!fs::copy_file(o.watermarkImage, tmp, fs::copy_options::overwrite_existing, ec) ||
        std::rename(tmp.c_str(), host.c_str()) != 0) {
        fs::remove(tmp, ec);
        return "cannot copy " + o.watermarkImage + " onto the machine";
    }
    if (!Watermark_ImagePathAcceptable(target.c_str()))
        return "--watermark-image " + o.watermarkImage + ": not a bitmap the driver prints (size or header)";
    WatermarkRecord r{};
    r.sId = std::min<SHORT>(WatermarkList_NextId(), kWatermarkIdMax);
    r.sKind = 2;
    for (size_t i = 0; i < 32 && i < name.size(); ++i) r.szName[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
    for (size_t i = 0; i < 259 && i < target.size(); ++i) r.szFile[i] = target[i];
    r.sSize = 72;
    r.sImageScale = 100;
    r.sPosition = 5;
    r.sReserved802 = 1;
    r.sHorzPercent = 50;
    r.sVertPercent = 50;
    r.sGreyLevel = 1;
    *out = r;
    return "";
}

// The application's DEVMODE: the driver's settings with the chosen options.
std::vector<BYTE> MakeDevmode(const Options& o, const WatermarkRecord* watermark) {
    return ApplicationDevmode(kQueue, [&](DEVMODEW* d) {
        if (o.paper) {
            d->dmPaperSize = o.paper;
            d->dmFields |= DM_PAPERSIZE;
        }
        d->dmCopies = static_cast<short>(o.copies);
        d->dmCollate = o.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
        d->dmFields |= DM_COPIES | DM_COLLATE;
        if (o.duplex) {
            d->dmDuplex = o.duplex;
            d->dmFields |= DM_DUPLEX;
        }
        ApplyLayout(o, d);
        if (watermark && d->dmDriverExtra >= sizeof(UIPRIVDEVMODE))
            reinterpret_cast<UIPRIVDEVMODE*>(reinterpret_cast<BYTE*>(d) + d->dmSize)->WatermarkData = *watermark;
        if (o.dpi) {
            d->dmPrintQuality = static_cast<short>(o.dpi);
            d->dmYResolution = static_cast<short>(o.dpi);
            d->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        }
    });
}

// The settings the job prints with, in words, for the sample's first page.
std::vector<std::u16string> SettingsLines(const std::vector<BYTE>& dm, const std::string& root) {
    std::vector<std::u16string> lines;
    if (dm.size() < sizeof(DEVMODEW)) {
        lines.push_back(u"Settings: the queue's defaults");
        return lines;
    }
    const auto* d = reinterpret_cast<const DEVMODEW*>(dm.data());
    const char* paper = PaperName(d->dmPaperSize);
    lines.push_back(u"Paper: " + (paper ? Widen(paper) : u"code " + Widen(std::to_string(d->dmPaperSize))) +
                    (d->dmOrientation == DMORIENT_LANDSCAPE ? u", landscape" : u", portrait"));
    lines.push_back(u"Copies: " + Widen(std::to_string(d->dmCopies)) +
                    (d->dmCopies > 1 ? (d->dmCollate == DMCOLLATE_TRUE ? u", collated" : u", not collated") : u""));
    lines.push_back(std::u16string(u"Sides: ") + (d->dmDuplex == DMDUP_VERTICAL     ? u"both, bound on the long edge"
                                                  : d->dmDuplex == DMDUP_HORIZONTAL ? u"both, bound on the short edge"
                                                                                    : u"one"));
    lines.push_back(u"Resolution: " + Widen(std::to_string(d->dmPrintQuality)) + u" dpi");
    lines.push_back(u"Printer: " + std::u16string(kQueue));
    lines.push_back(u"Machine: " + Widen(root));
    return lines;
}

// Copies the spooled job to `out` through a new file renamed over it.
std::string WriteOut(const std::string& jobFile, const std::string& out) {
    std::string tmp = out + ".part" + std::to_string(::getpid());
    std::error_code ec;
    if (!fs::copy_file(jobFile, tmp, fs::copy_options::overwrite_existing, ec)) return ec.message();
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::string why = std::strerror(errno);
        fs::remove(tmp, ec);
        return why;
    }
    return "";
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "qm-print: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string bad = ParseArgs(argc, argv, o);
    if (!bad.empty()) {
        std::fprintf(stderr, "qm-print: %s\n", bad.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (o.root.empty()) {
        const char* env = std::getenv("QM_MACHINE_ROOT");
        o.root = env && *env ? env : "machine";
    }
    o.root = fs::absolute(o.root).string();
    // Everything the user gave is checked before the machine is touched.
    if (std::string why = CheckOut(o.out); !why.empty()) return Fail("cannot write " + o.out + ": " + why);
    for (const std::string& picture : o.pictures) {
        Picture header;
        std::string why;
        if (!header.Open(picture, why)) return Fail("cannot print " + picture + ": " + why);
    }
    if (!o.watermarkImage.empty()) {
        if (std::string why = CheckWatermarkImage(o.watermarkImage); !why.empty())
            return Fail("--watermark-image " + o.watermarkImage + ": " + why);
    }
    if (std::string why = PrepareMachine(o); !why.empty()) return Fail(why);
    WatermarkRecord watermark{};
    const bool withWatermark = o.watermark >= 0 || !o.watermarkImage.empty();
    if (withWatermark) {
        if (std::string why = ResolveWatermark(o, &watermark); !why.empty()) return Fail(why);
    }

    std::vector<BYTE> dm = MakeDevmode(o, withWatermark ? &watermark : nullptr);
    if (dm.empty()) std::fprintf(stderr, "qm-print: note: the UI plug-in gave no DEVMODE; the queue's defaults are used\n");
    std::u16string q = kQueue;
    if (o.caps) {
        std::cout << CapabilityReport(q, dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data()));
        return 0;
    }
    HDC hdc = CreateDCW(u"WINSPOOL", q.c_str(), nullptr,
                        dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data()));
    if (!hdc) return Fail("cannot open the printer: " + DescribeError(GetLastError()));
    if (o.manualDuplex) {
        // Two-pass duplex, long-edge binding: a render setting of the DC's device.
        auto* pdev = reinterpret_cast<PDEV*>(Dc_Device(hdc)->Pdev());
        pdev->rmMaster.dmPrivate.bDocumentStyle = 4;
    }
    if (o.booklet || o.formMode) {
        // Booklets and overlay forms are render settings of the DC's device.
        RENDERPRIVDEVMODE& p = reinterpret_cast<PDEV*>(Dc_Device(hdc)->Pdev())->rmMaster.dmPrivate;
        if (o.booklet) p.bBookletPrint = 1;
        if (o.formMode) {
            const std::u16string name = Widen(o.formName);
            std::fill(std::begin(p.szFormsFolder), std::end(p.szFormsFolder), u'\0');
            std::copy(name.begin(), name.end(), p.szFormsFolder);
            p.bOverlay = o.formMode;
        }
    }
    const std::u16string docName = o.pictures.empty()        ? u"QM sample document"
                                   : o.pictures.size() == 1 ? Widen(fs::path(o.pictures[0]).filename().string())
                                                            : Widen(std::to_string(o.pictures.size()) + " pictures");
    DOCINFOW di{sizeof(DOCINFOW), docName.c_str(), nullptr, nullptr, 0};
    int job = StartDocW(hdc, &di);
    int pages = 0;
    std::string why;
    bool ok = job > 0;
    if (!ok) why = "the job could not be started: " + DescribeError(GetLastError());
    if (ok && o.pictures.empty()) {
        pages = DrawSampleDocument(hdc, SettingsLines(dm, o.root));
        ok = pages >= 0;
        if (!ok) why = "drawing the sample document failed: " + DescribeError(GetLastError());
    }
    // One picture at a time: each is read, drawn and let go before the next.
    for (size_t i = 0; ok && i < o.pictures.size(); ++i) {
        Picture picture;
        if (!picture.Open(o.pictures[i], why) || !(why = DrawPicture(hdc, picture)).empty()) {
            why = "cannot print " + o.pictures[i] + ": " + why;
            ok = false;
        } else {
            ++pages;
        }
    }
    if (ok && EndDoc(hdc) <= 0) {
        why = "the job could not be finished: " + DescribeError(GetLastError());
        ok = false;
    }
    if (!ok) {
        if (job > 0) AbortDoc(hdc);
        DeleteDC(hdc);
        return Fail("printing failed: " + why);
    }
    DeleteDC(hdc);

    const std::string jobFile = Machine_Root() + "/spool/" + std::to_string(job) + ".job";
    if (std::string w = WriteOut(jobFile, o.out); !w.empty()) return Fail("cannot write " + o.out + ": " + w);
    std::ifstream in(o.out, std::ios::binary);
    pxl::Summary s = pxl::Summarize(in);
    const std::string side = s.duplex ? " (both sides)" : " (one side)";
    std::cout << "printed \"" << Narrow(docName) << "\" as job " << job << " on \"" << Narrow(q) << "\"\n"
              << "  " << pages << (pages == 1 ? " page" : " pages") << " drawn; the job holds " << s.pages
              << (s.pages == 1 ? " side" : " sides") << side << "\n";
    if (s.SidesPrinted() != static_cast<uint64_t>(s.pages)) {
        std::cout << "  " << o.copies << " copies"
                  << (o.copies > 1 ? (o.collate ? ", collated" : ", not collated (each page repeated)") : "")
                  << ": the printer prints " << s.SidesPrinted() << " sides on " << s.SheetsPrinted() << " sheets\n";
    } else {
        std::cout << "  " << o.copies << (o.copies == 1 ? " copy" : " copies") << ": " << s.SidesPrinted()
                  << " sides on " << s.SheetsPrinted() << (s.SheetsPrinted() == 1 ? " sheet\n" : " sheets\n");
    }
    if (withWatermark)
        std::cout << "  watermark \"" << Narrow(watermark.szName) << "\" ("
                  << (watermark.sKind == 2 ? "image " + Narrow(watermark.szFile)
                      : watermark.sKind == 1 ? "text \"" + Narrow(watermark.szText) + "\""
                                             : std::string("none"))
                  << ") at the end of every page\n";
    if (o.formMode == 2) std::cout << "  the first page was recorded as the overlay form \"" << o.formName << "\"\n";
    std::cout << "  " << s.bytes << " bytes written to " << fs::absolute(o.out).string() << "\n"
              << "  spooler job file " << jobFile << "\n";
    // A recording job sends the printer nothing at all.
    if (!s.error.empty() && !(o.formMode == 2 && s.bytes == 0)) {
        std::cout << "  the job does not read cleanly: " << s.error << "\n";
        return 1;
    }
    return 0;
}
