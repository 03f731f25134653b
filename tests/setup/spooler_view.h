// The spooler's queues and driver records as tests compare them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/win32.h"

struct QueueView {
    std::u16string name, port, driver, processor, datatype;
    bool operator==(const QueueView&) const = default;
    friend void PrintTo(const QueueView& q, std::ostream* os) {
        *os << winsim::Narrow(q.name) << " on " << winsim::Narrow(q.port) << " (" << winsim::Narrow(q.driver) << ", "
            << winsim::Narrow(q.processor) << ", " << winsim::Narrow(q.datatype) << ")";
    }
};

// The local queues, in the spooler's order (by name).
inline std::vector<QueueView> LocalQueues() {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed + 1);
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count));
    std::vector<QueueView> out;
    const auto* q = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        out.push_back({q[i].pPrinterName, q[i].pPortName, q[i].pDriverName, q[i].pPrintProcessor,
                       q[i].pDatatype ? q[i].pDatatype : u""});
    return out;
}

// A value of the x64 version-3 driver record, NULs shown as "|";
// "(no driver)" when the record is missing.
inline std::u16string DriverRecordValue(const std::u16string& driver, const char16_t* name) {
    const std::u16string key =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\" + driver;
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k)) return u"(no driver)";
    WCHAR buf[512] = {};
    DWORD size = sizeof buf - 4;
    RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    std::u16string out(buf, size / 2);
    for (char16_t& c : out)
        if (!c) c = u'|';
    return out;
}
