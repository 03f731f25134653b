// machine.ini, the settings file of a simulated machine: any bytes read as a
// machine is taken into use; the settings written back read again the same
// (write, read, write gives the same text).  Input: the file.
#include <fstream>
#include <string>

#include "platform/machine/machine.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

std::string g_file;

std::string ReadText()
{
    const std::vector<uint8_t> bytes = qmfuzz::ReadHostFile(g_file);
    return std::string(bytes.begin(), bytes.end());
}

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::vector<uint8_t> file = qmfuzz::ReadHostFile(winsim::Machine_Root() + "/machine.ini");
    if (file.empty()) qmfuzz::Broken("the machine has no settings file");
    write("machine.ini", file);
    const std::string more = "UsbPrinter=USB\\VID_3A1F&PID_0740|S1|2|USBPRINT\\VornaTest|MFG:Vorna;MDL:QM|L740;\n"
                             "WlanInterface={guid}|1|0|home|Wireless | adapter\nFreeBytes=D|1024\nSystemDrive=d\n";
    write("more.ini", std::vector<uint8_t>(more.begin(), more.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    g_file = winsim::Machine_Root() + "/machine.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = winsim::Machine_Root();
    {
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!winsim::Machine_Use(root)) qmfuzz::Broken("the machine is not taken into use");
    Check(winsim::Machine_SaveSettings(), "the settings are not written");
    const std::string first = ReadText();
    Check(winsim::Machine_Use(root), "the written settings are not taken");
    Check(winsim::Machine_SaveSettings(), "the settings are not written again");
    Check(ReadText() == first, "settings written, read and written again differ");
    return 0;
}
