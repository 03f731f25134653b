// The snapshot of the 24 tracked settings that tells whether the settings
// still are those the favourite name was decided for.
#include <cstddef>
#include <cstring>

#include "pages.h"

// One row per tracked option, with its id and a name string; the ids run from 0 to 23, and Capture
// walks them in this order.
const OptionSnapshot g_optionSnapshotTable[kSnapshotOptions] = {
    {0, "option_scale"},        {1, "option_papersize"},   {2, "option_paperwidth"}, {3, "option_paperheight"},
    {4, "option_duplex"},       {5, "option_copies"},      {6, "option_collect"},    {7, "option_Opposite"},
    {8, "option_resolution"},   {9, "option_papermidea"},  {10, "option_source"},    {11, "option_feedOrient"},
    {12, "option_watermark"},   {13, "option_nup"},        {14, "option_border"},    {15, "option_order"},
    {16, "option_ImgOrient"},   {17, "option_negative"},   {18, "option_tonerSaving"}, {19, "option_rotate180"},
    {20, "option_mirror"},      {21, "option_Thickness"},  {22, "option_UseSoftFont"}, {23, "option_SoftFontBMP"},
};

namespace {

// The live 16-bit cell of an option (the low half of a 32-bit field).
const uint16_t* LiveField(SheetContext* ctx, int id) {
    DEVMODEW* pub = ctx->pPublic;
    UIPRIVDEVMODE* priv = ctx->pPrivate;
    auto cell = [](const void* p) { return static_cast<const uint16_t*>(p); };
    // An id without a case, 12 among them, gives nullptr and is not tracked as a 16-bit cell.
    switch (id) {
        case 0: return cell(&priv->ScalePercent);
        case 1: return cell(&pub->dmPaperSize);
        case 2: return cell(&pub->dmPaperWidth);
        case 3: return cell(&pub->dmPaperLength);
        case 4: return cell(&pub->dmDuplex);
        case 5: return cell(&pub->dmCopies);
        case 6: return cell(&pub->dmCollate);
        case 7: return cell(&priv->ReverseOrder);
        case 8: return cell(&pub->dmPrintQuality);
        case 9: return cell(&pub->dmMediaType);
        case 10: return cell(&priv->SourceTray);
        case 11: return cell(&priv->FeedOrient);
        case 13: return cell(&priv->MultipleUp);
        case 14: return cell(&priv->PageBorder);
        case 15: return cell(&priv->PageOrder);
        case 16: return cell(&pub->dmOrientation);
        case 17: return cell(&priv->Negative);
        case 18: return cell(&priv->TonerSavingMode);
        case 19: return cell(&priv->Rotate180);
        case 20: return cell(&priv->Mirror);
        case 21: return cell(&priv->Thickness);
        case 22: return cell(&priv->TrueTypeDownload);
        case 23: return cell(&priv->TrueTypeAsBitmap);
        default: return nullptr;
    }
}

// Reads through memcpy, so the read does not rely on the cell's alignment.
uint16_t Read(const uint16_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

SettingsSnapshot::SettingsSnapshot(SheetContext* ctx) : context_(ctx) {
    Capture(g_optionSnapshotTable, kSnapshotOptions);
}

// Stores the table, then for each id keeps either the whole watermark block as bytes or the
// address and current value of its 16-bit cell; with a null context both maps stay empty, so
// nothing later counts as changed.
void SettingsSnapshot::Capture(const OptionSnapshot* table, int count) {
    table_ = table;
    count_ = count;
    values_.clear();
    live_.clear();
    if (!context_) return;
    for (int i = 0; i < count; ++i) {
        const int id = table[i].id;
        if (id == kOptionWatermark) {
            liveWatermark_ = &context_->pPrivate->WatermarkData;
            std::memcpy(&watermark_, liveWatermark_, sizeof watermark_);
            continue;
        }
        const uint16_t* live = LiveField(context_, id);
        if (!live) continue;
        live_[id] = live;
        values_[id] = Read(live);
    }
}

// Captures again against the new context with the previous table, or with the default table when
// none was kept.
void SettingsSnapshot::Recapture(SheetContext* ctx) {
    context_ = ctx;
    Capture(table_ ? table_ : g_optionSnapshotTable, table_ ? count_ : kSnapshotOptions);
}

// True at the first tracked option whose live value differs from the captured one; options missing
// from the maps never count.
bool SettingsSnapshot::IsChanged() const {
    for (int i = 0; i < count_; ++i) {
        const int id = table_[i].id;
        if (id == kOptionWatermark) {
            if (liveWatermark_ && std::memcmp(liveWatermark_, &watermark_, sizeof watermark_) != 0) return true;
            continue;
        }
        auto live = live_.find(id);
        auto value = values_.find(id);
        if (live != live_.end() && value != values_.end() && Read(live->second) != value->second) return true;
    }
    return false;
}

// With no active page on the tracker, the snapshot is captured or captured again and 0 is
// returned. Otherwise the result combines whether anything changed with whether pageCode is the
// tracker's page; e.g. with page 2 active and an edited copy count, asking for 3 gives 1 (2 if
// unchanged), and asking for 2 gives 4 (8 if unchanged). A failed snapshot allocation reads as
// unchanged.
int SettingsSnapshot_GetChangeState(SnapshotTracker* tracker, int pageCode, SheetContext* ctx) {
    if (!tracker) return 0;
    if (tracker->activePage == 0) {
        if (!tracker->snapshot) tracker->snapshot = new (std::nothrow) SettingsSnapshot(ctx);
        else tracker->snapshot->Recapture(ctx);
        return 0;
    }
    const bool changed = tracker->snapshot && tracker->snapshot->IsChanged();
    if (tracker->activePage != pageCode) return changed ? 1 : 2;
    return changed ? 4 : 8;
}
