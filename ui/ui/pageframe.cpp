// The per-thread controller table and the shared objects' reference counts.
#include "pageframe.h"

#include <cstdlib>

#include "stores.h"

ThreadSlotTable::~ThreadSlotTable() {
    // The end of the process: whatever is left goes now.
    for (auto& [key, row] : rows_)
        for (Entry& e : row)
            if (e.object && e.release) e.release(e.object);
    rows_.clear();
}

void* ThreadSlotTable::Get(int slot, const void* sheet) const {
    if (slot < 0 || slot >= kThreadSlots) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = rows_.find(Key{GetCurrentThreadId(), sheet});
    return it == rows_.end() ? nullptr : it->second[static_cast<size_t>(slot)].object;
}

bool ThreadSlotTable::Set(int slot, const void* sheet, void* object, Release release) {
    if (slot < 0 || slot >= kThreadSlots || !object || !release) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = rows_[Key{GetCurrentThreadId(), sheet}][static_cast<size_t>(slot)];
    if (e.object) return false;
    e.object = object;
    e.release = release;
    return true;
}

void ThreadSlotTable::FreeSheet(const void* sheet) {
    std::array<Entry, kSheetSlots> freed{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = rows_.find(Key{GetCurrentThreadId(), sheet});
        if (it == rows_.end()) return;
        for (int i = 0; i < kSheetSlots; ++i) {
            freed[static_cast<size_t>(i)] = it->second[static_cast<size_t>(i)];
            it->second[static_cast<size_t>(i)] = Entry{};
        }
        bool empty = true;
        for (const Entry& e : it->second) empty = empty && !e.object;
        if (empty) rows_.erase(it);
    }
    // Released outside the lock: a release may use the table itself.
    for (Entry& e : freed)
        if (e.object && e.release) e.release(e.object);
}

size_t ThreadSlotTable::LiveRows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_.size();
}

ThreadSlotTable& ThreadSlots() {
    static ThreadSlotTable table;
    return table;
}

namespace {

// One map per kind of shared object; the maps live from load to unload and
// are serialised, since sheets may run on several threads.
struct Counts {
    std::mutex mutex;
    std::map<const void*, int32_t> counts;
};

Counts& StoreCounts() {
    static Counts c;
    return c;
}

Counts& NameCounts() {
    static Counts c;
    return c;
}

void AddRef(Counts& c, const void* object) {
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.counts[object];
}

// True when the count reached 0 (the entry is gone then).
bool Release(Counts& c, const void* object) {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.counts.find(object);
    if (it == c.counts.end()) return false;
    if (--it->second > 0) return false;
    c.counts.erase(it);
    return true;
}

}  // namespace

SettingsStore*& ControllerRegistry_AddRef(SettingsStore*& holder) {
    if (holder) AddRef(StoreCounts(), holder);
    return holder;
}

void ControllerRegistry_Release(SettingsStore*& holder) {
    if (!holder) return;
    if (Release(StoreCounts(), holder)) {
        delete holder;
        holder = nullptr;
    }
}

WCHAR*& ControllerRegistry_AddRef(WCHAR*& holder) {
    if (holder) AddRef(NameCounts(), holder);
    return holder;
}

void ControllerRegistry_Release(WCHAR*& holder) {
    if (!holder) return;
    if (Release(NameCounts(), holder)) {
        std::free(holder);
        holder = nullptr;
    }
}

int ControllerRegistry_Count(const void* object) {
    for (Counts* c : {&StoreCounts(), &NameCounts()}) {
        std::lock_guard<std::mutex> lock(c->mutex);
        auto it = c->counts.find(object);
        if (it != c->counts.end()) return it->second;
    }
    return 0;
}
