// What the install made its own, kept beside the installed uninstaller
// (InstallRecord.txt, one "<kind> <path or name>" line each), and the
// removal that takes only that.  The kinds:
//   folder <path>, file <path>    a folder or file on a drive
//   key HKCU\Software\<name>      the product's user and maker keys
//   key HKLM\Software\<name>      a product key of the machine (never a
//                                 system key such as Microsoft or Classes)
//   key HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\<name>
//                                 the product's Programs and Features entry
//   queue <name>                  a printer queue
//   driver <environment>\<name>   a printer driver (its registration and files)
//   monitor <name>                a port monitor
//   classkey <class>\<number>     a device key of the printer or imaging class
//   runvalue <name>               a value of HKLM's ...\CurrentVersion\Run key
//   oeminf <name>                 an INF copy Windows published (oem<number>.inf)
// Records written before queues, drivers, monitors, class keys, Run values
// and INF copies were listed load as they are: they simply name none.
//
// A folder is the product's when the install made it, or when it is a level
// of an install-folder chain (below Program Files, Windows, the system
// folder, every profile's roaming folder and the Start menu's Programs) that
// was not there before the install: the product's programs fill those later.
// A file is the product's when the install made it (one that was there
// before is never claimed).  The removal deletes a folder whole only when it
// is the product's; in any other folder it deletes the product's files and
// folders only and leaves the folder.
//
// A queue, driver, monitor, class key, Run value, INF copy or machine key is
// the product's when it appeared while the install ran: the names there
// when the install began are noted in memory and never claimed; each save
// adds what is new since.  The
// removal deletes one found by a configured name only when the record lists
// it; any other it keeps, and the removal's window lists what it kept.
// These lines are taken only as one plain name (no backslash or control
// character, no blank at either end), a driver of the product's own
// environment, a key of the printer or imaging device class, an INF copy
// named as Windows names them.
//
// The removal reads the record once, at its start, and keeps it in memory to
// its end (the Finish page included); the record lists itself and goes with
// the uninstaller's folder, last.  It is read strictly: UTF-8 lines of
// "<kind> <path>" ended by CR LF; anything else makes it unreadable.  A line
// is taken only when its path is plain as the file layer would use it (no
// forward slash, no empty, "." or ".." step, no step ending in a dot or a
// space, a drive-letter path or a key below HKCU\Software or HKLM\Software)
// and lies where the product puts such things (below an install folder's
// first step, in a configured TWAIN, component or program folder, beside
// the version-3 driver files, on the desktop; the product's user and maker
// keys, the machine keys above).  Without a readable record nothing proves ownership: the
// removal removes nothing and says why.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

constexpr char16_t kInstallRecordName[] = u"InstallRecord.txt";

// Starts a record for this install: the record of an earlier install
// beside the uninstaller is taken over (its lines as read and checked); the
// record file itself is listed, and every install-folder chain level that is
// missing now is claimed, as are the product's user keys that are missing.
void InstallRecord_Begin(const std::u16string& programFiles);
// Notes a folder the install made, or a file it copied.
void InstallRecord_Folder(const std::u16string& path);
void InstallRecord_File(const std::u16string& path);
// Writes the record beside the uninstaller (when its folder exists).
void InstallRecord_Save();
// The record beside the running program (the uninstaller), read again.
void InstallRecord_Load();
// Reads it only when no load ran yet in this process (the Finish page keeps
// what the removal read at its start).
void InstallRecord_LoadOnce();
// Why the last load found no usable record ("" when it found one).
std::u16string InstallRecord_Problem();
// The lines of the loaded record that were not taken, each with its reason.
std::vector<std::u16string> InstallRecord_RefusedLines();
// Forgets the record being made and the one loaded (a process that runs
// more than one install or removal).
void InstallRecord_Reset();
// Whether a record was found by the last load.
bool InstallRecord_Present();
// Whether a folder, file or key path is the product's by the record.
bool InstallRecord_Owns(const std::u16string& path);
// Whether the queue, driver, monitor, class key or Run value (`kind` as the
// record writes it) is the product's by the record.
bool InstallRecord_OwnsNamed(const std::u16string& kind, const std::u16string& name);
// Whether the removal may delete the named thing: when the record lists it
// (or no record was loaded: the full removal does not start without one).
// When not, `shown` is noted as kept.
bool InstallRecord_MayRemove(const std::u16string& kind, const std::u16string& name, const std::u16string& shown);
// Notes what the removal kept because the record does not list it.
void InstallRecord_Kept(const std::u16string& shown);
// What the removal kept so far, each once, in order.
std::vector<std::u16string> InstallRecord_KeptItems();
// Removes the folder `target` below `base` as far as it is the product's:
// whole when it is, else the product's files and folders inside it; then
// every empty level up to `base` that is the product's.  Without a record
// nothing is removed.
void RemoveProductFolder(const std::u16string& target, const std::u16string& base);
// Every folder of the record that is empty now, deepest first, through the
// guard (below its parent): the folders the install made outside the install
// folder (program, component and TWAIN folders) go once their files are gone.
void RemoveEmptyRecordedFolders();
