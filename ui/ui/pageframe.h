// Where the property pages keep their state: the per-thread controller table
// and the reference counts of the heap objects several page operations share.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/win32.h"

class SettingsStore;

// Slots of a controller row.
inline constexpr int kSlotBasicPage = 0;
inline constexpr int kSlotPaperPage = 1;
inline constexpr int kSlotLayoutPage = 2;
inline constexpr int kSlotWatermarkPage = 3;
inline constexpr int kSlotCustomPaperDialog = 4;
inline constexpr int kSlotTextWatermarkDialog = 6;
inline constexpr int kSlotImageWatermarkDialog = 7;
inline constexpr int kThreadSlots = 16;
// Slots 0 to 4 belong to a sheet and go when it is destroyed; the dialog
// slots 6 and 7 stay for the life of the process.
inline constexpr int kSheetSlots = 5;

// Controllers by thread: a row per (whole thread id, sheet), so that two
// threads, or two sheets on one thread, never share or free each other's
// controllers.  The dialogs kept for the process use the thread's row without
// a sheet (sheet nullptr).
class ThreadSlotTable {
public:
    using Release = void (*)(void* object);

    ~ThreadSlotTable();
    // The calling thread's object in the slot, nullptr when empty.
    void* Get(int slot, const void* sheet) const;
    // Stores an object with the operation that frees it (false for a bad slot
    // or one already holding an object).
    bool Set(int slot, const void* sheet, void* object, Release release);
    // Frees slots 0 to 4 of the calling thread's row for the sheet, through
    // each object's own release operation, and empties them.
    void FreeSheet(const void* sheet);
    // Rows that hold an object (tests).
    size_t LiveRows() const;

private:
    struct Entry {
        void* object = nullptr;
        Release release = nullptr;
    };
    using Key = std::pair<DWORD, const void*>;
    mutable std::mutex mutex_;
    std::map<Key, std::array<Entry, kThreadSlots>> rows_;
};

ThreadSlotTable& ThreadSlots();

// The accessor pattern of every slot: the calling thread's controller, made
// (value-initialised) on first use and reused by every later opening; nullptr
// when it can't be made, so that the next call tries again.  The slot frees
// it with `release` (by default, deletes it).
template <class T>
T* ThreadSlot_Controller(int slot, const void* sheet,
                         ThreadSlotTable::Release release = [](void* p) { delete static_cast<T*>(p); }) {
    if (void* existing = ThreadSlots().Get(slot, sheet)) return static_cast<T*>(existing);
    T* made = new (std::nothrow) T();
    if (!made) return nullptr;
    if (!ThreadSlots().Set(slot, sheet, made, release)) {
        delete made;
        return nullptr;
    }
    return made;
}

// Reference counts of shared objects, kept outside the objects: settings
// stores (destroyed through their virtual destructor) and the name buffers of
// the text watermark dialog (allocated with malloc, freed with free).
// AddRef enters the holder's object with 1 or counts it up; Release counts
// down and at 0 destroys the object and empties the holder.  A null holder
// is left alone.
SettingsStore*& ControllerRegistry_AddRef(SettingsStore*& holder);
void ControllerRegistry_Release(SettingsStore*& holder);
WCHAR*& ControllerRegistry_AddRef(WCHAR*& holder);
void ControllerRegistry_Release(WCHAR*& holder);
// The count of an object (0 when not counted; tests).
int ControllerRegistry_Count(const void* object);
