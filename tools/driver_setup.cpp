#include "driver_setup.h"

#include <sys/stat.h>

#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/hostfile.h"
#include "win32.h"

namespace winsim {

namespace {

// Whether two files hold the same bytes.  Files of the same size and the
// same time of change are taken as the same (a file copied here carries its
// source's time), as make and rsync take them, unless that time is of the
// last seconds (a file written again within a tick of the file system's
// clock keeps its time); others are compared.
bool SameBytes(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
    if (sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec &&
        ::time(nullptr) - sa.st_mtim.tv_sec > 2)
        return true;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
            return false;
    }
    return fa.eof() && fb.eof();
}

}  // namespace

bool InstallFileIfChanged(const std::string& src, const std::string& dst, std::string* why) {
    if (std::filesystem::exists(dst) && SameBytes(src, dst)) return true;
    // A new file renamed over the old (a process that has the old one mapped
    // keeps reading it intact) that carries the source's time, so that the
    // next run knows it by its size and time without reading it.  A copy
    // that fails (a full disk) leaves no part of the new file behind.
    return HostFile_CopyReplacing(src, dst, true, why);
}

bool InstallBuiltDriver(const std::string& buildDriverDir, const std::u16string& queueName, const std::u16string& port,
                        std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = what + ": " + DescribeError(GetLastError());
        return false;
    };
    std::u16string dir = KnownFolder_DriverDir();
    std::string hostDir;
    if (!MapPath(dir, hostDir, nullptr)) return fail("driver folder");
    std::error_code ec;
    std::filesystem::create_directories(hostDir, ec);
    for (const char16_t* f : {kUiFile, kRenderFile}) {
        std::filesystem::path src = std::filesystem::path(buildDriverDir) / Narrow(f);
        if (!InstallFileIfChanged(src.string(), (std::filesystem::path(hostDir) / Narrow(f)).string(), why))
            return false;
    }
    // The language libraries (and help files, when built) lie beside the plug-ins.
    for (const auto& entry : std::filesystem::directory_iterator(buildDriverDir, ec)) {
        std::string name = entry.path().filename().string();
        bool language = name.rfind("QM-L740", 0) == 0 && (name.ends_with(".dll") || name.ends_with(".chm")) &&
                        name != Narrow(kUiFile) && name != Narrow(kRenderFile);
        if (language && !InstallFileIfChanged(entry.path().string(), (std::filesystem::path(hostDir) / name).string(), why))
            return false;
    }
    std::u16string name = kDriverName, env = kPrintEnvironment, drv = kRenderFile, data = kDataFile, ui = kUiFile;
    // A driver already installed (by the setup program, say) keeps its own
    // record: adding it again would replace its data file and files list.
    HKEY installed = nullptr;
    const std::u16string driverKey =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + env + u"\\Drivers\\Version-3\\" + name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, driverKey.c_str(), 0, KEY_READ, &installed) == ERROR_SUCCESS) {
        RegCloseKey(installed);
    } else {
        std::u16string dataPath = dir + u"\\" + kDataFile;
        HANDLE h =
            CreateFileW(dataPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail("data file");
        CloseHandle(h);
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
    }
    if (queueName.empty()) return true;  // the driver only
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
    if (!hp) {
        if (GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) return true;  // the queue is reused
        return fail("AddPrinterW");
    }
    ClosePrinter(hp);
    return true;
}

bool EnsureBuiltDriver(const std::string& buildDriverDir, const std::u16string& queueName, const std::u16string& port,
                       std::string* why) {
    MachineLock lock("install");
    if (!lock.Held()) {
        if (why) *why = "cannot take the machine's install lock: " + DescribeError(lock.Error());
        return false;
    }
    return InstallBuiltDriver(buildDriverDir, queueName, port, why);
}

std::string DescribeError(unsigned long code) {
    std::string words;
    if (code == ERROR_SUCCESS) {
        words = "no error was reported";  // a call that failed without saying why
    } else {
        // The system's text, in English as the tools speak, without the line
        // end and full stop that close its sentence.
        constexpr DWORD kEnglishUs = MAKELANGID(0x09, 0x01);
        const DWORD kept = GetLastError();
        WCHAR text[512] = {};
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(code), kEnglishUs, text, 512, nullptr);
        SetLastError(kept);
        while (n > 0 && (text[n - 1] == u'\r' || text[n - 1] == u'\n' || text[n - 1] == u' ' || text[n - 1] == u'.'))
            --n;
        words = Narrow(std::u16string_view(text, n));
    }
    if (words.empty()) {
        // Errors the system has no text for.
        struct Text {
            unsigned long code;
            const char* words;
        };
        static const Text kTexts[] = {
            {ERROR_HANDLE_EOF, "a file ended before all of it was read"},
            {ERROR_INVALID_LEVEL, "the information level is not supported"},
            {ERROR_DLL_INIT_FAILED, "a plug-in library failed to start"},
            {ERROR_BAD_EXE_FORMAT, "a plug-in library is not a valid program"},
            {ERROR_PRINT_CANCELLED, "the job was cancelled"},
            {ERROR_INVALID_PRINTER_STATE, "the printer is in a state that does not allow this"},
            {ERROR_SPL_NO_STARTDOC, "no job was started"},
            {ERROR_CALL_NOT_IMPLEMENTED, "the call is not supported"},
        };
        words = "an error Windows reports";
        for (const Text& t : kTexts)
            if (t.code == code) {
                words = t.words;
                break;
            }
    }
    return words + " (error " + std::to_string(code) + ")";
}

std::string MachineRegistryProblem() {
    const std::string problem = Registry_Problem();
    if (problem.empty()) return "";
    return "the machine's registry cannot be used: " + problem +
           "; nothing on the machine was changed (mend the file, or make the machine afresh with winsim-machine "
           "create --force " + Machine_Root() + ")";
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
