// The user's watermark list as the driver's watermark page shows it, read
// the way any program can: from the UI plug-in's per-user settings file
// (described with the watermark record in pcl6/intrface/uirecords.h),
// through the machine's file calls.  Nothing is written.
#pragma once

#include <string>
#include <vector>

#include "pcl6/intrface/uirecords.h"

namespace winsim {

// The list held by the bytes of a settings file, read by the rules of the UI
// plug-in's store, so that it is the list the driver's watermark page shows
// and numbers: of the first kWatermarkListMax entries of the watermark
// section, in list order, each name the plug-in loads, taking the first entry
// of that name (an entry whose name is longer than a watermark's 32
// characters or does not read as UTF-8 text, or whose payload is not one
// whole record, is passed over).  The built-in records when the file holds no
// entry (no file, no section, an empty section, a file the plug-in would
// start anew), as the plug-in fills an empty list.  A damaged file gives
// what could be read before the damage (a header that does not parse, is
// longer than 255 bytes, holds a NUL, nests too deep or announces more
// payload than the file holds).  The page shows the list in the order of
// the records' ids (entries of one id in list order), and so is it given.
std::vector<WatermarkRecord> WatermarkListFromSettings(const std::string& bytes);

// The list of the machine's current user.  False, with the reason, when the
// settings file is there but cannot be read; no file is the built-in list.
bool ReadWatermarkList(std::vector<WatermarkRecord>* list, std::string* why);

// The id a new watermark takes in the list: one past the highest; past
// kWatermarkIdMax the lowest free one from 3; kWatermarkIdMax when all are taken.
SHORT NextWatermarkId(const std::vector<WatermarkRecord>& list);

}  // namespace winsim
