/*
 * Keeps named binary entries, such as custom papers and watermarks, in sections of a settings file
 * read through Lodestore. Each operation opens the file, finds the UI settings node and then the
 * section named by Section(), and runs a callback on that section. The file is written back only
 * when the callback succeeded and changed the tree, then closed. At load time,
 * CustomPaper_FindById is placed into the DEVMODE code's paper lookup, so that code can find
 * custom papers by id.
 */
#include "stores.h"

#include <cstring>
#include <string>
#include <vector>

#include "seams.h"

namespace {

// The paper lookups of the DEVMODE code go to this store.
const bool g_customPaperLookupPlugged = (g_pfnCustomPaperFindById = CustomPaper_FindById, true);

}  // namespace

// ---------------------------------------------------------------------------
// SettingsStore

SettingsStore::~SettingsStore() = default;

// A List with no output counts the section's entries; it also gives 0 when the file or the section
// is missing.
int SettingsStore::Count() { return List(nullptr, 0); }

int SettingsStore::Capacity() { return kStoreCapacity; }

// The terminator must lie within the first kStoreNameMax + 1 cells, so a name holds at most
// kStoreNameMax characters; a null name fails.
bool SettingsStore::NameFits(const WCHAR* name) {
    if (!name) return false;
    for (int i = 0; i <= kStoreNameMax; ++i) {
        if (!name[i]) return true;
    }
    return false;
}

// Returns 0 without running the operation when the path, the file or the section is missing.
int SettingsStore::WithSection(const char* section, const SectionOperation& operation) {
    WCHAR path[MAX_PATH];
    if (!Settings_GetFilePath(path)) return 0;
    LodestoreFile* file = Lodestore_Open(path);
    if (!file) return 0;
    Lodestore store;
    LodestoreObject* uiParam = store.FindChild(file->root, kUiSettingsParams);
    LodestoreObject* node = store.FindChild(uiParam, section);
    int result = 0;
    if (node) {
        SectionResult r = operation(store, node);
        result = r.result;
        // A save that did not reach the disk is a failed save.
        if (result && r.changed && !Lodestore_Save(file)) result = 0;
    }
    Lodestore_Close(file);
    return result;
}

// The old entry of that name is removed first, so saving under an existing name replaces it.
int SettingsStore::SaveEntry(const char* section, const WCHAR* name, const void* data, int length) {
    if (!NameFits(name) || !data || length <= 0) return 0;
    return WithSection(section, [&](const Lodestore& store, LodestoreObject* node) {
        store.RemoveChildW(node, name);
        bool added = store.SetChild(node, name, "binary", data, length) != nullptr;
        return SectionResult{added ? 1 : 0, added};
    });
}

int SettingsStore::DeleteEntry(const char* section, const WCHAR* name) {
    if (!NameFits(name)) return 0;
    return WithSection(section, [&](const Lodestore& store, LodestoreObject* node) {
        bool removed = store.RemoveChildW(node, name);
        return SectionResult{removed ? 1 : 0, removed};
    });
}

// An entry loads only when its stored length equals length exactly; with a null output, a matching
// entry still reports 1.
int SettingsStore::LoadEntry(const char* section, const WCHAR* name, void* output, int length) {
    if (!NameFits(name)) return 0;
    return WithSection(section, [&](const Lodestore& store, LodestoreObject* node) {
        const LodestoreObject* entry = store.FindChildW(node, name);
        if (!entry || entry->dataLength != length || (length > 0 && !entry->data)) return SectionResult{0, false};
        if (output && length > 0) memcpy(output, entry->data, static_cast<size_t>(length));
        return SectionResult{1, false};
    });
}

// A null names asks only for the number of entries; the number of names copied is capped at
// kNameListCount.
int SettingsStore::ListEntries(const char* section, NameList* names, int max) {
    return WithSection(section, [&](const Lodestore& store, LodestoreObject* node) {
        if (!names) return SectionResult{static_cast<int>(node->children.size()), false};
        if (!names->items) return SectionResult{0, false};
        int limit = max < kNameListCount ? max : kNameListCount;
        return SectionResult{store.GetChildNames(node, names->items, limit), false};
    });
}

// ---------------------------------------------------------------------------
// SectionStore

int SectionStore::Delete(const WCHAR* name) { return DeleteEntry(Section(), name); }
// Always gives 0: this store does not save the current settings.
int SectionStore::SaveCurrent(const WCHAR*, const void*, int) { return 0; }
int SectionStore::List(NameList* names, int max) { return ListEntries(Section(), names, max); }
int SectionStore::Open() { return Settings_OpenFile() ? 1 : 0; }

// ---------------------------------------------------------------------------
// CustomPaperStore and WatermarkStore

int CustomPaperStore::Save(const WCHAR* name, const void* data, int) {
    // The size argument is ignored; each custom paper entry is stored and read as one
    // CustomPaperEntry.
    return SaveEntry(Section(), name, data, sizeof(CustomPaperEntry));
}
int CustomPaperStore::Load(const WCHAR* name, void* output, int) {
    return output ? LoadEntry(Section(), name, output, sizeof(CustomPaperEntry)) : 0;
}

int WatermarkStore::Save(const WCHAR* name, const void* data, int size) { return SaveEntry(Section(), name, data, size); }
int WatermarkStore::Load(const WCHAR* name, void* output, int size) {
    return output && size > 0 ? LoadEntry(Section(), name, output, size) : 0;
}

// Every name is checked before the file is opened, so one bad name leaves the section untouched.
int WatermarkStore::Rewrite(const WatermarkRecord* records, int count) {
    for (int i = 0; i < count; ++i)
        if (!NameFits(records[i].szName)) return 0;
    return WithSection(Section(), [&](const Lodestore& store, LodestoreObject* node) {
        // The names are copied first, because removing children while walking node->children would
        // disturb that walk.
        std::vector<std::string> names;
        for (const LodestoreObject* child : node->children) names.emplace_back(child->name);
        for (const std::string& name : names) store.RemoveChild(node, name.c_str());
        for (int i = 0; i < count; ++i)
            if (!store.SetChild(node, records[i].szName, "binary", &records[i], sizeof(WatermarkRecord)))
                return SectionResult{0, false};  // the tree is dropped unsaved
        return SectionResult{1, true};
    });
}

// Replaces every stored record with the same sId, and any entry already using the new name, with
// the new record. Records of another size are ignored; with no match nothing is written and 0 is
// returned.
int WatermarkStore::ReplaceById(const WatermarkRecord& record) {
    if (!NameFits(record.szName)) return 0;
    return WithSection(Section(), [&](const Lodestore& store, LodestoreObject* node) {
        std::vector<std::string> matching;
        for (const LodestoreObject* child : node->children) {
            WatermarkRecord stored{};
            if (child->dataLength != static_cast<int32_t>(sizeof stored) || !child->data) continue;
            std::memcpy(&stored, child->data, sizeof stored);
            if (stored.sId == record.sId) matching.emplace_back(child->name);
        }
        if (matching.empty()) return SectionResult{0, false};
        for (const std::string& name : matching) store.RemoveChild(node, name.c_str());
        store.RemoveChildW(node, record.szName);
        if (!store.SetChild(node, record.szName, "binary", &record, sizeof record)) return SectionResult{0, false};
        return SectionResult{1, true};
    });
}

// ---------------------------------------------------------------------------

int CustomPaper_FindById(LONG paperCode, CustomPaperEntry* entry) {
    // The first List call only counts, so an empty store returns 0 before any name list is
    // allocated. Each name is loaded into entry until one has lPaperId equal to paperCode; on a
    // miss, entry holds whatever was loaded last, so it is valid only when 1 is returned.
    if (!entry) return 0;
    CustomPaperStore store;
    if (store.List(nullptr, 0) == 0) return 0;
    NameList names{};
    if (!NameList_Create(&names)) return 0;
    int listed = store.List(&names, kNameListCount);
    int found = 0;
    for (int i = 0; i < listed && !found; ++i) {
        if (store.Load(names.items[i], entry, sizeof(CustomPaperEntry)) && entry->lPaperId == paperCode) found = 1;
    }
    NameList_Free(&names);
    return found;
}
