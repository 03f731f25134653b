// The watermark list over the watermark store of the settings file.
#include "watermarklist.h"

#include <algorithm>
#include <iterator>

#include "stores.h"

namespace {

void Put(WCHAR* out, size_t cells, const char16_t* text) {
    size_t i = 0;
    for (; i + 1 < cells && text[i]; ++i) out[i] = text[i];
    out[i] = 0;
}

}  // namespace

WatermarkRecord Watermark_BuiltIn(int index) {
    static const char16_t* const kNames[kWatermarkBuiltInCount] = {u"[No Watermark]", u"Confidential", u"Watermark"};
    WatermarkRecord r{};
    if (index < 0 || index >= kWatermarkBuiltInCount) return r;
    r.sId = static_cast<SHORT>(index);
    r.sKind = index == 0 ? 0 : 1;
    Put(r.szName, std::size(r.szName), kNames[index]);
    if (index > 0) Put(r.szText, std::size(r.szText), kNames[index]);
    Put(r.szFace, std::size(r.szFace), u"Arial");
    r.sPosition = 5;
    r.sHorzPercent = 50;
    r.sVertPercent = 50;
    r.sGreyLevel = 1;
    if (index == 0) {
        r.sSize = 54;
        r.sImageScale = 100;
    } else {
        r.sSize = 114;
        r.sAngle = 45;
        r.sGreyFrame = 1;
        r.sReserved802 = 1;
    }
    return r;
}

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
    SHORT highest = 0;
    for (const WatermarkRecord& r : WatermarkList_Load()) highest = std::max(highest, r.sId);
    return static_cast<SHORT>(highest + 1);
}

int WatermarkList_Save(const WatermarkRecord& record) {
    WatermarkStore store;
    if (!store.Open()) return 0;
    return store.Save(record.szName, &record, sizeof record) ? 1 : 0;
}

int WatermarkList_Replace(const WatermarkRecord& record) {
    WatermarkStore store;
    int result = 0;
    for (const WatermarkRecord& r : WatermarkList_Load()) {
        if (r.sId != record.sId) continue;
        // The new record is stored before the old name goes, so a failure
        // leaves the old entry.
        result = WatermarkList_Save(record);
        if (result && wcscmp16(r.szName, record.szName) != 0) store.Delete(r.szName);
    }
    return result;
}
