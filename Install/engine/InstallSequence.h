// The install engine: the sequence the install page runs on its worker
// thread, the product keys, the device marks, the driver-store decision, the
// closer of the system's found-new-hardware wizard and the page's progress
// model.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "Install/engine/InstallContext.h"

// The progress bar's position: a timer tick creeps it (3 below 20, 2 below
// 60, 1 below 95, then it stays); a milestone moves it only forward.
struct InstallProgress {
    int position = 0;
    // One tick of timer 1; the new position.
    int Tick();
    // A milestone the engine posted; true when the bar moves to it.
    bool Milestone(LPARAM value);
};

// 1 when drivers go in through the driver store, 0 on the classic systems
// (XP, Server 2003 and R2, XP x64, Vista, Server 2008 and R2).
int UseDriverPackageInstall();

// Product keys for the selected model's queue, its fax queue and every
// model's queue (a model without a queue name is skipped).
void WritePrinterRegistry(const InstallContext& page);

// The steps the sequence calls, replaceable for tests; DefaultInstallSteps()
// binds the real ones.
struct InstallSteps {
    std::function<int()> ensureImagingService;
    std::function<int()> isPrinterInfPresent;
    std::function<int(InstallContext&)> prepareInstallFiles;
    std::function<void(InstallContext&)> writePrinterRegistry;
    std::function<void(InstallContext&)> installScannerByPnp, installScannerByDifx, installPushScanMonitor;
    std::function<void(InstallContext&)> preinstallPrinterPackages, installUsbDriverPackages;
    std::function<void(InstallContext&)> installPrinterQueue, installEwsDevice;
    std::function<void(InstallContext&)> installFaxByDifx, installFaxByPnp, installFaxQueue;
    std::function<void(const WCHAR*)> markDevicesForReinstall;
    std::function<void(InstallContext&)> setDefaultInstalledPrinter;
    std::function<void(const WCHAR*)> writeUninstallEntry;
    std::function<int(const WCHAR*, const WCHAR*, const WCHAR*)> createStartMenuShortcuts;
    std::function<void()> startPostInstallPrograms;
    std::function<void(DWORD)> sleep;
    // Whether the run made the printer queue it was asked for; an unset step
    // counts as made.
    std::function<bool(InstallContext&)> madeQueue;
};
InstallSteps DefaultInstallSteps();

// Device re-install marks: every model on a driver-store network install,
// else every model but the selected one; a model without a device text is
// skipped.
void MarkModelDevices(const InstallContext& page, const InstallSteps& steps);

// Whether a queue of the selected model's driver now exists: on a USB port
// for a USB install with the printer found, under a selected printer's name
// for a network install; true when no queue was asked for.
bool ProductQueueMade(const InstallContext& page);

// The whole installation, on the engine thread: 1 when it ran to its end,
// INSTALL_DONE then posted with lParam 0.  0 when it stopped, the person
// told why, INSTALL_DONE then posted with lParam 1 (the wizard shows no
// completion page and ends with the failed code; with lParam
// kInstallRefused, the refused code, when the spooler does not run and
// cannot be started): before anything changed when the spooler does not
// run, the configuration's folders and paths are refused, an earlier
// install's record beside the uninstaller cannot be read, the imaging
// service cannot run or the printer INF is missing; else when any step's
// system call failed or no queue was made (with a working uninstaller in
// place its entry is written, so the machine stays removable; without one
// what the install made is taken back).
int RunInstallSequence(InstallContext& page, const InstallSteps& steps = DefaultInstallSteps());

// The found-new-hardware wizard's title for the Windows display language.
std::u16string HardwareWizardTitle();
// Closes that wizard while the drivers go in: twice for a multifunction
// model, within 50 rounds of 150 ms (fewer once *stop is set); the number of
// closes sent.
int CloseHardwareWizard(const std::atomic<bool>* stop = nullptr);
