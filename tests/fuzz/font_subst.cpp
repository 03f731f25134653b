// The user's font-substitution file: any bytes as the file (under its
// current or its older name), read as the text path reads it, then looked
// up for the faces the documents use.  A hit names a row of the substitute
// table and its printer font name.
#include <cstring>
#include <memory>
#include <string>

#include "pcl6/gdi/nt/fontdata.h"
#include "pcl6/gdi/nt/textout.h"
#include "pcl6/gdi/pdev.h"
#include "gdi/subst_file.h"
#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

FONTOBJ* g_fonts[4];

// Files as the property page writes them: substitutes for the faces in use,
// a download entry, a count above the records, and the older file.
void Seeds(const qmfuzz::SeedSink& write)
{
    auto put = [&](const std::string& name, uint8_t how, const std::vector<uint8_t>& file) {
        std::vector<uint8_t> b{how};
        b.insert(b.end(), file.begin(), file.end());
        write(name, b);
    };
    put("faces", 0, SubstFile({{u"Arial", 1}, {u"Courier New", 5}, {u"Symbol", 0}}, 3));
    put("older-file", 1, SubstFile({{u"Arial", 2}}, 1));
    put("count-above-records", 0, SubstFile({{u"Courier New", 93}, {u"Arial", 94}}, 0xFFFF));
    put("empty", 0, SubstFile({}, 0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    const char* const sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    const char* const mono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
    const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    g_fonts[0] = winsim::Font_Realize(sans, 40, 0, 0, u"Arial");
    g_fonts[1] = winsim::Font_Realize(mono, 40, 0, 0, u"Courier New");
    g_fonts[2] = winsim::Font_Realize(dejavu, 40, 0, 0, u"Symbol");
    g_fonts[3] = winsim::Font_Realize(dejavu, 40, 0, 0, u"");
    for (FONTOBJ* f : g_fonts)
        if (!f) qmfuzz::Broken("cannot realise the test fonts");
    std::u16string folder = winsim::KnownFolder_AppData() + u"\\Halvik";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + u"\\hv8q4").c_str(), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::u16string folder = winsim::KnownFolder_AppData() + u"\\Halvik\\hv8q4\\";
    const std::u16string current = folder + FONTSUBST_FILE, older = folder + FONTSUBST_FILE_OLD;
    DeleteFileW(current.c_str());
    DeleteFileW(older.c_str());
    if (!qmfuzz::WriteMachineFile((data[0] & 1) ? older : current, data + 1, size - 1))
        qmfuzz::Broken("cannot write the substitution file");

    FONTSUBSTRECORD* records = nullptr;
    DWORD count = 0;
    Check(FontSubst_ReadFile(&records, &count), "an existing substitution file is not read");
    Check((records == nullptr) == (count == 0), "records and count disagree");
    Check(count <= (size - 1) / sizeof(FONTSUBSTRECORD), "more records than the file holds");
    for (DWORD i = 0; i < count; ++i) Check(records[i].szFaceName[255] == 0, "a face name runs out of its record");

    std::unique_ptr<PDEV> pdev(new PDEV());
    pdev->pFontSubst = records;
    pdev->cFontSubst = count;
    for (FONTOBJ* f : g_fonts) {
        char pclName[17];
        std::memset(pclName, 0x55, sizeof pclName);
        DWORD symbolSet = 0;
        const LONG id = TextOut_FindSubstitute(pdev.get(), f, pclName, &symbolSet);
        if (id) {
            Check(id > TEXTOUT_RESIDENT_ID && id < TEXTOUT_RESIDENT_ID + FONTDATA_TARGETS, "a substitute outside the table");
            Check(std::memchr(pclName, 0, sizeof pclName) != nullptr, "a printer font name without its end");
        }
    }
    EngFreeMem(records);
    return 0;
}
