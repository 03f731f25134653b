/*
 * Builds a readable report of a print queue driver's DeviceCapabilitiesW answers for one DEVMODE.
 * Entries asks for each list answer twice, first for its count and then into a buffer of that
 * size. CapabilityReport pairs the paper codes, sizes and names by index, then adds trays,
 * resolutions and the single-number answers.
 */
#include "caps_report.h"

#include <cstdio>
#include <vector>

#include "pcl6/intrface/fieldtext.h"

namespace winsim {
namespace {

// The entries of one answer: the count call, then the filled call.
template <typename T>
std::vector<T> Entries(const std::u16string& queue, WORD index, size_t perEntry, const DEVMODEW* dm) {
    int n = DeviceCapabilitiesW(queue.c_str(), nullptr, index, nullptr, dm);
    if (n <= 0) return {};
    std::vector<T> out(static_cast<size_t>(n) * perEntry);
    int filled = DeviceCapabilitiesW(queue.c_str(), nullptr, index, reinterpret_cast<LPWSTR>(out.data()), dm);
    if (filled <= 0) return {};
    // Keeps only as many entries as both calls agree on: a count of 10 filled with 8 keeps 8 *
    // perEntry elements.
    out.resize(static_cast<size_t>(filled < n ? filled : n) * perEntry);
    return out;
}

std::string Name(const WCHAR* cells, size_t count) { return Narrow(std::u16string(cells, Text_Length(cells, count))); }

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    char line[160];
    // snprintf stops at the buffer's end and still closes the text with a nul, so a longer line is
    // cut to 159 characters.
    std::snprintf(line, sizeof line, fmt, args...);
    return line;
}

}  // namespace

std::string CapabilityReport(const std::u16string& queue, const DEVMODEW* dm) {
    auto value = [&](WORD index) { return DeviceCapabilitiesW(queue.c_str(), nullptr, index, nullptr, dm); };
    // DeviceCapabilitiesW answers -1 when the driver can't be asked, so a negative copy count
    // stops the report with its one-line reason.
    if (value(DC_COPIES) < 0) return "the driver of \"" + Narrow(queue) + "\" answers no capabilities\n";

    std::string text = "Capabilities of \"" + Narrow(queue) + "\"\n";
    std::vector<WORD> papers = Entries<WORD>(queue, DC_PAPERS, 1, dm);
    std::vector<POINT> sizes = Entries<POINT>(queue, DC_PAPERSIZE, 1, dm);
    std::vector<WCHAR> names = Entries<WCHAR>(queue, DC_PAPERNAMES, CCH_DC_PAPERNAME, dm);
    text += Format("papers: %zu\n", papers.size());
    // Sizes and names print only where their lists reach index i, so uneven lists still give one
    // line per paper code.
    for (size_t i = 0; i < papers.size(); ++i) {
        text += Format("  %4d", papers[i]);
        // Sizes come in tenths of a millimetre: 2100 x 2970 prints as 210.0 x 297.0 mm.
        if (i < sizes.size()) text += Format("  %6.1f x %6.1f mm", sizes[i].x / 10.0, sizes[i].y / 10.0);
        if ((i + 1) * CCH_DC_PAPERNAME <= names.size())
            text += "  " + Name(names.data() + i * CCH_DC_PAPERNAME, CCH_DC_PAPERNAME);
        text += "\n";
    }
    std::vector<WORD> bins = Entries<WORD>(queue, DC_BINS, 1, dm);
    std::vector<WCHAR> binNames = Entries<WCHAR>(queue, DC_BINNAMES, CCH_DC_BINNAME, dm);
    text += Format("trays: %zu\n", bins.size());
    for (size_t i = 0; i < bins.size(); ++i) {
        text += Format("  %4d", bins[i]);
        if ((i + 1) * CCH_DC_BINNAME <= binNames.size())
            text += "  " + Name(binNames.data() + i * CCH_DC_BINNAME, CCH_DC_BINNAME);
        text += "\n";
    }
    std::vector<LONG> dpi = Entries<LONG>(queue, DC_ENUMRESOLUTIONS, 2, dm);
    text += "resolutions:";
    // The values come in x, y pairs: {600, 600, 300, 300} prints " 600 x 600 dpi, 300 x 300 dpi",
    // with a comma only before a following pair.
    for (size_t i = 0; i + 1 < dpi.size(); i += 2) text += Format(" %d x %d dpi", static_cast<int>(dpi[i]), static_cast<int>(dpi[i + 1])) + (i + 2 < dpi.size() ? "," : "");
    text += "\n";
    text += Format("copies: up to %d\n", value(DC_COPIES));
    text += std::string("collate: ") + (value(DC_COLLATE) == 1 ? "yes" : "no") +
            ", duplex: " + (value(DC_DUPLEX) == 1 ? "yes" : "no") +
            Format(", landscape turn: %d degrees\n", value(DC_ORIENTATION));
    const DWORD minExtent = static_cast<DWORD>(value(DC_MINEXTENT)), maxExtent = static_cast<DWORD>(value(DC_MAXEXTENT));
    // Each extent holds the width in its low word and the height in its high word, so 0x00640032
    // prints as 50 x 100.
    text += Format("paper extents: %d x %d", int(LOWORD(minExtent)), int(HIWORD(minExtent))) +
            Format(" to %d x %d tenths of a millimetre\n", int(LOWORD(maxExtent)), int(HIWORD(maxExtent)));
    text += Format("DEVMODE: %d + %d bytes, ", value(DC_SIZE), value(DC_EXTRA)) +
            Format("version 0x%x, driver 0x%x\n", value(DC_VERSION), value(DC_DRIVER));
    return text;
}

}  // namespace winsim
