// The package's folder removal.  Every recursive delete goes through one
// guard: a target is removed only when it lies strictly below the base its
// path was built on, names plain folder steps (no empty, "." or ".." step,
// no step of dots and spaces only, no wildcard, a drive colon at its start and
// nowhere else) and neither is nor holds a folder of the system (drive roots,
// Windows and its system, component, boot, printer-driver, catalog,
// configuration and INF folders, Program Files and its Common Files,
// ProgramData, Users and every profile, the AppData, Start-menu, Programs and
// desktop folders).  Steps are compared, and the folder deleted, as the file
// layer uses them: without trailing dots and spaces, case ignored, so the
// folder checked is the folder deleted.  Refusals go to the debug trace.
//
// `Install/common/FolderRemoval` is the one recursive delete of the package: `DeleteFolderTree` and
// `RemoveEmptyFolder` take the base the path was built on and remove only what lies strictly below
// it, in plain steps, and neither is nor holds a system folder (drive roots, Windows and its
// system, driver and INF folders, Program Files, ProgramData, Users and every profile, the AppData,
// Programs and desktop folders); links are removed, never entered; refusals are traced.
#pragma once

#include "platform/win32.h"

// Deletes `path` with everything in it (read-only files too).  A symbolic
// link or junction is removed itself, never entered.  2 when the path does
// not exist, else 0 (also for a refused target, which is left untouched).
int DeleteFolderTree(const WCHAR* path, const WCHAR* base);
// Removes `path` when it is empty, then each parent that is empty, up to but
// not including `base`.  3 for an empty path, else 0.
int RemoveEmptyFolder(const WCHAR* path, const WCHAR* base);
// The guard itself: whether `path` may be removed as part of `base`.
bool IsSafeRemovalTarget(const WCHAR* path, const WCHAR* base);
