// The first failed system call of the running install: what it was making
// and the system's error.  Once one is noted the install makes nothing more:
// the file helpers refuse to copy or make folders, each step stops at its
// next check, and the sequence ends the install as failed with the system's
// reason (Install/engine/InstallSequence).
#pragma once

#include <string>

#include "platform/win32.h"

// Forgets the last install's failure (the sequence's start).
void InstallFailure_Reset();
// Notes a failure (only the first one is kept) and traces it:
// "install failed: <what>: error <n>".  An error of 0 is noted as
// ERROR_GEN_FAILURE.
void InstallFailure_Note(const std::u16string& what, DWORD error);
// Notes a registry call's result when it is not ERROR_SUCCESS; true when it is.
bool InstallFailure_CheckRegistry(const std::u16string& what, LONG status);
// The same for any call's error (ERROR_SUCCESS: it succeeded).
bool InstallFailure_Check(const std::u16string& what, DWORD error);
// A call's error as the caller takes it right after the call: ERROR_SUCCESS
// when it succeeded (`done`), else GetLastError() (ERROR_GEN_FAILURE when the
// call said nothing).
DWORD CallError(BOOL done);
// Whether a failure has been noted since the sequence began.
bool InstallFailed();
DWORD InstallFailure_Error();
std::u16string InstallFailure_What();
// The system's text for an error (FormatMessageW, without its line end) in
// the language of the strings in use; when the system has none in it, the
// strings' own sentence with the number ("error <n>").
std::u16string SystemReason(DWORD error);
// The same, to stand inside a sentence of the strings (in brackets): without
// the full stop that ends the system's sentence.
std::u16string SystemReasonWithin(DWORD error);
