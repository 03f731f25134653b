/*
 * Picks names for new printer queues. AddPrinterNamed tries the plain name and then numbered
 * "(Copy n)" names until the spooler accepts one. MakeUniquePrinterName derives the next counter
 * from the trailing numbers of existing local queues.
 */
#include "Install/common/QueueNames.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/base/text.h"

long long TrailingNumber(std::u16string_view text) {
    size_t start = text.size();
    while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9') --start;
    long long n = 0;
    // Each digit's value is capped at INT_MAX - 1, so number + 1 in MakeUniquePrinterName still
    // fits in an int.
    for (size_t i = start; i < text.size(); ++i) n = std::min<long long>(n * 10 + (text[i] - u'0'), INT_MAX - 1);
    return n;
}

std::u16string QueueCopyName(const std::u16string& name, int n) {
    return n == 0 ? name : name + u" (Copy " + std::u16string(winsim::Widen(std::to_string(n))) + u")";
}

HANDLE AddPrinterNamed(std::u16string& name, PRINTER_INFO_2W info,
                       const std::function<bool(const std::u16string&)>& claim) {
    // It tries name, then "name (Copy 1)" and so on up to 999. The claim callback can skip a
    // candidate, and name changes only on success.
    for (int n = 0; n < 1000; ++n) {
        std::u16string candidate = QueueCopyName(name, n);
        if (claim && !claim(candidate)) continue;
        info.pPrinterName = candidate.data();
        if (HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) {
            name = candidate;
            return h;
        }
        // Only a name clash moves on to the next candidate; any other spooler error ends the
        // search.
        if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

std::u16string MakeUniquePrinterName(const WCHAR* baseName, int& counter) {
    const std::u16string base = baseName ? baseName : u"";
    DWORD needed = 0, count = 0;
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        std::vector<BYTE> buf(needed);
        if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
            for (DWORD i = 0; i < count; ++i) {
                if (!info[i].pPrinterName) continue;
                const std::u16string_view name = info[i].pPrinterName;
                // Any longer name containing the base counts: with base "Printer" and an existing
                // "Printer 0003", a counter of 3 or less becomes 4.
                if (name.size() <= base.size() || name.find(base) == std::u16string_view::npos) continue;
                const long long number = TrailingNumber(name);
                if (counter <= number) counter = static_cast<int>(number + 1);
            }
        }
    }
    WCHAR digits[16];
    // The number is zero-padded to at least four digits: a counter of 4 gives "Printer 0004".
    swprintf16(digits, 16, u"%.4d", counter);
    return base + u" " + digits;
}
