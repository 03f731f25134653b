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
//
// The job is written once: the spooled job is handed to --out by a link on
// the same file system (else copied once into a file of no name, named when
// whole, summarised as it streams; "--out -" writes it to standard output and
// the summary to the error stream), and the spooler's copy is then deleted,
// as the spooler deletes a printed job, unless --keep-job asks to keep it.
// A file written over keeps its permissions.  An --out that is one of the
// run's inputs (under any name) or the machine's own is refused, as every
// bad value is: with 2, before anything is done.
//
// --watermark N takes entry N of the user's watermark list, read (never
// written) from the UI plug-in's per-user settings file as any program may
// read it; the application's DEVMODE carries the record in its private part
// (pcl6/intrface/uidevmode.h).
//
// --overlay-record prints nothing and writes no job file.  An interrupt or
// termination aborts the job as AbortDoc does and removes what the run made
// for it.
//
// `tools/`: `winsim-machine` (make and inspect machines), `qm-print` (prints the sample document or
// pictures as an application does; its options are one table, `OptionTable`, each entry parsing and
// checking its own value), `qm-snapshot` (pictures of the property pages) and `qm-rescomp` (the
// resource compiler). `qm-print` checks every input before it touches the machine, copies the
// spooled job to `--out` through a new file and reads its summary as a stream
// (`tools/pclxl/pclxl_summary`: PJL copies and duplex, pages and their copies; nothing of the job
// is held). The sample document's first page names the job's settings; the others hold text, line
// art and pictures. Pictures (`picture.cpp`: PNG through libpng, binary PNM read with pread a
// band at a time) are read in order on the other cores ahead of the page drawn (`PictureQueue`,
// up to 48 MB of rows; PNG pictures up to three quarters of each one's rows and 256 MB), and handed to the
// driver at their own depth with `StretchDIBits`, a band of 256 rows at a time, each band on the
// page rows its source rows fall on, so memory stays bounded whatever the picture or the number
// of pages.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "caps_report.h"
#include "driver_setup.h"
#include "pclxl/pclxl_summary.h"
#include "picture.h"
#include "sample_document.h"
#include "gdi/dc.h"
#include "gdi/engine.h"
#include "files/hostfile.h"
#include "kernel/pause_point.h"
#include "pcl6/intrface/duplexpapers.h"
#include "pcl6/intrface/rendersettings.h"
#include "pcl6/intrface/uidevmode.h"
#include "tool_main.h"
#include "watermark_list.h"
#include "win32.h"

namespace fs = std::filesystem;
using namespace winsim;

namespace {

constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";

// ---- Interrupts ----------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own (blocked in
// every other thread): it notes the signal, which the printing checks between
// bands, pages and blocks, and takes the job off the spooler, so that the
// driver's next write to it fails and a replay stops.  When the run has not
// ended a few seconds later (or at a second signal) the thread removes the
// run's temporary files itself and ends the process; the spooler then knows
// the job as aborted, its writer gone.

std::atomic<int> g_signal{0};
std::atomic<DWORD> g_job{0};
std::mutex g_tempLock;
std::vector<std::string> g_temporaries;  // host files this run made and removes when it stops early

bool Interrupted() { return g_signal.load() != 0; }

void AddTemporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_tempLock);
    g_temporaries.push_back(path);
}

void DropTemporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_tempLock);
    g_temporaries.erase(std::remove(g_temporaries.begin(), g_temporaries.end(), path), g_temporaries.end());
}

void RemoveTemporaries() {
    std::lock_guard<std::mutex> lock(g_tempLock);
    for (const std::string& path : g_temporaries) ::unlink(path.c_str());
    g_temporaries.clear();
}

void WatchSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        g_signal = sig;
        if (DWORD job = g_job.load()) Spooler_DeleteJob(job);
        timespec step{0, 100 * 1000 * 1000};
        for (int i = 0; i < 50; ++i) {
            siginfo_t info;
            if (sigtimedwait(&set, &info, &step) > 0) break;  // asked again: stop now
        }
        RemoveTemporaries();
        static const char kText[] = "qm-print: interrupted; the job was aborted\n";
        if (::write(2, kText, sizeof kText - 1) < 0) {
        }
        _exit(128 + sig);
    }).detach();
}

int StopInterrupted(HDC hdc, int job) {
    if (hdc && job > 0) AbortDoc(hdc);
    if (hdc) DeleteDC(hdc);
    if (job > 0) Spooler_DeleteJob(static_cast<DWORD>(job));
    RemoveTemporaries();
    const int sig = g_signal.load();
    std::fprintf(stderr, "qm-print: interrupted (%s); the job was aborted and its files removed\n",
                 sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    return 128 + sig;
}

struct Options {
    std::string root;
    bool create = false;
    std::string printer;  // the queue; "" for the machine's default one that uses this driver
    bool keepJob = false;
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
// the size), with their DEVMODE paper codes.  The paper page offers printing
// on both sides only of the papers the duplex unit takes (DuplexPaper_Takes).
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
// The user's own paper sizes the paper page prints on one side only.
constexpr short kOneSidedCustomFirst = 288, kOneSidedCustomLast = 308;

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

// Whether the paper can be printed in that duplex mode (DMDUP_*), as the
// paper and basic pages allow it.
bool PaperTakesDuplex(short code, short mode) {
    if (mode < DMDUP_VERTICAL || mode > DMDUP_HORIZONTAL) return true;
    for (const Paper& p : kPapers)
        if (p.code == code) return DuplexPaper_Takes(code);
    return !(code >= kOneSidedCustomFirst && code <= kOneSidedCustomLast);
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
             return v.empty() ? std::string("an empty folder name") : std::string();
         }},
        {"--create", nullptr, "make the machine at the root, and the queue, when there is none yet",
         [](Options& o, const std::string&) {
             o.create = true;
             return std::string();
         }},
        {"--printer", "NAME", "the queue (default: the machine's default printer when it uses this driver, else the first queue "
         "that does)",
         [](Options& o, const std::string& v) {
             o.printer = v;
             return v.empty() || v.size() > 200 ? std::string("a queue name of 1 to 200 characters") : std::string();
         }},
        {"--keep-job", nullptr, "keep the job in the machine's spooler after it is written to --out",
         [](Options& o, const std::string&) {
             o.keepJob = true;
             return std::string();
         }},
        {"--out", "FILE.pxl", "where the job is written (default: sample.pxl; - for standard output)",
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
        {"--duplex", "long|short|off|manual",
         "print on both sides, bound on the long or short edge, on one side, or in two passes (the backs, then "
         "the fronts, turned by 180 degrees with all their pages, for the stack turned over end to end between "
         "the passes: bound on the long edge)",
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
        {"--scale", "PERCENT", "scale the page, 25 to 400 (100 is its own size; any other scale is for one page per sheet: not "
         "with --nup, --poster or --booklet)",
         [](Options& o, const std::string& v) {
             return ParseCount(v, 25, 400, o.scale) ? std::string() : std::string("the scale is a whole number from 25 to 400");
         }},
        {"--poster", nullptr,
         "print each page as a 2 x 2 poster, a tile to a sheet (not with --duplex long or short; with --duplex "
         "manual each tile is a side of its own)",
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
        {"--watermark", "N",
         "the watermark of entry N of the watermark list (0 none, 1 Confidential, 2 Watermark, ...), on every "
         "page, within the page in N-up cells and booklet halves",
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
        {"--reverse", nullptr,
         "print the pages in reverse order, on one side (not with --duplex long, short or manual, nor --booklet)",
         [](Options& o, const std::string&) {
             o.reverse = true;
             return std::string();
         }},
        {"--booklet", nullptr,
         "print a booklet: two pages a side, on both sides, in the order of a folded stack (bound on the long "
         "edge unless --duplex short or manual; with manual the inner sides come first, then the outer ones, "
         "bound as on the short edge, as the stack turns over end to end; every binding folds into a readable "
         "booklet; not with --duplex off, --reverse, a --scale other than 100, --poster or --nup)",
         [](Options& o, const std::string&) {
             o.booklet = true;
             return std::string();
         }},
        {"--overlay-record", "NAME", "print nothing; record the first page as the overlay form NAME",
         [](Options& o, const std::string& v) { return SetForm(o, v, 2); }},
        {"--overlay", "NAME",
         "print every page over the overlay form NAME (the form lies under each page, placed, turned and scaled "
         "with it: N-up cells, booklet halves, poster tiles, scaled pages)",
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
    // Each option's text in a column from the 25th character, its lines
    // broken between words to at most 100 characters.
    constexpr size_t kIndent = 24, kWidth = 100;
    for (const OptionSpec& opt : OptionTable()) {
        std::string line = std::string("  ") + opt.name + (opt.value ? std::string(" ") + opt.value : "");
        if (line.size() < kIndent) line.resize(kIndent, ' ');
        else line += "  ";
        bool first = true;
        std::istringstream words(opt.help);
        for (std::string word; words >> word; first = false) {
            if (!first && line.size() + 1 + word.size() > kWidth) {
                s += line + "\n";
                line = std::string(kIndent, ' ') + word;
            } else {
                line += (first ? "" : " ") + word;
            }
        }
        s += line + "\n";
    }
    s += "\nWithout --paper, --copies, --duplex or --dpi the driver's settings hold (Letter, 1 copy, duplex on\n"
         "the long edge, 600 dpi).\n";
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
    // The layout page offers scaling only for one page per sheet; a booklet
    // fits its pages to half a sheet.
    if (o.scale && o.scale != 100) {
        if (o.poster) return "--scale cannot be combined with --poster: a poster enlarges each page to its tiles";
        if (o.nup > 1) return "--scale cannot be combined with --nup: scaling is offered only for one page per sheet";
        if (o.booklet) return "--scale cannot be combined with --booklet: a booklet fits its pages to half a sheet";
    }
    if (o.poster && o.nup > 1) return "--poster and --nup cannot be combined";
    if (o.watermark >= 0 && !o.watermarkImage.empty()) return "--watermark and --watermark-image cannot be combined";
    if (o.caps && o.formMode == 2)
        return "--caps and --overlay-record cannot be combined: each prints nothing, --caps lists the capabilities and "
               "--overlay-record records a form";
    // The rules of the driver's pages: a booklet has its own imposition; the
    // basic page offers two-sided printing only without poster printing and
    // reverse order, and only on papers that can be printed on both sides.
    if (o.booklet && o.poster) return "--booklet and --poster cannot be combined: a booklet prints two pages a side";
    if (o.booklet && o.nup > 1) return "--booklet and --nup cannot be combined: a booklet prints two pages a side";
    const char* duplexName = o.manualDuplex              ? "manual"
                             : o.duplex == DMDUP_VERTICAL ? "long"
                             : o.duplex == DMDUP_HORIZONTAL ? "short"
                                                            : nullptr;
    // A booklet is folded: it needs both sides of its sheets.  Without
    // --duplex it is bound on the long edge.
    if (o.booklet) {
        if (o.reverse)
            return "--booklet and --reverse cannot be combined: a booklet prints on both sides, in the order of a folded "
                   "stack, and reverse order prints on one side only";
        if (o.duplex == DMDUP_SIMPLEX)
            return "--booklet cannot be combined with --duplex off: a booklet prints on both sides of its sheets";
        if (!duplexName) {
            o.duplex = DMDUP_VERTICAL;
            duplexName = "long";
        }
        if (o.paper && !o.manualDuplex && !PaperTakesDuplex(o.paper, o.duplex))
            return std::string("--paper ") + PaperName(o.paper) +
                   " is printed on one side only: it cannot be combined with --booklet, which prints on both sides";
    }
    // A poster's tiles are one side each; with two passes each tile is a
    // side of its own.
    const char* oneSided = o.poster && !o.manualDuplex ? "--poster" : o.reverse ? "--reverse" : nullptr;
    if (oneSided && duplexName)
        return std::string(oneSided) + " prints on one side only (the driver's pages turn two-sided printing off " +
               "for it): it cannot be combined with --duplex " + duplexName;
    if (oneSided || o.poster) o.duplex = DMDUP_SIMPLEX;
    if (o.paper && duplexName && !o.manualDuplex && !PaperTakesDuplex(o.paper, o.duplex))
        return std::string("--paper ") + PaperName(o.paper) + " is printed on one side only: it cannot be combined with --duplex " +
               duplexName;
    return "";
}

// Source rows handed over in one drawing call.
constexpr LONG kBandRows = 256;
// Rows a picture read ahead on other cores may hold before they are drawn:
// its part of kAheadBytes, or for a PNG picture three quarters of its own
// rows when that is more; all the pictures together at most kAheadMost (a
// few bands of the picture drawn may go past it).  Three quarters of a PNG
// photograph's rows let the pictures be decoded side by side rather than
// nearly one at a time.
constexpr size_t kAheadBytes = size_t{48} << 20;
constexpr size_t kAheadMost = size_t{256} << 20;
// Pictures read at once, at most.
constexpr unsigned kMostReaders = 7;

// One page with the picture as large as the printable area allows, handed
// over at its own depth as an application hands a DIB, a band of rows at a
// time (each band drawn on the page rows its source rows fall on).
// "" or what failed.
std::string DrawPicture(HDC hdc, const Picture& p, PictureQueue& rows) {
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
    for (LONG y = 0; y < p.height;) {
        if (Interrupted()) return "interrupted";
        const PictureQueue::Band* band = rows.NextBand(why);
        if (!band) return why;
        const LONG rowsIn = band->count;
        const LONG from = pageRow(band->first), to = pageRow(band->first + rowsIn);
        y = band->first + rowsIn;
        if (to <= from) continue;  // a band reduced to nothing
        info.header = {sizeof(BITMAPINFOHEADER), p.width, -rowsIn, 1, static_cast<WORD>(p.bits), BI_RGB, 0, 0, 0, used, 0};
        if (StretchDIBits(hdc, left, from, w, to - from, 0, 0, p.width, rowsIn, band->bytes.data(),
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY) != rowsIn)
            return "drawing failed: " + DescribeError(GetLastError());
    }
    if (EndPage(hdc) <= 0) return "the page could not be ended: " + DescribeError(GetLastError());
    return "";
}

// Where the job goes: the file named, or the target its symbolic links lead
// to.  An existing device or FIFO is written into as it is; anything else is
// replaced by a new file renamed over it.
struct OutTarget {
    std::string path;
    bool special = false;
    int fd = -1;  // an open descriptor written into: standard output for "-"
    bool replaces = false;  // a regular file is there: the new one takes its mode
    mode_t mode = 0;
};

// Whether a path lies on one of the kernel's own file systems (/proc, /sys
// and their kin), whose files are controls, not places for a job.
bool OnKernelFileSystem(const std::string& path) {
    struct statfs info;
    if (::statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0UL:      // proc
    case 0x62656572UL:  // sysfs
    case 0x27e0ebUL:    // cgroup
    case 0x63677270UL:  // cgroup2
    case 0x64626720UL:  // debugfs
    case 0x74726163UL:  // tracefs
    case 0x73636673UL:  // securityfs
    case 0xcafe4a11UL:  // bpf
    case 0x6e736673UL:  // nsfs
    case 0x42494e4dUL:  // binfmt_misc
    case 0xde5e81e4UL:  // efivarfs
        return true;
    default:
        return false;
    }
}

// "" or why the job cannot be written to path.  Checked before printing;
// follows symbolic links to the file they name.
// The descriptor a path names: "-" is standard output, /dev/stdout,
// /dev/stderr, /dev/fd/N and /proc/self/fd/N the descriptor itself (their
// links lead to "pipe:[...]" or "socket:[...]", which are no paths); -1 for
// any other path.
int DescriptorOf(const std::string& given) {
    if (given == "-" || given == "/dev/stdout") return 1;
    if (given == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string pre = prefix;
        if (given.size() > pre.size() && given.size() <= pre.size() + 6 && given.compare(0, pre.size(), pre) == 0 &&
            given.find_first_not_of("0123456789", pre.size()) == std::string::npos)
            return std::stoi(given.substr(pre.size()));
    }
    return -1;
}

std::string ResolveOut(const std::string& given, OutTarget& target) {
    if (const int fd = DescriptorOf(given); fd >= 0) {
        const std::string name = fd == 1 ? "standard output" : "descriptor " + std::to_string(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return name + " is not open";
        if (::isatty(fd)) return name + " is a terminal: send it to a file or a program (--out - > job.pxl)";
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return name + " is not open for writing";
        target.path = given == "-" ? "standard output" : given;
        target.fd = fd;
        return "";
    }
    std::error_code ec;
    fs::path p = fs::absolute(given, ec);
    if (ec) return ec.message();
    if (!given.empty() && given.back() == '/') return "it names a folder; give a file name";
    struct stat st {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        const fs::path dir = fs::canonical(p.parent_path(), ec);
        if (ec || !fs::is_directory(dir, ec)) return "the folder " + p.parent_path().string() + " does not exist";
        p = dir / p.filename();
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return std::strerror(errno);
            break;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == 40) return "too many symbolic links";
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return ec.message();
        p = next.is_absolute() ? next : p.parent_path() / next;
        exists = false;
    }
    const std::string dir = p.parent_path().string();
    const std::string shown = p.string() == fs::absolute(given, ec).string() ? "" : " (" + p.string() + ")";
    if (p.string().rfind("/proc/", 0) == 0 || p.string().rfind("/sys/", 0) == 0 ||
        OnKernelFileSystem(exists ? p.string() : dir))
        return "it lies on the kernel's /proc or /sys file system" + shown + "; choose a file";
    target.path = p.string();
    target.special = false;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return "it is a folder" + shown;
        if (S_ISSOCK(st.st_mode)) return "it is a socket" + shown;
        if (S_ISBLK(st.st_mode)) return "it is a disk (block device)" + shown + "; choose a file";
        if (!S_ISREG(st.st_mode)) {
            // A character device or a FIFO: the job is written into it.
            if (::access(p.c_str(), W_OK) != 0) return "it cannot be written" + shown;
            target.special = true;
            return "";
        }
        if (::access(p.c_str(), W_OK) != 0) return "the file cannot be written" + shown;
        target.replaces = true;
        target.mode = st.st_mode & 0777;
    }
    if (::access(dir.c_str(), W_OK) != 0) return "the folder " + dir + " cannot be written";
    return "";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The program file that `out` is, under any name, in words ("" for none):
// this program, the stand-in library it runs on, and the built plug-ins and
// their data and language files, which --create copies onto a machine.
std::string OwnProgramFile(const struct stat& out) {
    struct stat mine {};
    if (::stat("/proc/self/exe", &mine) == 0 && SameFile(mine, out)) return "this program";
    Dl_info library{};
    if (::dladdr(reinterpret_cast<const void*>(&Spooler_Jobs), &library) && library.dli_fname &&
        ::stat(library.dli_fname, &mine) == 0 && SameFile(mine, out))
        return std::string("the stand-in library ") + library.dli_fname;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(QM_DRIVER_BUILD_DIR, ec)) {
        if (e.path().filename().string().rfind("QM-L740", 0) != 0) continue;
        if (::stat(e.path().c_str(), &mine) == 0 && SameFile(mine, out))
            return "the built driver's file " + e.path().string() + " (--create copies it onto a machine)";
    }
    return "";
}

// "" or why the job must not go where --create is about to make the
// machine's folder, or a folder above it: the job could not take that name.
std::string FolderCreateMakes(const OutTarget& target, const Options& o) {
    if (!o.create || target.fd >= 0) return "";
    std::error_code ec;
    fs::path root = fs::path(o.root).lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    for (fs::path d = root; !d.empty() && !fs::exists(d, ec); d = d.parent_path()) {
        if (fs::weakly_canonical(d, ec) == fs::path(target.path))
            return d == root
                       ? "it is the machine's folder, which --create makes; choose a file outside " + o.root
                       : "--create makes it a folder, to hold the machine at " + o.root + "; choose another file";
        if (d == d.parent_path()) break;
    }
    return "";
}

// "" or why the job must not go to the target: it is one of the run's own
// inputs (the same file under any name, a link or another path), or it is
// the machine's (in the machine's folder, or one of its files linked from
// elsewhere).  The job would take the place of what it is made from.
std::string OutClash(const OutTarget& target, const Options& o) {
    struct stat out {};
    std::string where = target.path;  // the target's path, to see whether it lies in the machine
    bool exists;
    if (target.fd >= 0) {
        exists = ::fstat(target.fd, &out) == 0;
        char link[PATH_MAX] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(target.fd);
        const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
        where = n > 0 && link[0] == '/' ? std::string(link, static_cast<size_t>(n)) : std::string();
    } else {
        exists = ::stat(target.path.c_str(), &out) == 0;
    }
    const bool file = exists && S_ISREG(out.st_mode);
    struct stat in {};
    for (const std::string& picture : o.pictures)
        if (file && ::stat(picture.c_str(), &in) == 0 && SameFile(in, out))
            return "it is the picture " + picture + ", which this run prints; choose another file";
    if (file && !o.watermarkImage.empty() && ::stat(o.watermarkImage.c_str(), &in) == 0 && SameFile(in, out))
        return "it is the bitmap " + o.watermarkImage + " of --watermark-image; choose another file";
    if (file) {
        if (std::string own = OwnProgramFile(out); !own.empty())
            return "it is " + own + ", one of this program's own files; choose another file";
    }
    struct stat root {};
    if (::stat(o.root.c_str(), &root) != 0) return FolderCreateMakes(target, o);  // no machine there yet
    const std::string inMachine = "; the machine's files are its own: choose a file outside " + o.root;
    if (!where.empty()) {
        struct stat folder {};
        for (fs::path d = fs::path(where).parent_path(); !d.empty(); d = d.parent_path()) {
            if (::stat(d.c_str(), &folder) == 0 && SameFile(folder, root)) return "it lies in the machine's folder" + inMachine;
            if (d == d.parent_path()) break;
        }
    }
    // A file of the machine's linked from elsewhere.
    if (file && out.st_nlink > 1 && out.st_dev == root.st_dev) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(o.root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            struct stat mine {};
            if (::lstat(it->path().c_str(), &mine) == 0 && SameFile(mine, out))
                return "it is the machine's file " + it->path().string() + " under another name" + inMachine;
        }
    }
    return "";
}

bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size) {
        ssize_t w = ::write(fd, bytes, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

// Reads a job file for the summary and, when given an output, writes each
// block read into it: the job is copied and summarised in one pass.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(int in, int out) : in_(in), out_(out), block_(1 << 20) {}
    const std::string& Error() const { return error_; }
    // Copies what the summary did not read (every block read is already written).
    void Drain() {
        setg(eback(), egptr(), egptr());
        while (underflow() != traits_type::eof()) setg(eback(), egptr(), egptr());
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (!error_.empty()) return traits_type::eof();
        if (Interrupted()) {
            error_ = "interrupted";
            return traits_type::eof();
        }
        ssize_t n;
        do n = ::read(in_, block_.data(), block_.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) error_ = std::string("reading the spooled job: ") + std::strerror(errno);
        if (n <= 0) return traits_type::eof();
        if (out_ >= 0 && !WriteAll(out_, block_.data(), static_cast<size_t>(n))) {
            error_ = std::strerror(errno);
            return traits_type::eof();
        }
        setg(block_.data(), block_.data(), block_.data() + n);
        return traits_type::to_int_type(block_[0]);
    }

private:
    int in_, out_;
    std::vector<char> block_;
    std::string error_;
};

// Summarises the job file, copying it into `out` as it is read when out >= 0.
std::string SummariseJob(const std::string& jobFile, int out, pxl::Summary& summary) {
    int in = ::open(jobFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "cannot read the spooled job " + jobFile + ": " + std::strerror(errno);
    TeeBuffer tee(in, out);
    std::istream stream(&tee);
    summary = pxl::Summarize(stream);
    tee.Drain();
    ::close(in);
    return tee.Error();
}

// Opens a device or FIFO for writing.  A FIFO that no program reads yet
// would hold the run without a word: it is told, then waited for.
int OpenSpecial(const std::string& path) {
    int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (out < 0 && errno == ENXIO) {
        std::fprintf(stderr, "qm-print: waiting for a program to read the FIFO %s (Ctrl-C aborts the job)\n",
                     path.c_str());
        do out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        while (out < 0 && errno == EINTR);
        return out;
    }
    if (out >= 0) {
        const int flags = ::fcntl(out, F_GETFL);
        if (flags >= 0) ::fcntl(out, F_SETFL, flags & ~O_NONBLOCK);
    }
    return out;
}

// A file of no name in folder dir, for writing (-1 when the file system cannot
// make one): what a killed run leaves of it, the system removes.
int OpenNamelessFile(const std::string& dir) {
    int fd;
    do fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives a nameless file the name path (which must not exist).
bool NameFile(int fd, const std::string& path) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Whether the job was taken off the spooler (cancelled) since it began; a
// record that cannot be read is no cancel.
bool JobTakenOff(DWORD job) { return Spooler_JobRecord(job) == SpoolJobRecord::kGone; }

// "" while the job is on the spooler, else why it cannot be handed on.
std::string JobRecordProblem(DWORD job) {
    switch (Spooler_JobRecord(job)) {
    case SpoolJobRecord::kPresent: return "";
    case SpoolJobRecord::kGone: return "the job was cancelled";
    case SpoolJobRecord::kUnreadable: break;
    }
    return "the spooler's record of job " + std::to_string(job) + " cannot be read: " + DescribeError(GetLastError());
}

// What a run whose job was cancelled says: the job is gone, and the target
// was not written (or holds what reached it when it is no file).
int Cancelled(const std::string& job, const Options& o, const OutTarget& target) {
    std::fprintf(stderr, "qm-print: %s was cancelled: it was taken off the spooler while it was written; %s\n",
                 job.c_str(),
                 target.fd >= 0 || target.special ? ("what reached " + target.path + " is not a whole job").c_str()
                                                  : (o.out + " was not written").c_str());
    return 1;
}

// Hands the spooled job to the target, written once: into a descriptor, a
// device or a FIFO directly; else as a new file in the target's folder,
// renamed over the target.  On the same file system that file is a link to
// the job file, made once the job has been read; on another the job is copied
// into a file of no name, named only when whole, so that a run killed while
// copying leaves nothing behind (a file system without nameless files gets a
// hidden ".NAME.partPID", which the run removes when it stops, but a kill
// cannot).
std::string Deliver(const std::string& jobFile, DWORD jobId, const OutTarget& target, pxl::Summary& summary) {
    if (target.fd >= 0) return SummariseJob(jobFile, target.fd, summary);
    if (target.special) {
        int out = OpenSpecial(target.path);
        if (out < 0) return std::strerror(errno);
        std::string why = SummariseJob(jobFile, out, summary);
        if (::close(out) != 0 && why.empty()) why = std::strerror(errno);
        return why;
    }
    const fs::path t = target.path;
    const std::string tmp = (t.parent_path() / ("." + t.filename().string() + ".part" + std::to_string(::getpid()))).string();
    ::unlink(tmp.c_str());
    AddTemporary(tmp);
    std::string why;
    struct stat job {}, dir {};
    const bool sameFileSystem = ::stat(jobFile.c_str(), &job) == 0 &&
                                ::stat(t.parent_path().c_str(), &dir) == 0 && job.st_dev == dir.st_dev;
    bool named = false;
    if (sameFileSystem) {
        why = SummariseJob(jobFile, -1, summary);
        if (!why.empty()) {
            DropTemporary(tmp);
            return why;
        }
        named = ::link(jobFile.c_str(), tmp.c_str()) == 0;
    }
    if (!named) {
        int out = OpenNamelessFile(t.parent_path().string());
        const bool nameless = out >= 0;
        if (!nameless) out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) {
            why = std::strerror(errno);
        } else {
            why = SummariseJob(jobFile, out, summary);
            if (why.empty() && nameless && !NameFile(out, tmp)) why = std::strerror(errno);
            if (::close(out) != 0 && why.empty()) why = std::strerror(errno);
        }
    }
    // The file replaced keeps its permissions, as a file written over does.
    if (why.empty() && target.replaces && ::chmod(tmp.c_str(), target.mode) != 0) why = std::strerror(errno);
    // A job cancelled until now is not handed over: the target stays as it
    // was.  The check and the rename are one step under the spooler's records
    // lock, so that no cancel lands between them.
    PausePoint("deliver");
    if (why.empty()) {
        SpoolerRecordsLock records;
        if (!records.Held())
            why = "the spooler's records lock cannot be taken: " + DescribeError(GetLastError());
        if (why.empty()) why = JobRecordProblem(jobId);
        if (why.empty() && std::rename(tmp.c_str(), target.path.c_str()) != 0) why = std::strerror(errno);
    }
    if (!why.empty()) ::unlink(tmp.c_str());
    DropTemporary(tmp);
    return why;
}

// "" or why the machine cannot be used.  Makes it only with --create.
// Making a machine is exclusive: runs started together on one folder take
// the folder's lock in turn; the first finds it empty and makes the machine,
// the others wait for it and find the machine made.  A machine is looked at
// only under that lock while --create may be making it.
std::string PrepareMachine(const Options& o) {
    std::error_code ec;
    const fs::path root = fs::absolute(o.root, ec);
    if (!o.create) {
        if (!fs::exists(root / "machine.ini", ec))
            return "no machine at " + root.string() + ": add --create to make one there, or run winsim-machine create " +
                   root.string();
        if (!Machine_Use(root.string())) return "cannot use the machine at " + root.string();
        return MachineRegistryProblem();
    }
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        return root.string() + " exists and is not a machine; choose an empty or new folder";
    fs::create_directories(root, ec);
    if (ec) return "cannot make " + root.string() + ": " + ec.message();
    const int dirFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return "cannot open " + root.string() + ": " + std::strerror(errno);
    PausePoint("create-lock");
    int locked;
    do locked = ::flock(dirFd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    std::string why;
    if (locked != 0) {
        why = "cannot lock " + root.string() + ": " + std::strerror(errno);
    } else if (fs::exists(root / "machine.ini", ec)) {
        if (!Machine_Use(root.string())) why = "cannot use the machine at " + root.string();
    } else if (!fs::is_empty(root, ec)) {
        why = root.string() + " exists and is not a machine; choose an empty or new folder";
    } else if (::access(root.c_str(), W_OK | X_OK) != 0) {  // a read-only file system, say
        why = "cannot make a machine at " + root.string() + ": " + std::strerror(errno);
    } else if (std::string reason; !Machine_Create(root.string(), MachineSettings(), &reason)) {
        why = "cannot make a machine at " + root.string() + ": " + reason;
    }
    ::close(dirFd);
    return why.empty() ? MachineRegistryProblem() : why;
}

// Whether the queue prints through this driver's graphics plug-in; its
// driver's name in *driver.
bool UsesThisDriver(const std::u16string& queue, std::u16string* driver = nullptr) {
    HANDLE hp = nullptr;
    std::u16string q = queue;
    if (!OpenPrinterW(q.data(), &hp, nullptr)) return false;
    DWORD needed = 0;
    GetPrinterDriverW(hp, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    bool ours = false;
    if (needed && GetPrinterDriverW(hp, nullptr, 2, buf.data(), needed, &needed)) {
        const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(buf.data());
        if (driver && di->pName) *driver = di->pName;
        const std::u16string path = di->pDriverPath ? di->pDriverPath : u"";
        const size_t cut = path.find_last_of(u"\\/");
        ours = EqualsNoCase(cut == std::u16string::npos ? path : path.substr(cut + 1), kRenderFile);
    }
    ClosePrinter(hp);
    return ours;
}

bool QueueExists(const std::u16string& queue) {
    HANDLE hp = nullptr;
    std::u16string q = queue;
    if (!OpenPrinterW(q.data(), &hp, nullptr)) return false;
    ClosePrinter(hp);
    return true;
}

// The local queues in the spooler's order.
std::vector<std::u16string> LocalQueues() {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed ? needed : 1);
    std::vector<std::u16string> names;
    if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count))
        for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<const PRINTER_INFO_4W*>(buf.data())[i].pPrinterName);
    return names;
}

// The queue the job goes to, in *queue: the one --printer names, else the
// machine's default printer when it uses this driver, else the first queue
// that does.  The queue is found first and nothing on the machine changes
// when there is none; then the driver's files are refreshed from the build,
// and a queue is added (on USB001) only with --create.  "" or why there is none.
std::string ChooseQueue(const Options& o, std::u16string* queue) {
    std::u16string wanted = Widen(o.printer);
    bool found = false;
    if (!o.printer.empty()) {
        if (QueueExists(wanted)) {
            std::u16string driver;
            if (!UsesThisDriver(wanted, &driver))
                return "the queue \"" + o.printer + "\" prints with the driver \"" + Narrow(driver) + "\", not with this one";
            found = true;
        } else if (!o.create) {
            return "no queue \"" + o.printer + "\" on the machine: add --create to add it (on port USB001), or leave out --printer for the default printer";
        }
    } else {
        WCHAR name[256] = {};
        DWORD size = 256;
        if (GetDefaultPrinterW(name, &size) && UsesThisDriver(name)) {
            wanted = name;
            found = true;
        }
        for (const std::u16string& q : LocalQueues())
            if (!found && UsesThisDriver(q)) {
                wanted = q;
                found = true;
            }
        if (!found && !o.create)
            return "no queue on the machine prints with this driver: add --create to add \"" + Narrow(kQueue) +
                   "\" (on port USB001), or name one with --printer";
        if (!found) wanted = kQueue;
    }
    std::string why;
    if (!EnsureBuiltDriver(QM_DRIVER_BUILD_DIR, found ? u"" : wanted, found ? u"" : u"USB001", &why))
        return (found ? "driver installation failed: " : "adding the queue failed: ") + why;
    *queue = wanted;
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
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a file";
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    if (!in || !in.read(magic, 2)) return "it cannot be read";
    if (magic[0] != 'B' || magic[1] != 'M') return "it is not a bitmap";
    return "";
}

// Copies src into the new file `host` (never into one that is there: false
// with errno EEXIST, nothing touched), taken as the run's temporary under
// the temporaries' lock, so that an interrupt removes it only once it is
// this run's.  False with errno set when the copy failed (its part removed).
bool CopyToNewTemporary(const std::string& src, const std::string& host) {
    std::lock_guard<std::mutex> lock(g_tempLock);
    if (!HostFile_CopyToNew(src, host, false, nullptr)) return false;
    g_temporaries.push_back(host);
    return true;
}

// Whether the driver can draw the bitmap as a watermark: the system reads
// it as a bitmap (as the driver loads it) and it is no larger than the
// driver draws.
bool WatermarkBitmapPrintable(const std::u16string& path) {
    HANDLE image = LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    if (!image) return false;
    BITMAP bm{};
    const bool read = GetObjectW(image, sizeof bm, &bm) == sizeof bm;
    DeleteObject(image);
    const long long w = bm.bmWidth, h = bm.bmHeight < 0 ? -static_cast<long long>(bm.bmHeight) : bm.bmHeight;
    return read && w > 0 && h > 0 && w <= kWatermarkImageMaxSide && h <= kWatermarkImageMaxSide &&
           w * h <= kWatermarkImageMaxPixels;
}

// The watermark record the options choose, looked up on the machine: an entry
// of the user's watermark list, or the bitmap copied into the machine's public
// pictures folder.  "" or what is wrong.
// An entry the list does not have, or a bitmap the driver does not print, is
// a value refused (*refused), as every other bad value.
std::string ResolveWatermark(const Options& o, const std::vector<WatermarkRecord>& list, WatermarkRecord* out,
                             bool* refused) {
    *refused = true;
    if (o.watermark >= 0) {
        if (o.watermark >= static_cast<int>(list.size()))
            return "--watermark " + std::to_string(o.watermark) + ": the watermark list has the entries 0 to " +
                   std::to_string(static_cast<int>(list.size()) - 1);
        *out = list[static_cast<size_t>(o.watermark)];
        return "";
    }
    *refused = false;
    // The id the watermark page would give it; a full list takes no other.
    const SHORT id = WatermarkList_NextIdOf(list.data(), list.size());
    if (id < 0) return "--watermark-image " + o.watermarkImage + ": the watermark list is full (every id is taken)";
    // The bitmap is placed under a name of its own and checked there; only an
    // accepted bitmap takes its place, under its own name unless a different
    // bitmap has that name already ("name (2).bmp" then): nothing on the
    // machine is overwritten.
    const fs::path given = fs::path(o.watermarkImage).filename();
    const std::string stem = given.stem().string(), ext = given.extension().string();
    const std::u16string folder = KnownFolder_Public() + u"\\Pictures";
    const bool madeFolder = CreateDirectoryW(folder.c_str(), nullptr);
    auto undoFolder = [&] {
        if (madeFolder) RemoveDirectoryW(folder.c_str());
    };
    // The staged copy takes a name no file has: a file already there (a
    // person's, or one a killed run left) is never written into or removed.
    std::u16string staged;
    std::string stagedHost;
    DWORD err = 0;
    for (int n = 0;; ++n) {
        staged = folder + u"\\" +
                 Widen(stem + ".part" + std::to_string(::getpid()) + (n ? "." + std::to_string(n) : "") + ext);
        if (!MapPath(staged, stagedHost, &err)) {
            undoFolder();
            return "cannot place the bitmap on the machine: " + DescribeError(err);
        }
        if (CopyToNewTemporary(o.watermarkImage, stagedHost)) break;
        if (errno != EEXIST || n == 99) {
            const std::string why = std::strerror(errno);
            undoFolder();
            return "cannot copy " + o.watermarkImage + " onto the machine: " + why;
        }
    }
    auto dropStaged = [&] {
        ::unlink(stagedHost.c_str());
        DropTemporary(stagedHost);
    };
    if (!WatermarkBitmapPrintable(staged)) {
        dropStaged();
        undoFolder();
        *refused = true;
        return "--watermark-image " + o.watermarkImage + ": not a bitmap the driver prints (size or header)";
    }
    const std::string bytes = [&] {
        std::ifstream in(stagedHost, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::u16string target;
    std::string name;
    for (int n = 1; n < 1000 && target.empty(); ++n) {
        const std::string candidate = n == 1 ? given.string() : stem + " (" + std::to_string(n) + ")" + ext;
        const std::u16string path = folder + u"\\" + Widen(candidate);
        std::string host;
        if (!MapPath(path, host, &err)) break;
        if (::link(stagedHost.c_str(), host.c_str()) == 0) {
            target = path, name = candidate;
        } else if (errno == EEXIST) {
            std::ifstream in(host, std::ios::binary);
            if (std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes)
                target = path, name = candidate;  // the same bitmap is there already
        } else {
            break;
        }
    }
    dropStaged();
    if (target.empty()) {
        undoFolder();
        return "cannot place " + o.watermarkImage + " in the machine's public pictures folder";
    }
    WatermarkRecord r{};
    r.sId = id;
    r.sKind = 2;
    // The file's name as text, at most the 32 characters a watermark's name
    // holds (a character outside the basic plane is kept whole or left out).
    std::u16string wide = Widen(name);
    constexpr size_t kMost = std::size(r.szName) - 1;
    if (wide.size() > kMost) wide.resize(wide[kMost - 1] >= 0xD800 && wide[kMost - 1] <= 0xDBFF ? kMost - 1 : kMost);
    std::copy(wide.begin(), wide.end(), r.szName);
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
std::vector<BYTE> MakeDevmode(const Options& o, const std::u16string& queue, const WatermarkRecord* watermark) {
    return ApplicationDevmode(queue, [&](DEVMODEW* d) {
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
        // A paper that is printed on one side only turns two-sided printing
        // off, as the paper page does.
        if (!PaperTakesDuplex(d->dmPaperSize, d->dmDuplex)) {
            d->dmDuplex = DMDUP_SIMPLEX;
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
std::vector<std::u16string> SettingsLines(const Options& o, const std::vector<BYTE>& dm, const std::u16string& queue) {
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
    lines.push_back(std::u16string(u"Sides: ") + (o.manualDuplex                    ? u"both, in two passes"
                                                  : d->dmDuplex == DMDUP_VERTICAL   ? u"both, bound on the long edge"
                                                  : d->dmDuplex == DMDUP_HORIZONTAL ? u"both, bound on the short edge"
                                                                                    : u"one"));
    lines.push_back(u"Resolution: " + Widen(std::to_string(d->dmPrintQuality)) + u" dpi");
    lines.push_back(u"Printer: " + queue);
    lines.push_back(u"Machine: " + Widen(o.root));
    return lines;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "qm-print: %s\n", what.c_str());
    return 1;
}

// A value refused: said, and the run ends with 2 having changed nothing.
int Refuse(const std::string& what) {
    std::fprintf(stderr, "qm-print: %s\n", what.c_str());
    return 2;
}

}  // namespace

// "1 side", "4 sides".
std::string Counted(uint64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

namespace {

int Run(int argc, char** argv) {
    WatchSignals();
    // A reader that goes away (a pipe closed early) makes the write fail with
    // a message instead of ending the run without a word.
    ::signal(SIGPIPE, SIG_IGN);
    Options o;
    if (std::string bad = ParseArgs(argc, argv, o); !bad.empty()) return Refuse(bad);
    if (o.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (o.root.empty()) {
        const char* env = std::getenv("QM_MACHINE_ROOT");
        o.root = env && *env ? env : "machine";
    }
    std::error_code ec;
    const fs::path root = fs::absolute(o.root, ec);
    if (ec) return Refuse("--root " + o.root + ": " + ec.message());
    o.root = root.string();
    // Everything the user gave is checked before the machine is touched, and
    // a value refused ends the run with 2.  A recording prints nothing: --out
    // is left alone.
    const bool recording = o.formMode == 2;
    OutTarget target;
    if (!recording) {
        if (std::string why = ResolveOut(o.out, target); !why.empty()) return Refuse("cannot write " + o.out + ": " + why);
    }
    for (const std::string& picture : o.pictures) {
        Picture header;
        std::string why;
        if (!header.Open(picture, why)) return Refuse("cannot print " + picture + ": " + why);
    }
    if (!o.watermarkImage.empty()) {
        if (std::string why = CheckWatermarkImage(o.watermarkImage); !why.empty())
            return Refuse("--watermark-image " + o.watermarkImage + ": " + why);
    }
    if (!recording) {
        if (std::string why = OutClash(target, o); !why.empty()) return Refuse("cannot write " + o.out + ": " + why);
    }
    if (std::string why = PrepareMachine(o); !why.empty()) return Fail(why);
    std::u16string q;
    if (std::string why = ChooseQueue(o, &q); !why.empty()) return Fail(why);
    WatermarkRecord watermark{};
    const bool withWatermark = o.watermark >= 0 || !o.watermarkImage.empty();
    if (withWatermark) {
        std::vector<WatermarkRecord> list;
        if (std::string why; !ReadWatermarkList(q, &list, &why)) return Fail(why);
        bool refused = false;
        if (std::string why = ResolveWatermark(o, list, &watermark, &refused); !why.empty())
            return refused ? Refuse(why) : Fail(why);
    }

    std::vector<BYTE> dm = MakeDevmode(o, q, withWatermark ? &watermark : nullptr);
    if (dm.empty()) std::fprintf(stderr, "qm-print: note: the UI plug-in gave no DEVMODE; the queue's defaults are used\n");
    if (o.caps) {
        std::cout << CapabilityReport(q, dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data()));
        return 0;
    }
    if (Interrupted()) return StopInterrupted(nullptr, 0);
    HDC hdc = CreateDCW(u"WINSPOOL", q.c_str(), nullptr,
                        dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data()));
    if (!hdc) return Fail("cannot open the printer: " + DescribeError(GetLastError()));
    // Two-pass duplex, booklets and overlay forms are render settings of the
    // DC's device, which the graphics plug-in hands out.
    const winsim::GdiDevice* device = Dc_Device(hdc);
    auto renderSettings = reinterpret_cast<PFN_QmRenderSettings>(
        GetProcAddress(device->Driver().Module(), QM_RENDER_SETTINGS_EXPORT));
    RENDERSETTINGS render{};
    if (!renderSettings || !renderSettings(device->Pdev(), &render)) {
        DeleteDC(hdc);
        return Fail("the printer's graphics plug-in gives no render settings");
    }
    if (o.manualDuplex) {
        // Two-pass duplex, long-edge binding.
        render.settings->bDocumentStyle = RDM_STYLE_TWO_PASS_LONG_EDGE;
    }
    if (o.booklet || o.formMode) {
        RENDERPRIVDEVMODE& p = *render.settings;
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
    if (job > 0) g_job = static_cast<DWORD>(job);
    int pages = 0;
    std::string why;
    bool ok = job > 0;
    if (!ok) why = "the job could not be started: " + DescribeError(GetLastError());
    if (ok && o.formMode == 1 && (!renderSettings(device->Pdev(), &render) || !render.overlayForm)) {
        if (render.overlayFormFound)
            std::fprintf(stderr, "qm-print: warning: the overlay form \"%s\" in the driver's forms folder is not a form "
                                 "the driver can print (damaged, or not recorded by it; record it again with "
                                 "--overlay-record); the pages print without it\n",
                         o.formName.c_str());
        else
            std::fprintf(stderr, "qm-print: warning: there is no overlay form \"%s\" in the driver's forms folder "
                                 "(record one with --overlay-record); the pages print without it\n",
                         o.formName.c_str());
    }
    if (ok && o.pictures.empty()) {
        pages = DrawSampleDocument(hdc, SettingsLines(o, dm, q));
        ok = pages >= 0;
        if (!ok) why = "drawing the sample document failed: " + DescribeError(GetLastError());
    }
    // The pictures are read in order on the other cores, ahead of the one
    // drawn; the pages are drawn in order, each let go of when drawn.
    if (ok && !o.pictures.empty()) {
        PictureQueue queue(o.pictures, kBandRows, PictureQueue::SpareCores(kMostReaders), kAheadBytes, kAheadMost);
        for (size_t i = 0; ok && !Interrupted() && i < o.pictures.size(); ++i) {
            const Picture* picture = queue.Next(why);
            if (!picture || !(why = DrawPicture(hdc, *picture, queue)).empty()) {
                why = "cannot print " + o.pictures[i] + ": " + why;
                ok = false;
            } else {
                ++pages;
            }
        }
    }
    if (Interrupted()) return StopInterrupted(hdc, job);
    if (ok && EndDoc(hdc) <= 0) {
        why = "the job could not be finished: " + DescribeError(GetLastError());
        ok = false;
    }
    if (Interrupted()) return StopInterrupted(hdc, job);
    if (!ok) {
        // A job taken off the spooler fails its next call, whichever it is.
        const bool cancelled = job > 0 ? JobTakenOff(static_cast<DWORD>(job)) : GetLastError() == ERROR_PRINT_CANCELLED;
        if (cancelled) {
            if (job > 0) AbortDoc(hdc);
            DeleteDC(hdc);
            return Cancelled(job > 0 ? "job " + std::to_string(job) : std::string("the job"), o, target);
        }
        if (job > 0) AbortDoc(hdc);
        DeleteDC(hdc);
        if (job > 0 && !o.keepJob) Spooler_DeleteJob(static_cast<DWORD>(job));
        return Fail("printing failed: " + why);
    }
    DeleteDC(hdc);

    const std::string jobFile = Machine_Root() + "/spool/" + std::to_string(job) + ".job";
    pxl::Summary s;
    if (recording) {
        // The form is in the driver's forms folder; the job sends the printer
        // nothing and leaves the spooler unless kept.
        if (std::string w = SummariseJob(jobFile, -1, s); !w.empty()) {
            if (Interrupted()) return StopInterrupted(nullptr, job);
            return Fail("cannot read the spooled job: " + w);
        }
        if (!o.keepJob) Spooler_DeleteJob(static_cast<DWORD>(job));
        g_job = 0;
        std::cout << "recorded the first page of \"" << Narrow(docName) << "\" as the overlay form \"" << o.formName
                  << "\" with \"" << Narrow(q) << "\"; nothing was printed and no job file was written\n";
        if (o.keepJob) std::cout << "  spooler job file " << jobFile << " (kept)\n";
        return 0;
    }
    PausePoint("spooled");
    if (std::string w = Deliver(jobFile, static_cast<DWORD>(job), target, s); !w.empty()) {
        if (Interrupted()) return StopInterrupted(nullptr, job);
        if (JobTakenOff(static_cast<DWORD>(job))) return Cancelled("job " + std::to_string(job), o, target);
        return Fail("cannot write " + o.out + ": " + w + " (the job stays in the spooler: " + jobFile + ")");
    }
    if (Interrupted()) return StopInterrupted(nullptr, job);
    // Delivered: the spooler lets go of a printed job.
    if (!o.keepJob) Spooler_DeleteJob(static_cast<DWORD>(job));
    g_job = 0;
    // The summary goes to the error stream when the job went to standard output.
    std::ostream& report = target.fd == 1 ? std::cerr : std::cout;
    // Two-pass duplex prints the backs and the fronts of the same sheets.
    const bool twoSided = s.duplex || o.manualDuplex;
    const uint64_t sides = s.SidesPrinted(), sheets = twoSided ? (sides + 1) / 2 : sides;
    // A single side set for both sides of the sheet has a blank back, unless
    // the printer repeats it there (uncollated copies).
    const std::string side = !twoSided        ? " (one side)"
                             : s.pages == 1   ? std::string(" (set for both sides") +
                                                  (o.manualDuplex ? ", in two passes" : "") +
                                                  (sides == 1 ? "; its back stays blank)" : ")")
                             : s.duplex       ? " (both sides)"
                                              : " (both sides, in two passes: the backs, then the fronts)";
    report << "printed \"" << Narrow(docName) << "\" as job " << job << " on \"" << Narrow(q) << "\"\n"
           << "  " << Counted(static_cast<uint64_t>(pages), "page", "pages") << " drawn; the job holds "
           << Counted(static_cast<uint64_t>(s.pages), "side", "sides") << side << "\n";
    if (sides != static_cast<uint64_t>(s.pages)) {
        report << "  " << o.copies << " copies"
               << (o.copies > 1 ? (o.collate ? ", collated" : ", not collated (each page repeated)") : "")
               << ": the printer prints " << Counted(sides, "side", "sides") << " on " << Counted(sheets, "sheet", "sheets")
               << "\n";
    } else {
        report << "  " << Counted(static_cast<uint64_t>(o.copies), "copy", "copies") << ": " << Counted(sides, "side", "sides")
               << " on " << Counted(sheets, "sheet", "sheets") << "\n";
    }
    if (withWatermark)
        report << "  watermark \"" << Narrow(Field_Text(watermark.szName)) << "\" ("
               << (watermark.sKind == 2 ? "image " + Narrow(Field_Text(watermark.szFile))
                   : watermark.sKind == 1 ? "text \"" + Narrow(Field_Text(watermark.szText)) + "\""
                                          : std::string("none"))
               << ") at the end of every page\n";
    report << "  " << s.bytes << " bytes written to " << target.path << "\n";
    if (o.keepJob) report << "  spooler job file " << jobFile << " (kept)\n";
    if (!s.error.empty()) {
        report << "  the job does not read cleanly: " << s.error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Whatever ends the run, the job it started and the files it made go.
int main(int argc, char** argv) {
    return tools::GuardedMain("qm-print", 1, [&] { return Run(argc, argv); }, [] {
        if (const DWORD job = g_job.load()) Spooler_DeleteJob(job);
        RemoveTemporaries();
    });
}
