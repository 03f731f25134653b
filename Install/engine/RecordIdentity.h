// What identifies the thing a record line names: a file, a key tree, a
// queue, a driver, a monitor, a Run value; and whether a thing shows the
// identity its line carries.
#pragma once

#include <string>

#include "Install/engine/RecordLines.h"
#include "platform/win32.h"

namespace record {

std::u16string FileIdentity(const std::u16string& path);
std::u16string BytesIdentity(const std::string& bytes);
bool FileStamp(const std::u16string& path, Record::Hashed& stamp);
std::u16string SourceIdentity(Record& r, const std::u16string& path, const std::u16string& source);
std::u16string EmptyTreeIdentity();
std::string ValueText(HKEY root, const std::u16string& path, const char16_t* name);
std::u16string QueueIdentity(const std::u16string& driver, const std::u16string& port);
std::u16string RunValueIdentity(const std::u16string& text);
// The identity a registry value of type REG_SZ holding `text` shows.
std::u16string TextValueIdentity(const std::u16string& text);
std::u16string DriverIdentity(const std::u16string& driver, const std::u16string& config);
std::u16string MonitorIdentity(const std::u16string& library);
std::u16string Identity(const std::u16string& kind, const std::u16string& path);
// What identifies a line's thing as the install takes it (files it hashed
// or copied whole are not read again while unchanged).
std::u16string InstallIdentity(Record& r, const std::u16string& kind, const std::u16string& path);
bool ShowsIdentity(const std::u16string& kind, const std::u16string& path, const std::u16string& id);

}  // namespace record
