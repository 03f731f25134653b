// qm-snapshot: pictures of the printing preferences and the printer
// properties, page by page, as the driver shows them on the simulated
// machine.
//
//   qm-snapshot [--out DIR] [--force]
//
// Makes a fresh machine in DIR/machine (DIR defaults to ./snapshots; a
// machine already there is replaced only with --force, and never when that
// folder holds other files too), installs the built driver on a queue,
// opens the queue's printing preferences (DocumentPropertiesW with
// DM_IN_PROMPT) and printer properties (PrinterPropertiesW) through the
// stand-in's property-sheet host, and writes DIR/preferences-N-Title.png and
// DIR/properties-N-Title.png, the watermark page with a text watermark in its
// preview and the text and image watermark dialogs (DIR/preferences-4-
// Watermark-text.png, text-watermark.png, image-watermark.png), and the font
// substitution dialog opened from the device settings page as
// DIR/properties-font-substitution.png; then cancels both sheets.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_setup.h"
#include "tool_main.h"
#include "machine/machine_root.h"
#include "win32.h"
#include "windows/uidriver.h"

using namespace winsim;
namespace fs = std::filesystem;

namespace {

std::string FileTitle(const std::u16string& title) {
    std::string t;
    for (char c : Narrow(title)) t += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return t;
}

// Writes the window's picture; false, said with the system's reason, when
// it cannot be written (the file is then not there, or as it was).
bool WritePicture(HWND window, const fs::path& file, int& written) {
    std::string why;
    if (!Ui_Snapshot(window, file.string(), &why)) {
        std::fprintf(stderr, "qm-snapshot: cannot write %s: %s\n", file.string().c_str(), why.c_str());
        return false;
    }
    std::printf("%s\n", file.string().c_str());
    ++written;
    return true;
}

// Writes one picture per page of the open sheet; false when one failed.
bool SnapshotPages(HWND sheet, const fs::path& dir, const char* prefix, int& written) {
    bool ok = true;
    for (int i = 0; i < SheetHost_PageCount(sheet); ++i) {
        if (!SheetHost_SelectPage(sheet, i)) {
            std::fprintf(stderr, "qm-snapshot: %s page %d could not be shown\n", prefix, i + 1);
            ok = false;
            continue;
        }
        fs::path file = dir / (std::string(prefix) + "-" + std::to_string(i + 1) + "-" +
                               FileTitle(SheetHost_PageTitle(sheet, i)) + ".png");
        Ui_Paint(sheet);
        ok = WritePicture(sheet, file, written) && ok;
    }
    return ok;
}

// The index of the item of a list that holds the data, -1 when none.
int ItemWithData(HWND list, LONG_PTR data) {
    ControlState s = Ui_State(list);
    for (size_t i = 0; i < s.itemData.size(); ++i)
        if (s.itemData[i] == data) return static_cast<int>(i);
    return -1;
}

bool Picture(HWND sheet, const fs::path& file, int& written) {
    Ui_Paint(sheet);
    return WritePicture(sheet, file, written);
}

// The printing preferences with their warnings showing: reverse order on the
// basic page (two-sided printing locked), an envelope on the paper page (the
// source locked to the manual feed); the custom paper size dialog; the layout
// page with four pages per sheet.
bool SnapshotWarnings(HWND sheet, const fs::path& dir, int& written) {
    bool ok = true;
    if (SheetHost_PageCount(sheet) > 0 && SheetHost_SelectPage(sheet, 0)) {
        HWND basic = SheetHost_Page(sheet, 0);
        Ui_ClickId(basic, 1240);
        Ui_ClickId(basic, 1394);
        ok = Picture(sheet, dir / "preferences-1-Basic-warning.png", written) && ok;
    }
    if (SheetHost_PageCount(sheet) > 1 && SheetHost_SelectPage(sheet, 1)) {
        HWND paper = GetDlgItem(SheetHost_Page(sheet, 1), 1404);
        Ui_Select(paper, ItemWithData(paper, 20));
        ok = Picture(sheet, dir / "preferences-2-Paper-warning.png", written) && ok;
        // The custom paper size dialog, opened from the paper page.
        Dialog_Script([&](HWND dialog) { ok = Picture(dialog, dir / "custom-paper-size.png", written) && ok; });
        Ui_ClickId(SheetHost_Page(sheet, 1), 1407);
    }
    if (SheetHost_PageCount(sheet) > 2 && SheetHost_SelectPage(sheet, 2)) {
        HWND nup = GetDlgItem(SheetHost_Page(sheet, 2), 1044);
        Ui_Select(nup, ItemWithData(nup, 4));
        ok = Picture(sheet, dir / "preferences-3-Layout-4-up.png", written) && ok;
        Ui_Select(nup, ItemWithData(nup, 1));
    }
    return ok;
}

// The watermark page with the built-in text watermark "Watermark" in its
// preview, and the text and image watermark dialogs opened from it (both
// cancelled).
bool SnapshotWatermarks(HWND sheet, const fs::path& dir, int& written) {
    if (SheetHost_PageCount(sheet) <= 3 || !SheetHost_SelectPage(sheet, 3)) return true;
    HWND page = SheetHost_Page(sheet, 3);
    bool ok = true;
    Ui_Select(GetDlgItem(page, 1145), ItemWithData(GetDlgItem(page, 1145), 2));
    ok = Picture(sheet, dir / "preferences-4-Watermark-text.png", written) && ok;
    struct Dialog {
        int button;
        const char* file;
    };
    for (Dialog d : {Dialog{1185, "text-watermark.png"}, Dialog{1186, "image-watermark.png"}}) {
        bool shown = false;
        Dialog_Script([&](HWND dialog) {
            shown = true;
            if (d.button == 1185) Ui_Type(GetDlgItem(dialog, 1218), u"Draft");
            ok = Picture(dialog, dir / d.file, written) && ok;
            Ui_ClickId(dialog, IDCANCEL);
        });
        Ui_ClickId(page, d.button);
        if (!shown) {
            std::fprintf(stderr, "qm-snapshot: the dialog for %s did not open\n", d.file);
            ok = false;
        }
    }
    return ok;
}

// "" or why DIR cannot take the pictures and their machine: a machine's
// own folder, or a folder inside a machine, is that machine's.
std::string MachineAround(const fs::path& dir) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(dir, ec);
    if (ec) return "";
    for (fs::path d = real;; d = d.parent_path()) {
        if (fs::is_regular_file(d / "machine.ini", ec))
            return d == real ? "it is the folder of a machine" : "it lies in the machine at " + d.string();
        if (d == d.parent_path()) return "";
    }
}

// "" or why nothing can be made in the folder (a read-only file system, no
// permission), with the system's reason.
std::string CannotWriteIn(const fs::path& dir) {
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return "cannot write in " + dir.string() + ": " + std::strerror(errno);
    return "";
}

int Run(int argc, char** argv) {
    static const char kUsage[] =
        "usage: qm-snapshot [--out DIR] [--force]\n"
        "  writes pictures of the property pages to DIR (default ./snapshots) from a fresh machine in\n"
        "  DIR/machine; a machine already there is replaced only with --force, which deletes its drives\n"
        "  with every file on them, registry, jobs and settings\n";
    fs::path out = "snapshots";
    bool force = false, outGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc && !outGiven) {
            if (!*argv[i + 1]) {
                std::fprintf(stderr, "qm-snapshot: --out '': an empty folder name\n%s", kUsage);
                return 2;
            }
            out = argv[++i];
            outGiven = true;
        } else if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else {
            const bool isOut = std::strcmp(argv[i], "--out") == 0;
            std::fprintf(stderr, "qm-snapshot: %s %s\n%s",
                         !isOut ? "unknown argument" : outGiven ? "--out given twice:" : "--out needs a folder:",
                         argv[i], kUsage);
            return 2;
        }
    }
    std::error_code ec;
    out = fs::absolute(out, ec);
    if (ec) {
        std::fprintf(stderr, "qm-snapshot: --out %s: %s\n", out.string().c_str(), ec.message().c_str());
        return 2;
    }
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        std::fprintf(stderr, "qm-snapshot: %s is not a folder; choose another --out\n", out.string().c_str());
        return 2;
    }
    if (std::string why = MachineAround(out); !why.empty()) {
        std::fprintf(stderr, "qm-snapshot: %s: %s; choose another --out\n", out.string().c_str(), why.c_str());
        return 2;
    }
    // A machine already in DIR/machine is someone's: it is replaced only on
    // request, and never when the folder holds anything but the machine.
    const fs::path machine = out / "machine";
    if (fs::exists(machine / "machine.ini", ec)) {
        const MachineRootEntries entries = Machine_OwnEntries(machine.string());
        if (!entries.foreign.empty()) {
            std::string names;
            for (const std::string& n : entries.foreign) names += (names.empty() ? "" : ", ") + n;
            std::fprintf(stderr,
                         "qm-snapshot: %s holds a machine and files that are not the machine's (%s): move them out "
                         "of the folder first, or choose another --out; nothing was removed\n",
                         machine.string().c_str(), names.c_str());
            return 1;
        }
        if (!force) {
            std::fprintf(stderr,
                         "qm-snapshot: %s holds a machine; making a fresh one deletes its drives with every file on "
                         "them, its registry, jobs and settings: add --force to do so, or choose another --out\n",
                         machine.string().c_str());
            return 1;
        }
    } else if (fs::exists(machine, ec) && !(fs::is_directory(machine, ec) && fs::is_empty(machine, ec))) {
        std::fprintf(stderr, "qm-snapshot: %s exists and is not a machine; choose another --out\n",
                     machine.string().c_str());
        return 1;
    }
    if (fs::create_directories(out, ec); ec) {
        std::fprintf(stderr, "qm-snapshot: cannot make %s: %s\n", out.string().c_str(), ec.message().c_str());
        return 1;
    }
    // A folder that takes no files says so with the system's reason.
    std::string why = CannotWriteIn(out);
    if (why.empty()) {
        fs::create_directories(machine, ec);
        why = ec ? "cannot make " + machine.string() + ": " + ec.message() : CannotWriteIn(machine);
    }
    if (!why.empty()) {
        std::fprintf(stderr, "qm-snapshot: %s\n", why.c_str());
        return 1;
    }
    if (!Machine_Create(machine.string(), MachineSettings(), &why)) {
        std::fprintf(stderr, "qm-snapshot: cannot make a machine in %s: %s\n", machine.string().c_str(), why.c_str());
        return 1;
    }
    if (!InstallBuiltDriver(QM_DRIVER_BUILD_DIR, kDriverName, u"USB001", &why)) {
        std::fprintf(stderr, "qm-snapshot: driver installation failed: %s\n", why.c_str());
        return 1;
    }
    // As on a person's machine: the fonts folder holds fonts (those the
    // stand-in draws with), and the INF folder the copy Windows kept of the
    // driver's INF (the printer pages read the driver version from it).
    for (const char* font : {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSans-Bold.ttf",
                             "liberation2/LiberationSerif-Regular.ttf", "liberation2/LiberationMono-Regular.ttf",
                             "dejavu/DejaVuSans.ttf"}) {
        const fs::path from = fs::path("/usr/share/fonts/truetype") / font;
        std::string to;
        DWORD err = 0;
        if (MapPath(u"C:\\Windows\\Fonts\\" + Widen(from.filename().string()), to, &err))
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    }
    {
        std::string inf;
        DWORD err = 0;
        const std::u16string staged = u"C:\\Windows\\Temp\\QML740P.inf";
        if (MapPath(staged, inf, &err) &&
            fs::copy_file(fs::path(QM_SOURCE_DIR) / "Install/inf/QML740P.inf", inf, fs::copy_options::overwrite_existing,
                          ec) &&
            !SetupCopyOEMInfW(staged.c_str(), nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr))
            std::fprintf(stderr, "qm-snapshot: the printer INF was not published (error %u)\n", GetLastError());
    }
    std::u16string queue = kDriverName;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(queue.data(), &printer, nullptr)) {
        std::fprintf(stderr, "qm-snapshot: cannot open the queue (error %u)\n", GetLastError());
        return 1;
    }
    int written = 0;
    bool ok = true, shown = false;
    SheetHost_Script([&](HWND sheet) {
        shown = true;
        ok = SnapshotPages(sheet, out, "preferences", written) && ok;
        ok = SnapshotWarnings(sheet, out, written) && ok;
        ok = SnapshotWatermarks(sheet, out, written) && ok;
    });
    std::vector<BYTE> devmode(8192);
    LONG r = DocumentPropertiesW(nullptr, printer, queue.data(), reinterpret_cast<PDEVMODEW>(devmode.data()), nullptr,
                                 DM_IN_PROMPT | DM_OUT_BUFFER);
    if (r < 0 || !shown) {
        std::fprintf(stderr, "qm-snapshot: the printing preferences did not open (%d)\n", static_cast<int>(r));
        ok = false;
    }
    shown = false;
    SheetHost_Script([&](HWND sheet) {
        shown = true;
        ok = SnapshotPages(sheet, out, "properties", written) && ok;
        // The font substitution dialog, from the device settings page.
        bool dialogShown = false;
        Dialog_Script([&](HWND dialog) {
            dialogShown = true;
            ok = WritePicture(dialog, out / "properties-font-substitution.png", written) && ok;
        });
        if (!SheetHost_SelectPage(sheet, 0) || !Ui_ClickId(SheetHost_Page(sheet, 0), 1455) || !dialogShown) {
            std::fprintf(stderr, "qm-snapshot: the font substitution dialog did not open\n");
            ok = false;
        }
    });
    if (!PrinterPropertiesW(nullptr, printer) || !shown) {
        std::fprintf(stderr, "qm-snapshot: the printer properties did not open\n");
        ok = false;
    }
    ClosePrinter(printer);
    std::printf("%d pictures in %s\n", written, out.string().c_str());
    return ok ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    return tools::GuardedMain("qm-snapshot", 1, [&] { return Run(argc, argv); });
}
