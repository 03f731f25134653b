// What the fuzz targets share: one simulated machine per fuzzing process
// (made on first use under the build folder and removed at exit), writing
// a host file on it, and the check that stops a run on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace qmfuzz {

inline constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";

// Seed inputs of a target: each written under a name.
using SeedSink = std::function<void(const std::string& name, const std::vector<uint8_t>& bytes)>;
using SeedMaker = void (*)(const SeedSink& write);

// Called from LLVMFuzzerInitialize: makes the machine, or, when the
// environment's QM_FUZZ_SEEDS names a folder, writes the target's seeds
// there and ends the process.
void Start(bool withDriver, SeedMaker seeds);

// Makes this process's machine (once); with the driver, also installs the
// built plug-ins on the queue kQueue.
void UseMachine(bool withDriver = false);
// Bytes of a host file (empty when it cannot be read).
std::vector<uint8_t> ReadHostFile(const std::string& path);
// Bytes of a Windows path of the machine.
std::vector<uint8_t> ReadMachineFile(const std::u16string& winPath);
// Writes bytes to a Windows path of the machine; false when it cannot.
bool WriteMachineFile(const std::u16string& winPath, const uint8_t* data, size_t size);

// Stops the run with a message when a property of the reader does not hold:
// libFuzzer keeps the input that broke it.
[[noreturn]] void Broken(const char* what);
inline void Check(bool holds, const char* what)
{
    if (!holds) Broken(what);
}

// Reads little-endian values from the front of an input, zero past its end.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    uint8_t Byte() { return n_ ? (--n_, *p_++) : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Dword() { return Word() | (static_cast<uint32_t>(Word()) << 16); }
    const uint8_t* Rest() const { return p_; }
    size_t Left() const { return n_; }

private:
    const uint8_t* p_;
    size_t n_;
};

}  // namespace qmfuzz
