// Host files read, written and copied whole with plain system calls, for the
// stand-in's own state files and the tools that place files on a machine.  A
// failure is an answer (false, errno kept), never an exception, and nothing
// is left half-written behind it.
#pragma once

#include <string>

#include "../base/wintypes.h"

namespace winsim {

// The whole file in *out.  False (errno set) when it cannot be opened or a
// read fails part-way: a /proc file whose process ended between the open and
// the read fails with ESRCH, a folder with EISDIR.
WINAPI_EXPORT bool HostFile_Read(const std::string& path, std::string& out);
// The same from a descriptor already open, to its end (the caller closes it).
WINAPI_EXPORT bool HostFile_ReadFrom(int fd, std::string& out);

// Writes all of `data` to the open descriptor, through short writes and
// interruptions.  False (errno set: ENOSPC on a full disk) when a write fails.
WINAPI_EXPORT bool HostFile_WriteAll(int fd, const char* data, size_t size);

// Copies the open descriptor `in`, from where it stands to its end, into
// `out`, through short reads and writes and interruptions.  False (errno
// set) when a read or a write fails; *readFailed (when given) then says
// whether it was a read.
WINAPI_EXPORT bool HostFile_CopyAll(int in, int out, bool* readFailed = nullptr);

// Copies src over dst through a new file beside dst (made exclusively, so no
// other file is ever written into) renamed over it: a process that has the
// old dst open or mapped keeps it intact, and dst is never seen half-written.
// With keepTime the copy carries src's time of change.  On any failure the
// new file is removed, dst is left as it was, and *why (when given) says
// what failed with the system's reason ("cannot copy A to B: No space left
// on device").
// With `tempFolder` (a folder on dst's file system) the new file is made
// there instead of beside dst, so that a process killed during the copy
// leaves nothing beside dst.
// For the tests' fault seam: the next copy of this process ends the program
// (exit code 137) inside the copy, half of the source's bytes written into
// its new file, before that file is closed, renamed or its time set: a copy
// killed midway.
WINAPI_EXPORT void HostFile_KillInNextCopy();
WINAPI_EXPORT bool HostFile_CopyReplacing(const std::string& src, const std::string& dst, bool keepTime,
                                          std::string* why, const std::string& tempFolder = "");
// Copies src into the new file dst, made exclusively and written in place
// (a file there is never written into: false, errno EEXIST).  On a failure
// the part written is removed (a killed process leaves it), with *why as
// above.
WINAPI_EXPORT bool HostFile_CopyToNew(const std::string& src, const std::string& dst, bool keepTime,
                                      std::string* why);

// Writes `data` as the new file `path`, which appears at its name whole or
// not at all and never replaces a file there (false, errno EEXIST): the bytes
// go into an unnamed file of path's folder (O_TMPFILE), linked at the name
// once written and closed, so that a process killed at any moment leaves no
// part and no temporary.  On a file system without unnamed files, a new file
// beside `path` stands in for it (a kill then leaves that temporary).  The
// pause point `point` (when given) is passed right before the file is
// published.
WINAPI_EXPORT bool HostFile_WriteNew(const std::string& path, const std::string& data, const char* point = nullptr);

}  // namespace winsim
