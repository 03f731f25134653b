// Helpers of the UI DEVMODE tests: a sheet context over a default UIDEVMODE,
// texts and custom papers answered by the tests, and the built plug-in
// loaded the way the spooler loads it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "support/machine_fixture.h"
#include "ui/ui/devmode.h"
#include "ui/ui/seams.h"
#include "ui/ui/sheet.h"

// A context whose settings are the defaults.
std::unique_ptr<SheetContext> MakeDefaultContext();
// A UIDEVMODE with the defaults under the given device name.
UIDEVMODE DefaultDevmode(const char16_t* name = u"Vorna QM-L740P Series PCL6");

// Texts and custom papers for the seams while a test runs; restored to "no
// provider" by the destructor.
class SeamProviders {
public:
    SeamProviders();
    ~SeamProviders();
    std::map<UINT, std::u16string> chosenTexts;  // TextLibrary::Chosen
    std::map<UINT, std::u16string> globalTexts;  // TextLibrary::Global
    std::map<LONG, CustomPaperEntry> customPapers;

private:
    // The providers in place before, put back when the test ends.
    LoadStringByIdFn savedLoadString_;
    CustomPaperFindByIdFn savedFindPaper_;
    SeamProviders* savedActive_;
};

// A machine with the driver installed and QM-L740ui loaded by its path in
// the driver folder; exports are resolved by name.
class PluginTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    template <typename Fn>
    Fn Export(const char* name) {
        FARPROC p = GetProcAddress(module_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<Fn>(p);
    }
    HMODULE module_ = nullptr;
};
