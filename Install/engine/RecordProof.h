// The proof of what a record's lines under way name: whether a line's thing
// is there, lines of what is gone dropped, steps being made or deleted
// settled once their calls have returned, and lines read under way proven
// the product's by the identity their thing shows.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Install/engine/RecordLines.h"

namespace record {

extern bool g_namesComplete;
std::vector<std::pair<std::u16string, std::u16string>> NamedThings();
bool PathThere(const std::u16string& path);
bool KeyThere(const std::u16string& path);

// The keys of the named things there now (NamedThings), and whether every
// name could be read.
struct NamedNow {
    std::set<std::u16string> keys;
    bool complete = true;
};

NamedNow NamedThingKeys();
bool LineThere(const std::u16string& kind, const std::u16string& path, const NamedNow& named);
void DropGone(Record& r);
bool IsFolder(const std::u16string& path);
bool SettleMade(Record& r, const NamedNow& named);
bool HoldsOnlyRecorded(const Record& r, const std::u16string& folder, const std::set<std::u16string>& levels,
                       bool running = false);
void ProveUnderWay(Record& r, const char16_t* who);
bool SettleDeleted(Record& r);

}  // namespace record
