#include "driver_setup.h"

#include <filesystem>

#include "win32.h"

namespace winsim {

bool InstallBuiltDriver(const std::string& buildDriverDir, const std::u16string& queueName, const std::u16string& port,
                        std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = what + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    };
    std::u16string dir = KnownFolder_DriverDir();
    std::string hostDir;
    if (!MapPath(dir, hostDir, nullptr)) return fail("driver folder");
    std::error_code ec;
    std::filesystem::create_directories(hostDir, ec);
    for (const char16_t* f : {kUiFile, kRenderFile}) {
        std::filesystem::path src = std::filesystem::path(buildDriverDir) / Narrow(f);
        if (!std::filesystem::copy_file(src, std::filesystem::path(hostDir) / Narrow(f),
                                        std::filesystem::copy_options::overwrite_existing, ec))
            return fail("copy " + src.string());
    }
    // The language libraries (and help files, when built) lie beside the plug-ins.
    for (const auto& entry : std::filesystem::directory_iterator(buildDriverDir, ec)) {
        std::string name = entry.path().filename().string();
        bool language = name.rfind("QM-L740", 0) == 0 && (name.ends_with(".dll") || name.ends_with(".chm")) &&
                        name != Narrow(kUiFile) && name != Narrow(kRenderFile);
        if (language && !std::filesystem::copy_file(entry.path(), std::filesystem::path(hostDir) / name,
                                                    std::filesystem::copy_options::overwrite_existing, ec))
            return fail("copy " + entry.path().string());
    }
    std::u16string dataPath = dir + u"\\" + kDataFile;
    HANDLE h = CreateFileW(dataPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("data file");
    CloseHandle(h);

    std::u16string name = kDriverName, env = kPrintEnvironment, drv = kRenderFile, data = kDataFile, ui = kUiFile;
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = name.data();
    di.pEnvironment = env.data();
    di.pDriverPath = drv.data();
    di.pDataFile = data.data();
    di.pConfigFile = ui.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        return fail("AddPrinterDriverW");
    std::u16string portName = port;
    AddPortW(nullptr, nullptr, portName.data());
    std::u16string q = queueName, proc = u"winprint", type = u"RAW";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = q.data();
    pi.pPortName = portName.data();
    pi.pDriverName = name.data();
    pi.pPrintProcessor = proc.data();
    pi.pDatatype = type.data();
    pi.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE hp = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!hp) return fail("AddPrinterW");
    ClosePrinter(hp);
    return true;
}

std::vector<unsigned char> DriverDefaultDevmode(const std::u16string& queueName) {
    std::vector<unsigned char> dm;
    std::u16string q = queueName;
    HANDLE hp = nullptr;
    if (!OpenPrinterW(q.data(), &hp, nullptr)) return dm;
    DWORD needed = 0;
    GetPrinterDriverW(hp, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (needed && GetPrinterDriverW(hp, nullptr, 2, buf.data(), needed, &needed)) {
        auto* di = reinterpret_cast<DRIVER_INFO_2W*>(buf.data());
        if (HMODULE ui = LoadLibraryW(di->pConfigFile)) {
            typedef BOOL (*ConvertFn)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
            if (auto convert = reinterpret_cast<ConvertFn>(GetProcAddress(ui, "DrvConvertDevMode"))) {
                LONG size = 0;
                convert(q.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT);
                if (size >= static_cast<LONG>(sizeof(DEVMODEW))) {
                    dm.resize(size);
                    if (!convert(q.data(), nullptr, reinterpret_cast<PDEVMODEW>(dm.data()), &size, CDM_DRIVER_DEFAULT))
                        dm.clear();
                }
            }
            FreeLibrary(ui);
        }
    }
    ClosePrinter(hp);
    return dm;
}

std::vector<unsigned char> ApplicationDevmode(const std::u16string& queueName,
                                              const std::function<void(DEVMODEW*)>& edit) {
    std::vector<unsigned char> dm;
    std::u16string q = queueName;
    HANDLE hp = nullptr;
    if (!OpenPrinterW(q.data(), &hp, nullptr)) return dm;
    LONG size = DocumentPropertiesW(nullptr, hp, q.data(), nullptr, nullptr, 0);
    if (size >= static_cast<LONG>(sizeof(DEVMODEW))) {
        dm.resize(static_cast<size_t>(size));
        if (DocumentPropertiesW(nullptr, hp, q.data(), reinterpret_cast<PDEVMODEW>(dm.data()), nullptr,
                                DM_OUT_BUFFER) != IDOK)
            dm.clear();
    }
    if (!dm.empty() && edit) {
        edit(reinterpret_cast<DEVMODEW*>(dm.data()));
        std::vector<unsigned char> checked(dm.size());
        if (DocumentPropertiesW(nullptr, hp, q.data(), reinterpret_cast<PDEVMODEW>(checked.data()),
                                reinterpret_cast<PDEVMODEW>(dm.data()), DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK)
            dm = checked;
    }
    ClosePrinter(hp);
    return dm;
}

}  // namespace winsim
