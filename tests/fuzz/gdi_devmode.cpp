// The graphics plug-in's DEVMODE intake, in DrvEnablePDEV's order: the DC's
// DEVMODE converted into render settings, merged over the defaults, taken as
// the master settings with their page geometry and device capabilities, and
// compared with the previous settings as a DC reset does.
//
// Input: one byte choosing the path, then either the DC's DEVMODE (a buffer
// of exactly its claimed size, at least the header) or, on the second path,
// render settings as they reach the merge.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/intrface/devmod2.h"
#include "support/fuzz_machine.h"

#include "driver_setup.h"

using qmfuzz::Check;

namespace {

// The DEVMODEs an application gets from the UI plug-in (its defaults, then
// with other papers and options), and the render defaults.
void Seeds(const qmfuzz::SeedSink& write)
{
    auto put = [&](const std::string& name, uint8_t how, const std::vector<uint8_t>& dm) {
        std::vector<uint8_t> b{how};
        b.insert(b.end(), dm.begin(), dm.end());
        write(name, b);
    };
    put("driver-defaults", 0, winsim::DriverDefaultDevmode(qmfuzz::kQueue));
    put("letter-duplex-1200", 0, winsim::ApplicationDevmode(qmfuzz::kQueue, [](DEVMODEW* d) {
            d->dmPaperSize = DMPAPER_LETTER;
            d->dmDuplex = DMDUP_VERTICAL;
            d->dmPrintQuality = d->dmYResolution = 1200;
            d->dmFields |= DM_PAPERSIZE | DM_DUPLEX | DM_PRINTQUALITY | DM_YRESOLUTION;
        }));
    put("a5-landscape-copies", 0, winsim::ApplicationDevmode(qmfuzz::kQueue, [](DEVMODEW* d) {
            d->dmPaperSize = DMPAPER_A5;
            d->dmOrientation = DMORIENT_LANDSCAPE;
            d->dmCopies = 3;
            d->dmCollate = DMCOLLATE_TRUE;
            d->dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_COLLATE;
        }));
    RENDERDEVMODE rm{};
    Devmod2_InitDevMode(&rm, qmfuzz::kQueue);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rm);
    put("render-defaults", 1, std::vector<uint8_t>(p, p + sizeof rm));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qmfuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    std::unique_ptr<RENDERDEVMODE> converted(new RENDERDEVMODE{});
    if (how & 1) {
        std::memcpy(converted.get(), in.Rest(), std::min(in.Left(), sizeof(RENDERDEVMODE)));
    } else {
        DEVMODEW head{};
        std::memcpy(&head, in.Rest(), std::min(in.Left(), sizeof head));
        const size_t length = std::max<size_t>(76, size_t(head.dmSize) + head.dmDriverExtra);
        std::unique_ptr<BYTE[]> dm(new BYTE[length]());
        std::memcpy(dm.get(), in.Rest(), std::min(in.Left(), length));
        Enable_ConvertDevMode(reinterpret_cast<const DEVMODEW*>(dm.get()), converted.get());
    }

    std::unique_ptr<RENDERDEVMODE> master(new RENDERDEVMODE{});
    Devmod2_InitDevMode(master.get(), qmfuzz::kQueue);
    const RENDERDEVMODE defaults = *master;
    if (!Devmod2_MergeUserDevMode(master.get(), converted.get())) return 0;
    Check(CheckDevmodeVersion(&master->dmPublic) != 0, "merged settings have no known size");

    std::unique_ptr<PDEV> pdev(new PDEV());
    Enable_InstallDevMode(pdev.get(), master.get());
    GDIINFO gi{};
    Enable_FillGdiInfo(pdev.get(), sizeof gi, &gi);
    Check(static_cast<LONG>(gi.ulHorzRes) > 0 && static_cast<LONG>(gi.ulVertRes) > 0, "no printable area");
    DEVINFO di{};
    Enable_FillDevInfo(pdev.get(), sizeof di, &di);
    if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
    JobCtrl_GetNupNum(master.get());
    JobCtrl_CompareDevMode(&defaults, master.get());
    return 0;
}
