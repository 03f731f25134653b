// The user's settings file: its path, opening with repair, and name lists.
#include <cstdlib>

#include "lodestore.h"
#include "pcl6/intrface/uirecords.h"

const char* const kSettingsSections[4] = {"savesetting", "cursetting", "cuspapersetting", kUiWatermarkSection};

bool Settings_GetFilePath(WCHAR path[MAX_PATH]) {
    path[0] = 0;
    WCHAR appData[MAX_PATH] = {};
    // No application-data folder: fail rather than fall back to the current
    // directory, which in a host process is no place for a user's file.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData)) || !appData[0])
        return false;
    WCHAR full[2 * MAX_PATH];
    if (swprintf16(full, 2 * MAX_PATH, u"%s\\Halvik", appData) < 0) return false;
    CreateDirectoryW(full, nullptr);
    if (swprintf16(full, 2 * MAX_PATH, u"%s%s\\", appData, kUiSettingsFolder) < 0) return false;
    CreateDirectoryW(full, nullptr);
    // A path cut to 259 characters would name another file.
    if (wcscat_s16(full, 2 * MAX_PATH, kUiSettingsFile) != 0 || wcslen16(full) >= MAX_PATH) return false;
    wcscpy_s16(path, MAX_PATH, full);
    return true;
}

bool Settings_OpenFileWithSections(const char* const* sections, int count) {
    WCHAR path[MAX_PATH];
    if (!Settings_GetFilePath(path)) return false;
    LodestoreFile* file = Lodestore_Open(path);
    if (!file) return false;

    Lodestore store;
    if (!file->root || !store.FindChild(file->root, "version")) {
        // Empty, damaged beyond its root, or another kind of file: start anew.
        Lodestore_Close(file);
        DeleteFileW(path);
        file = Lodestore_Open(path);
        if (!file || !file->root || !store.FindChild(file->root, "version")) {
            Lodestore_Close(file);
            return false;
        }
    }

    bool changed = false;
    const bool added = Settings_AddSections(file->root, sections, count, &changed);
    // Written back only when something was added, so that opening never
    // overwrites what another process saved meanwhile.
    bool ok = added && (!changed || Lodestore_Save(file));
    Lodestore_Close(file);
    return ok;
}

bool Settings_AddSections(LodestoreObject* root, const char* const* sections, int count, bool* changed) {
    Lodestore store;
    LodestoreObject* uiParam = store.FindChild(root, kUiSettingsParams);
    if (!uiParam) {
        uiParam = store.SetChild(root, u"UIParam", "null", nullptr, 0);
        *changed = true;
    }
    for (int i = 0; uiParam && i < count; ++i) {
        if (store.FindChild(uiParam, sections[i])) continue;
        WCHAR wide[64];
        MultiByteToWideChar(CP_UTF8, 0, sections[i], -1, wide, 64);
        if (!store.SetChild(uiParam, wide, "null", nullptr, 0)) uiParam = nullptr;
        *changed = true;
    }
    return uiParam != nullptr;
}

bool Settings_OpenFile() { return Settings_OpenFileWithSections(kSettingsSections, 4); }

bool NameList_Create(NameList* list) {
    if (!list) return false;
    list->count = kNameListCount;
    list->width = kNameListWidth;
    list->items = static_cast<WCHAR**>(calloc(kNameListCount, sizeof(WCHAR*)));
    if (!list->items) return false;
    for (int i = 0; i < kNameListCount; ++i) {
        list->items[i] = static_cast<WCHAR*>(calloc(kNameListWidth, sizeof(WCHAR)));
        if (!list->items[i]) {
            NameList_Free(list);
            return false;
        }
    }
    return true;
}

void NameList_Free(NameList* list) {
    if (!list || !list->items) return;
    for (int i = 0; i < kNameListCount; ++i) FreeAndNull(list->items[i]);
    FreeAndNull(list->items);
}

bool NameList_Contains(const NameList* list, const WCHAR* name) {
    if (!list || !list->items || !name) return false;
    for (int i = 0; i < kNameListCount; ++i) {
        if (list->items[i] && wcscmp16(list->items[i], name) == 0) return true;
    }
    return false;
}
