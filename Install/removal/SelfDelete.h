// The uninstaller's removal of itself: a batch file in the temporary folder
// that deletes the program once its process has ended, then the files it is
// given, then the folders it is given (each only when empty), then itself.
#pragma once

#include <string>
#include <vector>

// Writes the batch for the running program, `files` and `folders` (deepest first)
// without starting it, claimed first in the install record beside the
// program (InstallRecord_PlaceBatch): its path, or "" when it cannot be
// written (a path the ANSI code page cannot hold, no temporary folder, no
// record to claim it in, a write error).
std::u16string PrepareSelfDeleteBatch(const std::vector<std::u16string>& folders,
                                      const std::vector<std::u16string>& files = {});
// Starts a batch written by PrepareSelfDeleteBatch, hidden, through the
// system's command interpreter, which inherits the machine's setup lock
// (Install/common/SetupLock.h) and holds it until the batch has ended.
// False, the batch deleted and its claim dropped, when it was not started:
// no batch, the lock not held or not inheritable, or the interpreter not
// started.
bool StartSelfDeleteBatch(const std::u16string& batch);
// Whether a batch for the running program, `files` and `folders` can be written at
// all (every path it names held by the ANSI code page).
bool CanWriteSelfDeleteBatch(const std::vector<std::u16string>& folders,
                              const std::vector<std::u16string>& files = {});
// Writes the batch and starts it: whether it started.
bool WriteSelfDeleteBatch(const std::vector<std::u16string>& folders = {});
