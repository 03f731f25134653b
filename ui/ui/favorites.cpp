// Favourites and current settings: whole settings of a sheet, stored by name.
#include <cstring>

#include "sheet.h"
#include "stores.h"

namespace {

// Section names handed to Settings_OpenFileWithSections; the count 3 in Open must match this
// array's length.
const char* const kFavoriteSections[] = {"savesetting", "cursetting", "cuspapersetting"};

}  // namespace

int FavoritesStore::Open() { return Settings_OpenFileWithSections(kFavoriteSections, 3) ? 1 : 0; }

// The trailing size argument is ignored: every entry is kFavoritePayloadSize bytes, packed from
// the SheetContext that data points to.
int FavoritesStore::Save(const WCHAR* name, const void* data, int) {
    BYTE payload[kFavoritePayloadSize];
    if (!data || !Favorites_PackSettings(static_cast<const SheetContext*>(data), payload)) return 0;
    return SaveEntry(Section(), name, payload, kFavoritePayloadSize);
}

int FavoritesStore::Load(const WCHAR* name, void* output, int) {
    // With no output, the result is LoadEntry's own answer for a null buffer and nothing is
    // unpacked.
    if (!output) return LoadEntry(Section(), name, nullptr, kFavoritePayloadSize);
    BYTE payload[kFavoritePayloadSize];
    if (!LoadEntry(Section(), name, payload, kFavoritePayloadSize)) return 0;
    return Favorites_UnpackSettings(static_cast<SheetContext*>(output), payload) ? 1 : 0;
}

int FavoritesStore::SaveCurrent(const WCHAR* name, const void* data, int) {
    BYTE payload[kFavoritePayloadSize];
    if (!NameFits(name) || !data || !Favorites_PackSettings(static_cast<const SheetContext*>(data), payload)) return 0;
    // The one child of "cursetting" holds the latest current settings under the given name; the
    // result's second field is true only when the new child was added.
    return WithSection("cursetting", [&](const Lodestore& store, LodestoreObject* node) {
        // One entry, the latest: the former one goes first.
        if (!node->children.empty()) store.RemoveChild(node, node->children.back()->name);
        bool added = store.SetChild(node, name, "binary", payload, kFavoritePayloadSize) != nullptr;
        return SectionResult{added ? 1 : 0, added};
    });
}

// Lays the payload out as the private part, then the public part, then zeros; false only for a
// missing context or part.
bool Favorites_PackSettings(const SheetContext* context, BYTE payload[kFavoritePayloadSize]) {
    if (!context || !context->pPrivate || !context->pPublic) return false;
    memcpy(payload, context->pPrivate, sizeof(UIPRIVDEVMODE));
    memcpy(payload + sizeof(UIPRIVDEVMODE), context->pPublic, sizeof(DEVMODEW));
    // The tail past the UIDEVMODE is zeroed so uninitialised stack bytes never reach the file.
    memset(payload + sizeof(UIDEVMODE), 0, kFavoritePayloadSize - sizeof(UIDEVMODE));
    return true;
}

bool Favorites_UnpackSettings(SheetContext* context, const BYTE payload[kFavoritePayloadSize]) {
    if (!context) return false;
    // The file is the user's to edit: what it holds reaches the job's DEVMODE
    // only as a sound UIDEVMODE.
    UIDEVMODE settings;
    memcpy(&settings.dmPrivate, payload, sizeof(UIPRIVDEVMODE));
    memcpy(&settings.dmPublic, payload + sizeof(UIPRIVDEVMODE), sizeof(DEVMODEW));
    if (settings.dmPrivate.Signature != kPrivSignature) return false;
    DEVMODEW& pub = settings.dmPublic;
    // Whatever the file said, the header fields get this plug-in's own sizes and versions, and
    // both names are made to end with NUL within their arrays.
    pub.dmSpecVersion = kUiSpecVersion;
    pub.dmDriverVersion = kUiDriverVersion;
    pub.dmSize = kUiPublicSize;
    pub.dmDriverExtra = kUiPrivateSize;
    pub.dmDeviceName[CCHDEVICENAME - 1] = 0;
    pub.dmFormName[CCHFORMNAME - 1] = 0;
    // Only a private part that passes validation is taken; on any refusal the context is left as
    // it was.
    if (FAILED(Devmode_ValidatePrivate(&settings.dmPrivate))) return false;

    // The pointers are aimed at the context's own block, so after a load both refer to the copied
    // settings.
    context->pPublic = &context->devmode.dmPublic;
    context->pPrivate = &context->devmode.dmPrivate;
    context->devmode = settings;
    return true;
}
