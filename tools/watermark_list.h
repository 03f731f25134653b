// The user's watermark list as the driver's watermark page shows it, read
// the way any program can: the UI plug-in's per-user settings file
// (described with the watermark record in pcl6/intrface/uirecords.h) is read
// through the machine's file calls, and its list is asked of the queue's UI
// plug-in (its export QmWatermarkList), which reads it with the code of its
// own page, so that the two cannot differ.  Nothing is written.
#pragma once

#include <string>
#include <vector>

#include "pcl6/intrface/uirecords.h"

namespace winsim {

// The list held by the bytes of a settings file, as the UI plug-in loaded
// as `ui` gives it; false, with the reason, when it gives none.
bool WatermarkListFromSettings(HMODULE ui, const std::string& bytes, std::vector<WatermarkRecord>* list,
                               std::string* why);

// The list of the machine's current user, from the UI plug-in of the queue.
// False, with the reason, when the settings file is there but cannot be
// read, or the plug-in gives no list; no file is an empty one (the built-in
// list).
bool ReadWatermarkList(const std::u16string& queue, std::vector<WatermarkRecord>* list, std::string* why);

}  // namespace winsim
