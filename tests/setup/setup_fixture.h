// A machine with a setup package folder, and the setup program's build
// variant restored after each test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "Install/common/BuildVariant.h"
#include "Install/common/SetupLock.h"
#include "Install/engine/InstallFailure.h"
#include "Install/engine/InstallFiles.h"
#include "Install/engine/InstallRecord.h"
#include "Install/common/SetupConfig.h"
#include "support/machine_fixture.h"

// What the uninstaller's self-delete batch does once the program has ended,
// for a removal run inside the test's process (the machine's program being
// the uninstaller): the files the record lists in the program's folder and
// the folders above it go, each folder once empty.
inline void RemoveAsTheSelfDeleteBatchDoes() {
    WCHAR program[MAX_PATH] = {}, system[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH && GetSystemDirectoryW(system, MAX_PATH));
    std::u16string own(program, n);
    own.resize(own.rfind(u'\\'));
    RemoveProductFolder(own, system, false);
}

class SetupTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        winsim::Machine_Settings().exeName = "C:\\Pkg\\Wizard64.exe";
        std::filesystem::create_directories(Host(u"C:\\Pkg"));
    }
    void TearDown() override {
        SetBuildVariant(kBuild64);
        g_setupCfgDoc.reset();
        InstallRecord_Reset();  // one process runs many installs and removals
        InstallFailure_Reset();
        InstallFiles_Reset();
        SetupLock_Release();
        winsim::Process_SetExitHook(nullptr);
        winsim::Process_ClearStarted();
        MachineTest::TearDown();
    }
    // Writes a file of the machine (Windows path), making its folders.
    void WriteFile(const std::u16string& winPath, const std::string& bytes) {
        std::string h = Host(winPath);
        std::filesystem::create_directories(std::filesystem::path(h).parent_path());
        std::ofstream(h, std::ios::binary) << bytes;
    }
    // Loads a configuration document given as text.
    void LoadDoc(const std::string& xml) {
        WriteFile(u"C:\\Pkg\\SetupCFG.xml", xml);
        ASSERT_TRUE(LoadSetupConfigFrom(u"C:\\Pkg\\SetupCFG.xml"));
    }
};

// ExitProcess taken over by a test.
struct ExitCalled {
    UINT code;
};
