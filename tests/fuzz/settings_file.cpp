// The settings file: the reader of the object tree on any bytes (what it
// keeps is written and read back unchanged), the watermark list a program
// reads from it (the UI plug-in's export, which tools/watermark_list asks),
// which must be the list the watermark page loads from a file of those
// bytes, and the stores working on a settings file holding those bytes
// (listing and loading every entry, then saving one, which must load back
// as saved).  Input: a byte choosing the
// stores and the change, then the file.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/fuzz_machine.h"
#include "ui/ui/lodestore.h"
#include "ui/ui/sheet.h"
#include "ui/ui/stores.h"
#include "ui/ui/watermarklist.h"

using qmfuzz::Check;

namespace {

std::string WriteTree(const LodestoreObject* root)
{
    const uint64_t size = Lodestore_MeasureTree(root);
    if (size > (uint64_t{1} << 31)) return "";
    std::unique_ptr<char[]> buffer(new char[size]);
    LodestoreCursor cursor{buffer.get(), static_cast<size_t>(size), 0};
    if (!Lodestore_WriteObject(&cursor, root)) return "";
    return std::string(buffer.get(), cursor.used);
}

std::u16string SettingsPath() { return winsim::KnownFolder_AppData() + u"\\Halvik\\hv8q4\\k7184settings.dat"; }

std::vector<std::u16string> Names(SettingsStore& store)
{
    NameList list{};
    std::vector<std::u16string> names;
    if (!NameList_Create(&list)) return names;
    const int n = store.List(&list, kNameListCount);
    Check(n >= 0 && n <= kNameListCount, "listing gives more names than it has buffers");
    for (int i = 0; i < n; ++i) {
        Check(list.items[i][kNameListWidth - 1] == 0, "a listed name is not terminated");
        names.emplace_back(list.items[i]);
    }
    NameList_Free(&list);
    return names;
}

void ReadTree(const uint8_t* data, size_t size)
{
    LodestoreObject* root = Lodestore_ParseBytes(data, size);
    if (!root) return;
    const std::string first = WriteTree(root);
    LodestoreObject_Delete(root);
    if (first.empty()) return;
    LodestoreObject* again = Lodestore_ParseBytes(reinterpret_cast<const BYTE*>(first.data()), first.size());
    Check(again != nullptr, "a written tree does not read back");
    const std::string second = WriteTree(again);
    LodestoreObject_Delete(again);
    Check(first == second, "a written tree reads back different");
}

void UseStores(const uint8_t* data, size_t size, uint8_t how)
{
    const std::u16string path = SettingsPath();
    std::u16string folder = winsim::KnownFolder_AppData() + u"\\Halvik";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + u"\\hv8q4").c_str(), nullptr);
    if (!qmfuzz::WriteMachineFile(path, data, size)) qmfuzz::Broken("cannot write the settings file");
    // The list a program reads is the one the watermark page shows (which
    // may write the file: the stores then start from the bytes again).
    const std::vector<WatermarkRecord> read = WatermarkList_OfSettingsBytes(data, size);
    const std::vector<WatermarkRecord> page = WatermarkList_LoadSorted();
    Check(read.size() == page.size() &&
              (read.empty() || std::memcmp(read.data(), page.data(), read.size() * sizeof(WatermarkRecord)) == 0),
          "the watermark list a program reads differs from the watermark page's");
    if (!qmfuzz::WriteMachineFile(path, data, size)) qmfuzz::Broken("cannot write the settings file");

    auto context = std::make_unique<SheetContext>();
    context->pPublic = &context->devmode.dmPublic;
    context->pPrivate = &context->devmode.dmPrivate;
    Devmode_BuildFeatureTable(context.get());
    Devmode_SetPublicDefaults(context->pPublic, qmfuzz::kQueue);
    Devmode_SetPrivateDefaults(context->pPrivate);

    FavoritesStore favorites;
    for (const std::u16string& name : Names(favorites)) favorites.Load(name.c_str(), context.get(), 0);
    CustomPaperStore papers;
    for (const std::u16string& name : Names(papers)) {
        CustomPaperEntry entry{};
        papers.Load(name.c_str(), &entry, sizeof entry);
    }
    CustomPaperEntry found{};
    CustomPaper_FindById(288 + how % 4, &found);
    WatermarkStore watermarks;
    for (const std::u16string& name : Names(watermarks)) {
        WatermarkRecord record{};
        watermarks.Load(name.c_str(), &record, sizeof record);
    }
    favorites.Count();

    // A change on top of whatever the file held keeps what it stored.
    switch (how % 4) {
    case 0: {
        WatermarkRecord saved{};
        saved.sId = 3;
        saved.sKind = 1;
        wcscpy_s16(saved.szName, 33, u"Fuzz");
        if (watermarks.Save(u"Fuzz", &saved, sizeof saved) == 1) {
            WatermarkRecord loaded{};
            Check(watermarks.Load(u"Fuzz", &loaded, sizeof loaded) == 1 &&
                      std::memcmp(&loaded, &saved, sizeof saved) == 0,
                  "a saved watermark does not load back");
        }
        break;
    }
    case 1:
        if (favorites.Save(u"Fuzz", context.get(), 0) == 1)
            Check(favorites.Load(u"Fuzz", context.get(), 0) == 1, "a saved favourite does not load back");
        break;
    case 2:
        watermarks.Delete(u"Fuzz");
        break;
    default:
        favorites.Open();
        break;
    }
}

// Settings files as the stores write them: new, and holding a favourite,
// a custom paper and watermarks.
void Seeds(const qmfuzz::SeedSink& write)
{
    auto put = [&](const std::string& name, uint8_t how) {
        std::vector<uint8_t> b{how};
        const std::vector<uint8_t> file = qmfuzz::ReadMachineFile(SettingsPath());
        if (file.empty()) qmfuzz::Broken("the stores wrote no settings file");
        b.insert(b.end(), file.begin(), file.end());
        write(name, b);
    };
    Check(Settings_OpenFile(), "cannot make a settings file");
    put("new", 0x80);
    FavoritesStore favorites;
    favorites.Open();
    put("sections", 0x81);
    auto context = std::make_unique<SheetContext>();
    context->pPublic = &context->devmode.dmPublic;
    context->pPrivate = &context->devmode.dmPrivate;
    Devmode_BuildFeatureTable(context.get());
    Devmode_SetPublicDefaults(context->pPublic, qmfuzz::kQueue);
    Devmode_SetPrivateDefaults(context->pPrivate);
    favorites.Save(u"Office", context.get(), 0);
    favorites.SaveCurrent(u"Office", context.get(), 0);
    CustomPaperEntry paper{};
    paper.wWidthDots = 2000;
    paper.wLengthDots = 4000;
    wcscpy_s16(paper.szName, 25, u"Card");
    paper.lPaperId = 288;
    paper.lUnit = 1;
    CustomPaperStore().Save(u"Card", &paper, sizeof paper);
    WatermarkRecord mark{};
    mark.sId = 1;
    mark.sKind = 1;
    wcscpy_s16(mark.szName, 33, u"Draft");
    wcscpy_s16(mark.szText, 65, u"DRAFT");
    wcscpy_s16(mark.szFace, 32, u"Arial");
    mark.sSize = 114;
    WatermarkStore().Save(u"Draft", &mark, sizeof mark);
    put("entries", 0x82);
    mark.sId = 2;
    WatermarkStore().Save(u"Second", &mark, sizeof mark);
    put("more-entries", 0x83);
    // The last entry's texts fill their fields without a NUL; then every
    // byte of its record is one no text ends at.
    WatermarkRecord filled = mark;
    filled.sId = 9;
    std::fill(std::begin(filled.szName), std::end(filled.szName), u'N');
    std::fill(std::begin(filled.szText), std::end(filled.szText), u'T');
    std::fill(std::begin(filled.szFace), std::end(filled.szFace), u'F');
    std::fill(std::begin(filled.szFile), std::end(filled.szFile), u'P');
    WatermarkStore().Save(u"Filled", &filled, sizeof filled);
    put("filled-texts", 0x84);
    std::memset(&filled, 'N', sizeof filled);
    WatermarkStore().Save(u"Filled", &filled, sizeof filled);
    put("filled-record", 0x85);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    ReadTree(data + 1, size - 1);
    const std::vector<WatermarkRecord> list = WatermarkList_OfSettingsBytes(data + 1, size - 1);
    Check(list.size() <= static_cast<size_t>(kWatermarkListMax), "the watermark list read from a settings file is too long");
    for (const WatermarkRecord& r : list)
        Check(Field_IsEnded(r.szName) && Field_IsEnded(r.szText) && Field_IsEnded(r.szFace) && Field_IsEnded(r.szFile),
              "a watermark of the list holds a text that runs to its field's end");
    // The stores work on files, a hundred times slower than the reader: half
    // the inputs go to the reader only.
    if (data[0] & 0x80) UseStores(data + 1, size - 1, data[0]);
    return 0;
}
