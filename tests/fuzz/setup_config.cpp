// SetupCFG.xml: any bytes as the setup program's configuration document,
// loaded as the program loads it, then every query the program makes (node
// lists with and without attributes, path lists, keyed lookups, texts into
// short buffers) and every text it gives joined to a folder as the program
// joins configured paths.  Every text is ended within its buffer, and a join
// the reader accepts stays inside its folder as the file layer sees it.
// Input: the document.
#include <string>
#include <vector>

#include "Install/common/SetupConfig.h"
#include "platform/base/text.h"
#include "platform/machine/machine.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

const char16_t* const kPaths[] = {u"/SERTUP_INFO/CALLWIFI/CallInfo",u"/SERTUP_INFO/CAT/catfile",u"/SERTUP_INFO/CreateFolder/Folder/Dir",u"/SERTUP_INFO/CreateFolder/TwainMutex",u"/SERTUP_INFO/CreateFolder/appexe",u"/SERTUP_INFO/CreateFolder/apregdll",u"/SERTUP_INFO/CreateFolder/faxdat",u"/SERTUP_INFO/CreateFolder/monitorkey",u"/SERTUP_INFO/CreateFolder/pushexe",u"/SERTUP_INFO/CreateFolder/pushmonitor",u"/SERTUP_INFO/CreateFolder/uidat",u"/SERTUP_INFO/CreateFolder/uisexe",u"/SERTUP_INFO/CreateFolder/uisname",u"/SERTUP_INFO/CreateFolder/wifiexe",u"/SERTUP_INFO/DEVICEFLAG/Flag",u"/SERTUP_INFO/DLL_NORMAL/source_dll",u"/SERTUP_INFO/DLL_SETUP/source_dll",u"/SERTUP_INFO/DLL_UNSETUP/source_dll",u"/SERTUP_INFO/EWSHID/EWSHIDINFO",u"/SERTUP_INFO/FOLDER/sourcefolder2temp",u"/SERTUP_INFO/FaxHID/FaxInfo",u"/SERTUP_INFO/FaxInfData/Inf_Data",u"/SERTUP_INFO/FaxName/FaxModel",u"/SERTUP_INFO/Hardware/Hardware_Info",u"/SERTUP_INFO/Headingline/Content",u"/SERTUP_INFO/INF/Infinpackage",u"/SERTUP_INFO/InfInfo/Inf_Data",u"/SERTUP_INFO/KEYTYPE/Typename",u"/SERTUP_INFO/LICENCE/source_txt",u"/SERTUP_INFO/MANUAL/source_doc",u"/SERTUP_INFO/MODEL/Model_Info",u"/SERTUP_INFO/MultiFunc/Type",u"/SERTUP_INFO/NETMDL/MDL",u"/SERTUP_INFO/NETPLATFORM/NetPrinter",u"/SERTUP_INFO/NETPLATFORM/Nettype",u"/SERTUP_INFO/PONEMENT/depfiles",u"/SERTUP_INFO/PONEMENT/faxdepfile",u"/SERTUP_INFO/PONEMENT/lmmonitor",u"/SERTUP_INFO/PONEMENT/processor",u"/SERTUP_INFO/PONEMENT/tcpmonitor",u"/SERTUP_INFO/PRTCHMFILE/source_chm",u"/SERTUP_INFO/PriName/PriModel",u"/SERTUP_INFO/Program/Dst",u"/SERTUP_INFO/Program/sourcefile",u"/SERTUP_INFO/SCANNERMENT/Element",u"/SERTUP_INFO/SCINF/InfPath",u"/SERTUP_INFO/STOPPROCESS/files",u"/SERTUP_INFO/STOREXP/Store_Info",u"/SERTUP_INFO/SUFFIX/suffixName",u"/SERTUP_INFO/ScannerHID/ScannerInfo",u"/SERTUP_INFO/ScannerOem/oem_data",u"/SERTUP_INFO/StartUp/Process",u"/SERTUP_INFO/USB/USB_Info",u"/SERTUP_INFO/manufacturer/Company",u"/SERTUP_INFO/manufacturer/DrvPackageVer",u"/SERTUP_INFO/manufacturer/Print_INF",u"/SERTUP_INFO/manufacturer/URL"};

std::u16string Lower(std::u16string s)
{
    for (char16_t& c : s) c = towlower16(c);
    return s;
}

bool Ended(const WCHAR* text, size_t cap)
{
    for (size_t i = 0; i < cap; ++i)
        if (!text[i]) return true;
    return false;
}

// A configured text joined to the package folder stays inside it.
void Join(const WCHAR* text)
{
    static const std::u16string folder = u"C:\\Pkg\\";
    std::u16string joined, normal;
    if (!JoinConfigPath(folder, text, joined)) return;
    if (!winsim::NormalizeWinPath(joined, normal)) return;
    normal = Lower(normal);
    Check(normal == u"c:\\pkg" || normal.rfind(u"c:\\pkg\\", 0) == 0, "a joined configured path leaves its folder");
    WCHAR shortBuffer[16];
    if (JoinConfigPath(folder, text, shortBuffer, 16)) Check(Ended(shortBuffer, 16), "a short join is not ended");
}

void Entries(const std::vector<ConfigEntry>& entries)
{
    for (const ConfigEntry& e : entries) {
        Check(Ended(e.szAttr, 1024) && Ended(e.szText, 1024), "an entry's text is not ended within its field");
        Join(e.szText);
        Join(e.szAttr);
    }
}

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::vector<uint8_t> doc = qmfuzz::ReadHostFile(std::string(QM_SOURCE_DIR) + "/Install/SetupCFG.xml");
    if (doc.empty()) qmfuzz::Broken("SetupCFG.xml is missing");
    write("SetupCFG.xml", doc);
    const std::string small = R"(<?xml version="1.0" encoding="utf-8"?><SERTUP_INFO><DLL_NORMAL>)"
                              R"(<source_dll ID="Flash">Plugin\%Systembit%\webctl.ocx</source_dll></DLL_NORMAL>)"
                              R"(<PriName><PriModel Model="QM-L740P">Vorna QM-L740P</PriModel></PriName></SERTUP_INFO>)";
    write("small.xml", std::vector<uint8_t>(small.begin(), small.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    CreateDirectoryW(u"C:\\fuzz", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader traces what it refuses: keep the trace from growing run after run.
    winsim::Trace_Clear();
    if (!qmfuzz::WriteMachineFile(u"C:\\fuzz\\SetupCFG.xml", data, size)) qmfuzz::Broken("cannot write the document");
    if (!LoadSetupConfigFrom(u"C:\\fuzz\\SetupCFG.xml")) return 0;
    std::vector<ConfigEntry> entries;
    for (const char16_t* path : kPaths) {
        for (const char* attr : {"", "ID", "Model", "Name"}) {
            entries.clear();
            GetConfigNodeList(path, attr, entries);
            Entries(entries);
            entries.clear();
            GetConfigPathList(path, attr, entries);
            Entries(entries);
        }
        for (const char16_t* key : {u"QM-L740P", u"Vorna QM-L740P Series PCL6", u"Flash", u"x64"}) {
            entries.clear();
            GetConfigNodesWithAttr(path, key, entries);
            Entries(entries);
            WCHAR text[8];
            for (WCHAR& c : text) c = u'x';
            if (GetConfigTextByAttr(path, key, text, 8)) Check(Ended(text, 8), "a keyed text is not ended");
        }
        WCHAR text[1024] = {};
        if (GetConfigText(path, text, 1024)) {
            Check(Ended(text, 1024), "a text is not ended");
            Join(text);
        }
    }
    return 0;
}
