// The watermark list over the watermark store of the settings file.
#include "watermarklist.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "stores.h"

namespace {

// The watermarks of a settings file's tree as the store lists and loads
// them: the names of the section's first entries, each loaded by its name
// (the first entry of that name, when the name is one an entry may have and
// its payload is one whole record), each text cut at its field's end when it
// fills the field without a NUL.  *entries receives the section's number
// of entries, -1 when the tree has no section.
std::vector<WatermarkRecord> ListOfTree(const LodestoreObject* root, int* entries) {
    Lodestore store;
    std::vector<WatermarkRecord> out;
    const LodestoreObject* section = store.FindChild(store.FindChild(root, kUiSettingsParams), kUiWatermarkSection);
    *entries = section ? static_cast<int>(section->children.size()) : -1;
    if (!section) return out;
    NameList names{};
    if (!NameList_Create(&names)) return out;
    const int listed = store.GetChildNames(section, names.items, std::min(kWatermarkListMax, kNameListCount));
    for (int i = 0; i < listed; ++i) {
        if (!SettingsStore::NameFits(names.items[i])) continue;
        const LodestoreObject* entry = store.FindChildW(section, names.items[i]);
        if (!entry || entry->dataLength != static_cast<int32_t>(sizeof(WatermarkRecord)) || !entry->data) continue;
        WatermarkRecord r{};
        std::memcpy(&r, entry->data, sizeof r);
        WatermarkRecord_EndTexts(r);
        out.push_back(r);
    }
    NameList_Free(&names);
    return out;
}

std::vector<WatermarkRecord> BuiltInList() {
    std::vector<WatermarkRecord> list;
    for (int i = 0; i < kWatermarkBuiltInCount; ++i) list.push_back(Watermark_BuiltIn(i));
    return list;
}

void SortById(std::vector<WatermarkRecord>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const WatermarkRecord& a, const WatermarkRecord& b) { return a.sId < b.sId; });
}

}  // namespace

std::vector<WatermarkRecord> WatermarkList_Load() {
    WatermarkStore store;
    std::vector<WatermarkRecord> out;
    if (!store.Open()) return out;
    if (store.List(nullptr, 0) == 0) {
        for (int i = 0; i < kWatermarkBuiltInCount; ++i) {
            const WatermarkRecord r = Watermark_BuiltIn(i);
            store.Save(r.szName, &r, sizeof r);
        }
    }
    // The list from one reading of the file.
    WCHAR path[MAX_PATH];
    if (!Settings_GetFilePath(path)) return out;
    LodestoreFile* file = Lodestore_Open(path);
    if (!file) return out;
    int entries = 0;
    out = ListOfTree(file->root, &entries);
    Lodestore_Close(file);
    return out;
}

std::vector<WatermarkRecord> WatermarkList_OfSettingsBytes(const BYTE* bytes, size_t size) {
    Lodestore store;
    LodestoreObject* root = Lodestore_ParseBytes(bytes, size);
    // A file without its version is started anew: an empty list, which
    // takes the built-in watermarks.
    if (!root || !store.FindChild(root, "version")) {
        LodestoreObject_Delete(root);
        return BuiltInList();
    }
    // Opening adds the sections the file lacks and writes it back; the list
    // is then read from what was written.
    bool changed = false;
    const bool complete = Settings_AddSections(root, kSettingsSections, 4, &changed);
    std::string written;
    if (complete && changed && Lodestore_TreeBytes(root, &written)) {
        LodestoreObject_Delete(root);
        root = Lodestore_ParseBytes(reinterpret_cast<const BYTE*>(written.data()), written.size());
    }
    int entries = 0;
    std::vector<WatermarkRecord> list = complete ? ListOfTree(root, &entries) : std::vector<WatermarkRecord>();
    LodestoreObject_Delete(root);
    if (complete && entries == 0) list = BuiltInList();
    SortById(list);
    return list;
}

DRVEXPORT int QmWatermarkList(const BYTE* bytes, DWORD size, WatermarkRecord* out, int max) {
    if ((!bytes && size) || (!out && max > 0) || max < 0) return -1;
    const std::vector<WatermarkRecord> list = WatermarkList_OfSettingsBytes(bytes, size);
    const int n = std::min(static_cast<int>(list.size()), max);
    for (int i = 0; i < n; ++i) out[i] = list[static_cast<size_t>(i)];
    return n;
}

SHORT WatermarkList_NextId() {
    const std::vector<WatermarkRecord> list = WatermarkList_Load();
    return WatermarkList_NextIdOf(list.data(), list.size());
}

std::vector<WatermarkRecord> WatermarkList_LoadSorted() {
    std::vector<WatermarkRecord> list = WatermarkList_Load();
    std::vector<WatermarkRecord> sorted = list;
    SortById(sorted);
    bool same = true;
    for (size_t i = 0; i < list.size(); ++i) same = same && list[i].sId == sorted[i].sId &&
                                                   Field_Text(list[i].szName) == Field_Text(sorted[i].szName);
    if (!same) {
        WatermarkStore store;
        if (store.Open()) store.Rewrite(sorted.data(), static_cast<int>(sorted.size()));
    }
    return sorted;
}

int WatermarkList_Save(const WatermarkRecord& record) {
    WatermarkStore store;
    if (!store.Open()) return 0;
    return store.Save(record.szName, &record, sizeof record) ? 1 : 0;
}

int WatermarkList_Replace(const WatermarkRecord& record) {
    // One write: the old entries and the new record, or nothing.
    WatermarkStore store;
    return store.Open() && store.ReplaceById(record) ? 1 : 0;
}
