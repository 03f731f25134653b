// A fresh simulated machine for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a Windows path on this machine.
    std::string Host(const std::u16string& winPath) const;
    // Installs the built plug-ins and a queue named kQueue on port "USB001".
    void InstallDriver();
    // Puts a print processor's file where AddPrintProcessorW looks for it.
    void PlacePrintProcessorFile(const std::u16string& file) const;

    static constexpr char16_t kQueue[] = u"Vorna QM-L740P Series PCL6";
    std::string root_;
    // Settings used to create the machine; a derived fixture may change them
    // before calling MachineTest::SetUp.
    winsim::MachineSettings settings_;
};

// Adds a version-3 driver record through the spooler; its files already lie
// in the driver folder.  `dependents`, when not empty, is the double-null
// list of dependent files.  Returns what AddPrinterDriverW returns.
BOOL AddDriverRecord(std::u16string name, std::u16string environment, std::u16string driver, std::u16string data,
                     std::u16string config, std::u16string dependents = {});

// While it lives, the machine's spooler service refuses to start
// (ERROR_SERVICE_DISABLED); its definition as it was is put back at the end
// of its scope, or earlier by Restore().
class SpoolerThatWillNotStart {
public:
    SpoolerThatWillNotStart();
    ~SpoolerThatWillNotStart() { Restore(); }
    SpoolerThatWillNotStart(const SpoolerThatWillNotStart&) = delete;
    SpoolerThatWillNotStart& operator=(const SpoolerThatWillNotStart&) = delete;
    void Restore();

private:
    winsim::ServiceDefinition spooler_;
    bool broken_ = false;
};

// Reads a whole host file ("" when missing).
std::string ReadHostFile(const std::string& path);
