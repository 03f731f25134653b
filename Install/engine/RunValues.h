// The machine's Run values as the install reads them: the registry entries
// that write them and the install record that proves them the product's.
#pragma once

#include <string>

// The text of the machine's Run value `name`: false when it is missing,
// unreadable, not a string, or longer than any command the product writes.
bool ReadRunValue(const std::u16string& name, std::u16string& text);
