// The watermark list: the watermarks of the user's settings file as an array
// of records, seeded with the three built-in watermarks when the store is empty.
#pragma once

#include <vector>

#include "pcl6/intrface/uirecords.h"

// The list's limits and its built-in records are those of the settings
// file's description in uirecords.h.

// Every watermark of the store in list order (the three built-in ones stored
// first when the store is empty); empty when the store can't be read.
std::vector<WatermarkRecord> WatermarkList_Load();
// The largest id of the list plus 1 (1 for an empty list); past 32, the
// lowest id from 3 that no entry has; -1 when every id up to 32 is taken.
SHORT WatermarkList_NextId();
// The list sorted by id (equal ids keep their order); when that order differs
// from the stored one, the store is rewritten in it in one write (a failed
// write leaves the stored list).  The sorted list is returned either way.
std::vector<WatermarkRecord> WatermarkList_LoadSorted();
// The list the watermark page shows for a settings file of these bytes, as
// WatermarkList_LoadSorted gives it, without a file: what opening the file
// would change is changed in memory only.
std::vector<WatermarkRecord> WatermarkList_OfSettingsBytes(const BYTE* bytes, size_t size);
// The same, exported for the programs that drive the driver
// (QM_WATERMARK_LIST_EXPORT in pcl6/intrface/uirecords.h).
DRVEXPORT int QmWatermarkList(const BYTE* bytes, DWORD size, WatermarkRecord* out, int max);
// Stores the record under its name; 1 when stored.
int WatermarkList_Save(const WatermarkRecord& record);
// Replaces the entries with the record's id by the record; 1 when stored,
// 0 when no entry had the id or the store failed.
int WatermarkList_Replace(const WatermarkRecord& record);
