// What the removal engine reads of the uninstall wizard and how it reports
// progress back.  The progress page fills it from its frame before the
// removal runs, as the install page fills the install engine's context; the
// removal steps never reach back into the page or the frame.
#pragma once

#include <functional>
#include <vector>

#include "Install/discovery/UsbDetect.h"
#include "platform/win32.h"

struct RemovalContext {
    // The frame's configured models (m_vecModels), in order.
    std::vector<ModelRecord> models;
    // Posts UNINSTALL_PROGRESS with the percentage reached to the page; tests
    // record it instead.  Unset: nothing is posted.
    std::function<void(int percent)> postProgress;
    // The DriverPackageGetPathW and DriverPackageUninstallW entry points of the
    // driver-install framework library: each package step stores them when it
    // binds the library and uses them only until it frees the library again.
    FARPROC m_pfnGetPackagePathByDifx = nullptr;
    FARPROC m_pfnUninstallPackageByDifx = nullptr;

    void PostProgress(int percent) const {
        if (postProgress) postProgress(percent);
    }
};
