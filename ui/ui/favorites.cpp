// Favourites and current settings: whole settings of a sheet, stored by name.
#include <cstring>

#include "stores.h"

namespace {

const char* const kFavoriteSections[] = {"savesetting", "cursetting", "cuspapersetting"};

}  // namespace

int FavoritesStore::Open() { return Settings_OpenFileWithSections(kFavoriteSections, 3) ? 1 : 0; }

int FavoritesStore::Save(const WCHAR* name, const void* data, int) {
    BYTE payload[kFavoritePayloadSize];
    if (!data || !Favorites_PackSettings(static_cast<const SheetContext*>(data), payload)) return 0;
    return SaveEntry(Section(), name, payload, kFavoritePayloadSize);
}

int FavoritesStore::Load(const WCHAR* name, void* output, int) {
    if (!output) return LoadEntry(Section(), name, nullptr, kFavoritePayloadSize);
    BYTE payload[kFavoritePayloadSize];
    if (!LoadEntry(Section(), name, payload, kFavoritePayloadSize)) return 0;
    return Favorites_UnpackSettings(static_cast<SheetContext*>(output), payload) ? 1 : 0;
}

int FavoritesStore::SaveCurrent(const WCHAR* name, const void* data, int) {
    BYTE payload[kFavoritePayloadSize];
    if (!NameFits(name) || !data || !Favorites_PackSettings(static_cast<const SheetContext*>(data), payload)) return 0;
    return WithSection("cursetting", [&](const Lodestore& store, LodestoreObject* node) {
        // One entry, the latest: the former one goes first.
        if (!node->children.empty()) store.RemoveChild(node, node->children.back()->name);
        bool added = store.SetChild(node, name, "binary", payload, kFavoritePayloadSize) != nullptr;
        return SectionResult{added ? 1 : 0, added};
    });
}

// Until the sheet context exists no favourite can be packed or unpacked.
bool Favorites_PackSettings(const SheetContext*, BYTE*) { return false; }
bool Favorites_UnpackSettings(SheetContext*, const BYTE*) { return false; }
