#include "Install/QueueNames.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The decimal number at the start of text: leading blanks and a sign
// allowed, reading stops at the first non-digit, no digits give 0.
long long LeadingNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) n = n * 10 + (text[i] - u'0');
    return negative ? -n : n;
}

}  // namespace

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
                if (name.size() <= base.size() || name.find(base) == std::u16string_view::npos) continue;
                const long long number = LeadingNumber(name.substr(name.size() - std::min<size_t>(4, name.size())));
                if (counter <= number && number < INT_MAX) counter = static_cast<int>(number + 1);
            }
        }
    }
    WCHAR digits[16];
    swprintf16(digits, 16, u"%.4d", counter);
    return base + u" " + digits;
}
