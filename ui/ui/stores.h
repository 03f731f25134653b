// The stores of the settings file: favourites and current settings, custom
// papers, watermarks.  Each operation opens the file, works on one section of
// "UIParam", writes the file back when it changed and closes it.
#pragma once

#include <functional>

#include "lodestore.h"
#include "records.h"

// Entry names hold 1 to 32 characters.
constexpr int kStoreNameMax = 32;
// The most entries a store is meant to hold.
constexpr int kStoreCapacity = 16;
// Favourite payload: private part, public part, 512 reserved zero bytes.
constexpr int kFavoritePayloadSize = 5592;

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
    static bool NameFits(const WCHAR* name);
    static int SaveEntry(const char* section, const WCHAR* name, const void* data, int length);
    static int DeleteEntry(const char* section, const WCHAR* name);
    // Copies the payload when its length is `length`; output none only tests.
    static int LoadEntry(const char* section, const WCHAR* name, void* output, int length);
    static int ListEntries(const char* section, NameList* names, int max);
};

class FavoritesStore : public SettingsStore {
public:
    // data and output are the sheet's SheetContext.
    int Save(const WCHAR* name, const void* data, int size) override;
    int Delete(const WCHAR* name) override;
    int Load(const WCHAR* name, void* output, int size) override;
    int SaveCurrent(const WCHAR* name, const void* data, int size) override;
    int List(NameList* names, int max) override;
    int Open() override;
};

class CustomPaperStore : public SettingsStore {
public:
    // data and output are a CustomPaperEntry.
    int Save(const WCHAR* name, const void* data, int size) override;
    int Delete(const WCHAR* name) override;
    int Load(const WCHAR* name, void* output, int size) override;
    int SaveCurrent(const WCHAR* name, const void* data, int size) override;
    int List(NameList* names, int max) override;
    int Open() override;
};

class WatermarkStore : public SettingsStore {
public:
    // data and output are `size` bytes (a WatermarkRecord).
    int Save(const WCHAR* name, const void* data, int size) override;
    int Delete(const WCHAR* name) override;
    int Load(const WCHAR* name, void* output, int size) override;
    int SaveCurrent(const WCHAR* name, const void* data, int size) override;
    int List(NameList* names, int max) override;
    int Open() override;
};

// 1 and the entry copied out when a stored custom paper has this paper id
// (among the first 32 in file order), else 0.
int CustomPaper_FindById(LONG paperCode, CustomPaperEntry* entry);
