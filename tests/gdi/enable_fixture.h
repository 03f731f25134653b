// A machine with the driver installed: the graphics plug-in is driven by the
// engine host, the UI plug-in supplies the DEVMODEs.
#pragma once

#include <string>
#include <vector>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pdev.h"
#include "support/machine_fixture.h"
#include "ui/ui/devmode.h"

class EnableTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The UI plug-in's default DEVMODE for the queue.
    UIDEVMODE UiDefaults();
    // The graphics plug-in's Windows path.
    std::u16string DriverPath() const;
    // Engine objects and allocations still alive.
    static size_t LiveEngineObjects();

    HANDLE printer_ = nullptr;
    HMODULE ui_ = nullptr;
};

// The PDEV behind a device.
inline PDEV* PdevOf(DHPDEV dhpdev) { return reinterpret_cast<PDEV*>(dhpdev); }
