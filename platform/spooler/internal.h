// Between the spooler's own files: registry access with the spooler's rights,
// the machine's print environment, ports and monitor channels.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../base/wintypes.h"

namespace winsim {

const std::u16string kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";

std::u16string DriversKey(const std::u16string& env);
std::u16string ProcessorsKey(const std::u16string& env);
std::u16string ReadString(const std::u16string& key, const char16_t* name);
bool ReadBinary(const std::u16string& key, const char16_t* name, std::vector<BYTE>& out, DWORD* type = nullptr);
DWORD ReadDword(const std::u16string& key, const char16_t* name, DWORD def);
bool WriteValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD cb);
bool WriteString(const std::u16string& key, const char16_t* name, const std::u16string& v);
bool WriteDword(const std::u16string& key, const char16_t* name, DWORD v);
bool KeyExists(const std::u16string& key);
std::vector<std::u16string> SubKeys(const std::u16string& key);

// The machine's own environment: "Windows x64" on a 64-bit machine, else
// "Windows NT x86"; its driver folder's short name (x64, W32X86).
std::u16string Spooler_Environment();
std::u16string Spooler_EnvironmentFolder(const std::u16string& env);
// Answers a folder query (spool\<folder>\<environment folder>) with the
// size protocol; ERROR_INVALID_ENVIRONMENT for an unknown environment.
BOOL Spooler_AnswerFolder(const WCHAR* env, const char16_t* folder, LPBYTE buf, DWORD cb, LPDWORD needed);

// The monitor named by a channel name ",XcvMonitor <monitor>", "" when the
// text is no such name or names no installed monitor (*isChannel tells
// whether the text had the channel form).
std::u16string Xcv_ChannelMonitor(const std::u16string& name, bool* isChannel);
// One configuration command sent to the monitor's channel.
BOOL Xcv_Command(const std::u16string& monitor, const std::u16string& command, const BYTE* in, DWORD cbIn,
                 BYTE* out, DWORD cbOut, DWORD* needed, DWORD* status);
// Whether the spooler answers calls: its service "spooler" runs (a machine
// without that service always has it).  Otherwise the last error is
// RPC_S_SERVER_UNAVAILABLE, as a call to a stopped spooler gets.
bool Spooler_Serving();
// AddPrinterDriverW's copies about to place files new (source, target: full
// machine paths), written down for this process with what identifies the
// bytes each copies, before its copies begin (false, the error set, when they
// cannot be), and dropped once the call has ended.  A call cut short (its
// process ended, as a killed setup program's, which on Windows would not stop
// the spooler's service; or its process id since given to another process)
// is undone when the spooler next serves: each noted file of a version
// folder that no registered driver names and that holds the bytes the add
// copied (or the start of them, a copy cut short) is deleted.  Another
// program's file at the name is kept.  A note is read only from a regular
// file of bounded length and lines.
bool Spooler_BeginDriverAdd(const std::vector<std::pair<std::u16string, std::u16string>>& copies);
void Spooler_EndDriverAdd();
void Spooler_UndoCutDriverAdds();
// The file names a driver key names (upper-cased for comparison), each once.
std::set<std::u16string> Spooler_DriverFiles(const std::u16string& key);
// Whether a queue prints to the port (any case).
bool Spooler_PortInUse(const std::u16string& port);

}  // namespace winsim
