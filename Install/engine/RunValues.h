// The machine's Run values as the install reads them: the registry entries
// that write them and the install record that proves them the product's.
#pragma once

#include <string>

// The machine's start-up programs key, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The text of the machine's Run value `name`: false when it is missing,
// unreadable, not a string, or longer than any command the product writes.
bool ReadRunValue(const std::u16string& name, std::u16string& text);
