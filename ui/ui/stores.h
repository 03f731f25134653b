// The stores of the settings file: favourites and current settings, custom
// papers, watermarks.  Each operation opens the file, works on one section of
// "UIParam", writes the file back when it changed and closes it.
#pragma once

#include <functional>

#include "devmode.h"
#include "lodestore.h"
#include "pcl6/intrface/uirecords.h"

// Entry names hold 1 to 32 characters.
constexpr int kStoreNameMax = 32;
// The most entries a store is meant to hold.
constexpr int kStoreCapacity = 16;
// Favourite payload: private part, public part, 512 reserved zero bytes.
constexpr int kFavoritePayloadSize = 5592;
static_assert(kFavoritePayloadSize == sizeof(UIDEVMODE) + 512);

class SettingsStore {
public:
    virtual ~SettingsStore();
    // 1 when stored and written, else 0.
    virtual int Save(const WCHAR* name, const void* data, int size) = 0;
    // 1 when removed and written, else 0.
    virtual int Delete(const WCHAR* name) = 0;
    // 1 when found with the expected length and copied, else 0.
    virtual int Load(const WCHAR* name, void* output, int size) = 0;
    virtual int SaveCurrent(const WCHAR* name, const void* data, int size) = 0;
    // With no list: the number of entries; else the number of names written
    // (at most max and at most the list's 32 buffers).
    virtual int List(NameList* names, int max) = 0;
    // Makes sure the file and the store's sections exist; 1 when ready.
    virtual int Open() = 0;
    virtual int Count();
    virtual int Capacity();

protected:
    // The shared part of every operation on one section.
    struct SectionResult {
        int result;
        bool changed;
    };
    using SectionOperation = std::function<SectionResult(const Lodestore&, LodestoreObject* section)>;
    // Opens the file, finds "UIParam" and the section (0 when either is
    // missing), runs the operation and writes the file when it changed
    // something; a failed write gives 0.
    static int WithSection(const char* section, const SectionOperation& operation);

public:
    // A name an entry may have: 1 to 32 characters.
    static bool NameFits(const WCHAR* name);

protected:
    static int SaveEntry(const char* section, const WCHAR* name, const void* data, int length);
    static int DeleteEntry(const char* section, const WCHAR* name);
    // Copies the payload when its length is `length`; output none only tests.
    static int LoadEntry(const char* section, const WCHAR* name, void* output, int length);
    static int ListEntries(const char* section, NameList* names, int max);
};

// The operations that every store runs alike on its own section.
class SectionStore : public SettingsStore {
public:
    int Delete(const WCHAR* name) override;
    int SaveCurrent(const WCHAR* name, const void* data, int size) override;  // 0: only favourites keep one
    int List(NameList* names, int max) override;
    int Open() override;  // Settings_OpenFile

protected:
    virtual const char* Section() const = 0;
};

class FavoritesStore : public SectionStore {
public:
    // data and output are the sheet's SheetContext; size is not looked at.
    int Save(const WCHAR* name, const void* data, int size) override;
    int Load(const WCHAR* name, void* output, int size) override;
    // Keeps one entry in "cursetting": the latest.
    int SaveCurrent(const WCHAR* name, const void* data, int size) override;
    // Makes sure of "savesetting", "cursetting" and "cuspapersetting".
    int Open() override;

protected:
    const char* Section() const override { return "savesetting"; }
};

class CustomPaperStore : public SectionStore {
public:
    // data and output are a CustomPaperEntry; size is not looked at.
    int Save(const WCHAR* name, const void* data, int size) override;
    int Load(const WCHAR* name, void* output, int size) override;

protected:
    const char* Section() const override { return "cuspapersetting"; }
};

class WatermarkStore : public SectionStore {
public:
    // data and output are `size` bytes (a WatermarkRecord).
    int Save(const WCHAR* name, const void* data, int size) override;
    int Load(const WCHAR* name, void* output, int size) override;
    // The whole list replaced by these records, in this order, in one write:
    // 1, or 0 with the stored list left as it was.
    int Rewrite(const WatermarkRecord* records, int count);
    // Every entry with the record's id (and any of its name) replaced by the
    // record, in one write: 1, or 0 (and nothing changed) when no entry had
    // the id or the write failed.
    int ReplaceById(const WatermarkRecord& record);

protected:
    const char* Section() const override { return kUiWatermarkSection; }
};

struct SheetContext;
// Packs the sheet's private part, then its public part, then 512 zero bytes.
bool Favorites_PackSettings(const SheetContext* context, BYTE payload[kFavoritePayloadSize]);
// Unpacks a stored favourite into the sheet's own settings copy, only when it
// is sound: "PRIV" signature, public header restored, private part valid.
// Otherwise the sheet is left alone and the result is false.
bool Favorites_UnpackSettings(SheetContext* context, const BYTE payload[kFavoritePayloadSize]);

// 1 and the entry copied out when a stored custom paper has this paper id
// (among the first 32 in file order), else 0.
int CustomPaper_FindById(LONG paperCode, CustomPaperEntry* entry);
