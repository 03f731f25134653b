// Printer data: the queue's stored values are outside input.  Each input
// sets one row's size value (0 to 4 bytes) and data value, then the queue
// upgrade reads the record row and every row is read back; after the
// upgrade the record row holds a current record.
#include <cstring>

#include "support/fuzz_machine.h"
#include "ui/ui/printer.h"

using qmfuzz::Check;

namespace {

HANDLE g_printer = nullptr;


// Records of this version and older ones, short and cut, in each row.
void Seeds(const qmfuzz::SeedSink& write)
{
    auto put = [&](const std::string& name, uint8_t how, uint32_t stated, std::vector<uint8_t> value) {
        std::vector<uint8_t> b{how, uint8_t(stated), uint8_t(stated >> 8), uint8_t(stated >> 16), uint8_t(stated >> 24)};
        b.insert(b.end(), value.begin(), value.end());
        write(name, b);
    };
    put("current", 4 << 1, 8, {0x00, 0x06, 0x08, 0x00, 0, 0, 0, 0});
    put("older", 4 << 1, 8, {0x00, 0x05, 0x08, 0x00, 1, 2, 3, 4});
    put("short", 4 << 1, 4, {0x00, 0x05, 0x04, 0x00});
    put("size-above-data", 4 << 1, 64, {0x00, 0x06, 0x08, 0x00, 0, 0, 0, 0});
    put("binary-size", (4 << 1) | 1, 8, {0x00, 0x06, 0x08, 0x00, 0, 0, 0, 0});
    put("private-devmode", (2 << 3) | (4 << 1), 16, std::vector<uint8_t>(16, 0x41));
    put("font-data", (4 << 3) | (4 << 1), 8, {1, 2, 3, 4, 5, 6, 7, 8});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(true, Seeds);
    std::u16string queue = qmfuzz::kQueue;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(queue.data(), &g_printer, &defaults)) qmfuzz::Broken("cannot open the queue");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qmfuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    const uint32_t stated = in.Dword();
    const int row = (how >> 3) % 5;
    std::u16string sizeName = PrinterDataNames[row].sizeValue, dataName = PrinterDataNames[row].dataValue;
    if (row == kPrinterDataPrivateDevmode) {
        WCHAR user[257] = {};
        DWORD n = 257;
        GetUserNameW(user, &n);
        sizeName += user;
        dataName += user;
    }
    BYTE sizeBytes[4];
    std::memcpy(sizeBytes, &stated, 4);
    SetPrinterDataW(g_printer, sizeName.data(), (how & 1) ? REG_BINARY : REG_DWORD, sizeBytes, (how >> 1) % 5);
    SetPrinterDataW(g_printer, dataName.data(), REG_BINARY, const_cast<BYTE*>(in.Rest()),
                    static_cast<DWORD>(in.Left()));

    for (int r = 0; r < 5; ++r) {
        DWORD length = 0xFFFFFFFF;
        BYTE* got = Registry_GetPrinterData(g_printer, &length, r);
        if (got) {
            Check(length <= kPrinterDataMaxSize, "a row longer than the largest allowed");
            volatile BYTE sum = 0;
            for (DWORD i = 0; i < length; ++i) sum = sum + got[i];
            LocalFree(got);
        }
    }
    Upgrade_EnsurePrinterData(g_printer);
    DWORD length = 0;
    BYTE* record = Registry_GetPrinterData(g_printer, &length, kPrinterDataRecord);
    Check(record && length == kPrinterDataSize && (record[0] | (record[1] << 8)) >= kPrinterDataVersion,
          "the upgrade leaves no current record");
    LocalFree(record);
    return 0;
}
