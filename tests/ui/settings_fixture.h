// A fresh machine whose shell folders and file-write failures are reset
// around each test of the settings file.
#pragma once

#include <string>

#include "support/machine_fixture.h"
#include "ui/ui/lodestore.h"

class SettingsFileTest : public MachineTest {
public:
    // Windows path of the settings file on this machine.
    static std::u16string SettingsPath();

protected:
    void SetUp() override;
    void TearDown() override;

    std::string SettingsHostPath() const { return Host(SettingsPath()); }
    std::string ReadSettings() const { return ReadHostFile(SettingsHostPath()); }
    void WriteSettings(const std::string& bytes) const;
};

// A new settings file, byte for byte.
extern const std::string kNewSettingsFile;

// The bytes of a tree as the writer gives them ("" when it cannot).
std::string WriteTree(const LodestoreObject* root);
