#include "fuzz_machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver_setup.h"

namespace qmfuzz {

namespace {
std::string g_root;

void RemoveRoot()
{
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}
}  // namespace

void UseMachine(bool withDriver)
{
    if (!g_root.empty()) return;
    std::filesystem::create_directories(QM_FUZZ_TMP);
    g_root = std::string(QM_FUZZ_TMP) + "/machine." + std::to_string(::getpid());
    if (!winsim::Machine_Create(g_root)) Broken("cannot make the fuzz machine");
    std::atexit(RemoveRoot);
    if (withDriver) {
        std::string why;
        if (!winsim::InstallBuiltDriver(QM_DRIVER_BUILD_DIR, kQueue, u"USB001", &why)) {
            std::fprintf(stderr, "driver installation failed: %s\n", why.c_str());
            Broken("cannot install the driver");
        }
    }
}

void Start(bool withDriver, SeedMaker seeds)
{
    const char* folder = std::getenv("QM_FUZZ_SEEDS");
    if (!folder || !*folder) {
        UseMachine(withDriver);
        return;
    }
    UseMachine(true);
    std::filesystem::create_directories(folder);
    int written = 0;
    seeds([&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) Broken("cannot write a seed");
        ++written;
    });
    std::printf("%d seeds written to %s\n", written, folder);
    std::exit(0);
}

std::vector<uint8_t> ReadHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadMachineFile(const std::u16string& winPath)
{
    std::string host;
    DWORD err = 0;
    if (!winsim::MapPath(winPath, host, &err)) return {};
    return ReadHostFile(host);
}

bool WriteMachineFile(const std::u16string& winPath, const uint8_t* data, size_t size)
{
    HANDLE h = CreateFileW(winPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    BOOL ok = WriteFile(h, data, static_cast<DWORD>(size), &done, nullptr);
    CloseHandle(h);
    return ok && done == size;
}

void Broken(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qmfuzz
