// The machine's own state files other processes leave: the hosts file (name
// look-ups), the services file (the service manager's services) and the
// spooler's job information files and job counter.  Any bytes as one of them,
// then what reads it: a name resolves only to addresses the hosts file gives
// for that name, every service listed opens and reports its configuration
// within the buffer it asked for, the jobs listed are the job files present,
// and a new job never takes the file of one that exists.  Input: a byte
// choosing the file, then its bytes (for hosts, the name looked up first,
// ended by a newline).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/services/services.h"
#include "platform/spooler/spooler.h"
#include "platform/winsock/winsock2.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;
namespace fs = std::filesystem;

namespace {

std::string g_root, g_hosts;

void WriteHost(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void Hosts(const uint8_t* data, size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t nl = all.find('\n');
    if (nl == std::string::npos || nl == 0 || nl > 64) return;
    const std::string name = all.substr(0, nl), file = all.substr(nl + 1);
    if (name.find('\0') != std::string::npos) return;
    WriteHost(g_hosts, reinterpret_cast<const uint8_t*>(file.data()), file.size());
    unsigned char numeric[16];
    if (inet_pton(AF_INET, name.c_str(), numeric) == 1 || inet_pton(AF_INET6, name.c_str(), numeric) == 1) return;
    if (LowerAscii(name) == LowerAscii(winsim::Machine_Settings().computerName)) return;
    for (int family : {AF_UNSPEC, AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), "9100", &hints, &found) != 0) continue;
        // The hosts file names it.
        Check(LowerAscii(file).find(LowerAscii(name)) != std::string::npos, "a name resolves that the hosts file lacks");
        for (addrinfo* a = found; a; a = a->ai_next) {
            Check(family == AF_UNSPEC || a->ai_family == family, "a look-up gives an address of another family");
            const uint16_t port = a->ai_family == AF_INET ? reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port
                                                          : reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_port;
            Check(ntohs(port) == 9100, "a look-up loses the port");
        }
        freeaddrinfo(found);
    }
}

void Services(const uint8_t* data, size_t size)
{
    WriteHost(g_root + "/services.ini", data, size);
    const std::vector<winsim::ServiceDefinition> services = winsim::Services_List();
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    for (size_t i = 0; i < services.size() && i < 8; ++i) {
        const std::u16string name = winsim::Widen(services[i].name);
        SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
        if (!service) continue;
        SERVICE_STATUS status{};
        QueryServiceStatus(service, &status);
        DWORD needed = 0;
        QueryServiceConfigW(service, nullptr, 0, &needed);
        if (needed > 0 && needed < (1u << 20)) {
            std::vector<BYTE> buffer(needed);
            if (QueryServiceConfigW(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data()), needed, &needed)) {
                const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
                for (const WCHAR* text : {config->lpBinaryPathName, config->lpDisplayName, config->lpDependencies}) {
                    if (!text) continue;
                    const BYTE* at = reinterpret_cast<const BYTE*>(text);
                    Check(at >= buffer.data() && at < buffer.data() + buffer.size(), "a configuration text lies outside its buffer");
                }
            }
        }
        DWORD count = 0;
        BYTE dependents[512];
        EnumDependentServicesW(service, SERVICE_STATE_ALL, reinterpret_cast<LPENUM_SERVICE_STATUSW>(dependents),
                               sizeof dependents, &needed, &count);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    Check(winsim::Services_OpenHandleCount() == 0, "a service handle is left open");
}

void Jobs(const uint8_t* data, size_t size)
{
    const std::string spool = g_root + "/spool";
    std::error_code ec;
    fs::remove_all(spool, ec);
    fs::create_directories(spool, ec);
    // The counter, a job's information file, and the job file it names.
    qmfuzz::Input in(data, size);
    const size_t counter = std::min<size_t>(in.Byte() % 16, in.Left());
    WriteHost(spool + "/next-job", in.Rest(), counter);
    const std::string idText(reinterpret_cast<const char*>(in.Rest()), counter);
    const uint8_t* info = in.Rest() + counter;
    const size_t infoSize = in.Left() - counter;
    const unsigned long existing = 3;
    WriteHost(spool + "/3.info", info, infoSize);
    WriteHost(spool + "/3.job", reinterpret_cast<const uint8_t*>("old job"), 7);
    for (const winsim::SpoolJob& job : winsim::Spooler_Jobs())
        Check(job.id == existing, "a job is listed that has no information file");
    // A new job takes a file of its own.
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(qmfuzz::kQueue), &printer, nullptr)) return;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"fuzz"), nullptr, const_cast<LPWSTR>(u"RAW")};
    const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    if (id) {
        Check(id != existing, "a new job takes the id of a job that exists");
        EndDocPrinter(printer);
    }
    ClosePrinter(printer);
    std::string old;
    Check(winsim::Spooler_JobBytes(existing, old) && old == "old job", "a new job overwrote a job that exists");
}

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::string hosts = "printer.local\n127.0.0.1 localhost\n192.0.2.10\tprinter.local office # comment\n"
                              "2001:db8::10 printer.local\n";
    std::vector<uint8_t> seed{0};
    seed.insert(seed.end(), hosts.begin(), hosts.end());
    write("hosts", seed);
    const std::vector<uint8_t> services = qmfuzz::ReadHostFile(winsim::Machine_Root() + "/services.ini");
    seed = {1};
    if (services.empty()) {
        const std::string s = "[Spooler]\nDisplayName=Print Spooler\nBinaryPath=C:\\Windows\\System32\\spoolsv.exe\n"
                              "ServiceType=16\nStartType=2\nState=4\nDependOnService=RPCSS,http\nAcceptStop=1\n";
        seed.insert(seed.end(), s.begin(), s.end());
    } else {
        seed.insert(seed.end(), services.begin(), services.end());
    }
    write("services", seed);
    const std::string job = "\x01" "3printer=Vorna QM-L740P Series PCL6\ndocument=Test page\nstatus=printed\nbytes=12\n";
    seed = {2};
    seed.insert(seed.end(), job.begin(), job.end());
    write("jobs", seed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(true, Seeds);
    g_root = winsim::Machine_Root();
    winsim::MapPath(u"C:\\Windows\\System32\\drivers\\etc\\hosts", g_hosts, nullptr);
    std::error_code ec;
    fs::create_directories(fs::path(g_hosts).parent_path(), ec);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: Hosts(data + 1, size - 1); break;
    case 1: Services(data + 1, size - 1); break;
    default: Jobs(data + 1, size - 1); break;
    }
    return 0;
}
