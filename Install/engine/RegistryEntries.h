// The registry entries an installation leaves: a product key per queue, the
// package's entry in the system's list of programs, Run values and the
// package version of the update tool.  Every value is REG_SZ; each operation
// stops silently at its first failing registry call, keeping what it wrote.
//
// `Install/engine/RegistryEntries` writes the per-queue product keys, the uninstall entry (its
// "UninstallString" is the quoted uninstaller copy below the system folder with "-uninstall"), Run
// values and the version key; each stops at its first failing registry call.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// HKLM "Software\<queue>" (and, on 64-bit Windows, "Language" and "Suffix"
// under "SOFTWARE\Wow6432Node\<queue>", claimed for a multifunction model).
// In such a key another program made, each value and subkey written is
// claimed in the install record before it is written.  Nothing for an empty
// queue name or one that would name another key.
void WriteProductKey(const WCHAR* queueName, const WCHAR* languageKey, const WCHAR* languageSuffix,
                     const WCHAR* address, const WCHAR* timeText);
// HKLM "...\Uninstall\<model>", whose "UninstallString" starts the
// uninstaller below the system folder in uninstall mode.
void WriteUninstallEntry(const WCHAR* modelName);
// A value of the machine's existing "Run" key, holding the command as given.
// Another program's value of the name is kept, and ours not written (the
// person is told); one that holds exactly this command already is the
// product's own from an install whose record was lost: kept, and listed
// for TakeOwnRunValuesFound.
void SetRunValue(const WCHAR* valueName, const WCHAR* command);
// The product's own start-up values ("runvalue <name>") SetRunValue found
// in place without a claim since the last call.
std::vector<std::u16string> TakeOwnRunValuesFound();
// HKCU "Software\Kelmorra\<model>" "CurrentVersion": the package version.
void WriteUpdateToolVersion(const WCHAR* modelName);
