// Shell links: any bytes as a link file, loaded through the link object as
// the uninstaller and the shortcut checks load one, every field read into
// short and long buffers (ended within them), then saved and loaded again:
// the second load gives the fields of the first.  Input: the link file.
#include <string>
#include <vector>

#include "platform/shell/shlobj.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

constexpr char16_t kGuard = 0xBEEF;

template <class Get>
void Field(Get get)
{
    for (int cch : {1, 5, 260}) {
        std::vector<WCHAR> buffer(static_cast<size_t>(cch) + 2, kGuard);
        if (FAILED(get(buffer.data(), cch))) continue;
        bool ended = false;
        for (int i = 0; i < cch && !ended; ++i) ended = buffer[static_cast<size_t>(i)] == 0;
        Check(ended, "a link field is not ended within its buffer");
        Check(buffer[static_cast<size_t>(cch)] == kGuard, "a link field is written past its buffer");
    }
}

bool Same(const winsim::ShellLinkData& a, const winsim::ShellLinkData& b)
{
    return a.target == b.target && a.arguments == b.arguments && a.workingDirectory == b.workingDirectory &&
           a.description == b.description && a.iconPath == b.iconPath && a.iconIndex == b.iconIndex &&
           a.showCommand == b.showCommand;
}

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::string link = "[ShellLink]\r\nTarget=C:\\Program Files\\Vorna\\uninst.exe\r\nArguments=-uninstall %25x\r\n"
                             "WorkingDirectory=C:\\Program Files\\Vorna\r\nDescription=Remove, all\r\nShowCommand=1\r\n"
                             "IconLocation=C:\\a,b.ico,-3\r\n";
    write("link", std::vector<uint8_t>(link.begin(), link.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    CreateDirectoryW(u"C:\\fuzz", nullptr);
    CoInitialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!qmfuzz::WriteMachineFile(u"C:\\fuzz\\a.lnk", data, size)) qmfuzz::Broken("cannot write the link");
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        qmfuzz::Broken("no link object");
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(file->Load(u"C:\\fuzz\\a.lnk", STGM_READ))) {
        Field([&](LPWSTR b, int n) { return link->GetPath(b, n, nullptr, 0); });
        Field([&](LPWSTR b, int n) { return link->GetArguments(b, n); });
        Field([&](LPWSTR b, int n) { return link->GetWorkingDirectory(b, n); });
        Field([&](LPWSTR b, int n) { return link->GetDescription(b, n); });
        Field([&](LPWSTR b, int n) {
            int index = 0;
            return link->GetIconLocation(b, n, &index);
        });
        Check(SUCCEEDED(file->Save(u"C:\\fuzz\\b.lnk", FALSE)), "a loaded link is not saved");
        winsim::ShellLinkData first, second;
        Check(winsim::ShellLink_Read(u"C:\\fuzz\\a.lnk", first), "a loaded link does not read");
        Check(winsim::ShellLink_Read(u"C:\\fuzz\\b.lnk", second), "a saved link does not read");
        Check(Same(first, second), "a saved link reads back other fields");
    }
    file->Release();
    link->Release();
    Check(winsim::ShellLink_LiveObjects() == 0, "a link object is left alive");
    return 0;
}
