// The watermark list over the watermark store of the settings file.
#include "watermarklist.h"

#include <algorithm>

#include "stores.h"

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
    NameList names{};
    if (!NameList_Create(&names)) return out;
    const int listed = store.List(&names, kWatermarkListMax);
    for (int i = 0; i < listed && i < kWatermarkListMax; ++i) {
        WatermarkRecord r{};
        // The count is that of the records actually loaded.
        if (store.Load(names.items[i], &r, sizeof r)) out.push_back(r);
    }
    NameList_Free(&names);
    return out;
}

SHORT WatermarkList_NextId() {
    const std::vector<WatermarkRecord> list = WatermarkList_Load();
    SHORT highest = 0;
    for (const WatermarkRecord& r : list) highest = std::max(highest, r.sId);
    if (highest < kWatermarkIdMax) return static_cast<SHORT>(highest + 1);
    // Ids the DEVMODE accepts end at 32: the first free one from 3.
    for (SHORT id = kWatermarkBuiltInCount; id <= kWatermarkIdMax; ++id)
        if (std::none_of(list.begin(), list.end(), [id](const WatermarkRecord& r) { return r.sId == id; })) return id;
    return -1;
}

std::vector<WatermarkRecord> WatermarkList_LoadSorted() {
    std::vector<WatermarkRecord> list = WatermarkList_Load();
    std::vector<WatermarkRecord> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const WatermarkRecord& a, const WatermarkRecord& b) { return a.sId < b.sId; });
    bool same = true;
    for (size_t i = 0; i < list.size(); ++i) same = same && list[i].sId == sorted[i].sId &&
                                                   wcscmp16(list[i].szName, sorted[i].szName) == 0;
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
