// What the install made its own, kept beside the installed uninstaller
// (InstallRecord.txt, one "<kind> <path or name>" line each), and the
// removal that takes only that.  A line's step is done (the thing was made
// and is the product's) unless a word before its kind says it is under way:
//   making <kind> <path>     the install was about to make it
//   deleting <kind> <path>   the removal was about to delete it
// A line carries what identifies its thing after its kind,
// "<kind>=<identity> <path>" (a file: its size and the SHA-256 of its bytes;
// a key or device key: one digest over the values and subkeys of its tree,
// read whole; a driver: of its driver and configuration files' names; a
// monitor: of its library's name; a queue: of its driver and port; a Run
// value: of its text; a folder: none, the claims beneath it).  Every claim
// but a folder's carries it from before the call that makes its thing (a
// key's: an empty key's).  A line under way whose thing shows
// its identity is the product's, and its step is finished; one being
// deleted that shows another is another program's (kept, named, its line
// dropped); a file being made that shows another is a copy cut off (kept
// and named: installing again proves it); a line without identity proves
// nothing (kept, named among what stays).
// A reader that knows no steps or identities finds no kind in "making",
// "deleting" or "file=..." and refuses the whole record instead of
// misreading it; records written before steps hold only lines done, and
// those written before identities carry none.  The kinds:
//   folder <path>, file <path>    a folder or file on a drive
//   key HKCU\Software\<name>      the product's user and maker keys
//   key HKLM\Software\<name>      a product key of the machine (never a
//                                 system key such as Microsoft or Classes),
//                                 or its copy below Software\Wow6432Node
//   key HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\<name>
//                                 the product's Programs and Features entry
//   queue <name>                  a printer queue
//   driver <environment>\<name>   a printer driver (its registration and files)
//   monitor <name>                a port monitor
//   classkey <class>\<number>     a device key of the printer or imaging class
//   runvalue <name>               a value of HKLM's ...\CurrentVersion\Run key
//   oeminf <name>                 an INF copy Windows published (oem<number>.inf)
//   value HKLM\Software\<key>\<name>
//                                 a value the install wrote in a product key
//                                 another program made (its subkeys there:
//                                 key HKLM\Software\<key>\Printer, ...)
//   processor <name>              a print processor of the product's environment
// Records written before queues, drivers, monitors, class keys, Run values
// and INF copies were listed load as they are: they simply name none.
//
// A folder or file is the product's when the install made it: the claim is
// written "making" before the install makes it, only when it is not there,
// and "done" by the next write once it is there (for a copy that shows its
// source's identity, the next claim's or the last write: its line under way
// proves it till then); the install's last write
// drops claims of what it did not make after all.  (The levels of the
// record's own folder are made before the first record can be written, and
// are written done.)
// A maker's key or folder above the product's own is claimed only when the
// install makes it; the removal takes such a key only once it is empty.  The removal deletes a folder tree only
// through what the record proves in it (its files, then its folders once
// empty): what else is in it stays, with every folder above it.
//
// A queue, driver, monitor, class key, Run value, INF copy or machine key is
// the product's when the install's own call made it: the names there when
// the install began are noted in memory and never claimed (but an INF copy
// and device key proven as below, when the install took over an earlier
// record); the names the install gives are claimed "making" before the step
// that makes them, only when nothing is there under them, and are done from
// the save after it; each save adds, done, what the system named itself for
// the install's calls: an INF copy whose bytes are those of a package INF
// the install placed, a device key bound to such a copy, the queue Plug and
// Play made during the install's device call for that device, on its port
// with the install's driver, named after that driver as Plug and Play names
// it ("<driver>", or "<driver> (Copy <n>)").  The
// removal deletes one found by a configured name only when the record lists
// it; any other it keeps, and the removal's window lists what it kept.
// These lines are taken only as one plain name (no backslash or control
// character, no blank at either end), a driver of the product's own
// environment, a key of the printer or imaging device class, an INF copy
// named as Windows names them.
//
// The record is written whole: into a new file beside it
// (InstallRecord.txt.new, claimed by the record's own line), every write
// checked, closed, then moved over the old record, so that a process ended
// at any moment leaves the last whole record.  The removal reads it once, at
// its start, and keeps it in memory to its end (the Finish page included).
// Before each deleting call it writes the claims the call may take as
// "deleting" (every claim below a folder or key tree the call deletes; all
// claims of a kind where a call may take any of them, as a device's removal
// its device keys); after the call it drops the claims of what went and
// writes the others done again.  Once a write fails it deletes nothing
// more.  The record lists itself and goes with the uninstaller's folder,
// last.  It is read strictly: UTF-8 lines of "<kind> <path>", each ended by
// CR LF (a record cut inside a line included); anything else makes it
// unreadable.  A line
// is taken only when its path is plain as the file layer would use it (no
// forward slash, no empty, "." or ".." step, no step ending in a dot or a
// space, a drive-letter path or a key below HKCU\Software or HKLM\Software)
// and lies where the product puts such things (below an install folder's
// first step, in a configured TWAIN, component or program folder, beside
// the version-3 driver files, on the desktop; the product's user and maker
// keys, the machine keys above).  Among the system's own files (the system
// folder, the spooler's driver folders) a file line is taken only when it
// names exactly a file the configuration puts there: the monitor and fax
// libraries in their group's folder, the browser control in the system
// folder, the driver's files and the help files beside the version-3
// driver files.  In the user's temporary folder only the uninstaller's
// self-delete batch is taken ("DelSelf", eight hex digits, ".bat").
// Without a readable record nothing proves ownership: the removal removes
// nothing and says why.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

constexpr char16_t kInstallRecordName[] = u"InstallRecord.txt";

// Starts a record for this install: the names of the queues, drivers,
// monitors, device keys, Run values, INF copies and machine keys there now
// are noted (never claimed); the record of an earlier install beside the
// uninstaller is taken over for the lines that name something still there;
// the record's folder is made (its missing levels claimed) and the record,
// listing itself, written.
//
// Every function that writes the record returns false, with the system's
// reason in GetLastError(), when the record could not be written whole (the
// last whole record stays on the disk).
bool InstallRecord_Begin();
// The record an earlier install left beside the uninstaller, as an install
// about to begin finds it: none there, readable, or there and unreadable
// (`problem` says which file and why).  An install never replaces an
// unreadable one: it changes nothing.  A file at the name of the record's
// new file that no record there claims (an install ended as it began to
// write its first record leaves one; so may another program) is kept, and
// the install changes nothing either (`problem` is that file's path).
enum class EarlierRecord { None, Read, Unreadable, NewFileInTheWay };
EarlierRecord InstallRecord_CheckEarlier(std::u16string& problem);
// Claims a folder or file the install is about to make, and writes the
// record ("making") before it is made: one there already is never claimed
// (true).
// A file's claim carries the identity of `source`, taken before the copy
// from it starts.
bool InstallRecord_Folder(const std::u16string& path);
bool InstallRecord_File(const std::u16string& path, const std::u16string& source = {});
// The same for a file the install writes with bytes whose identity is
// `identity` (BytesIdentity): an empty one claims nothing (false,
// ERROR_INVALID_DATA).  A file there that a line of the record taken over
// names as under way (a link an earlier run was cut off saving) is claimed
// again as being made, and stays so until it shows `identity` (the save
// after the write settles it done).
bool InstallRecord_FileAs(const std::u16string& path, const std::u16string& identity);
// Before a copy from `source` over a file that is there: a file the record
// lists (done, or under way from an earlier run) is claimed again as being
// made with the source's identity, and `claimed` set; the save after the
// copy says it is done.  Another program's file is never claimed.  False
// when the record could not be written (the copy must not be made).
bool InstallRecord_Overwriting(const std::u16string& path, const std::u16string& source, bool& claimed);
// After a claimed copy from its source has been made whole: the copy's
// identity is its source's, taken when it was claimed (the copy is read
// again only when it or its source changed since).
void InstallRecord_Copied(const std::u16string& path);
// Then, the copy's claim is done: when the file shows the identity its
// claim carries, the claim written as being made already proves it, so the
// record's next write (a claim's or the last) says it is done; else the
// record is written now (false when that write failed).
bool InstallRecord_CopyMade(const std::u16string& path);
// The same for any kind of line, before the install makes the thing: true
// when it is the install's (claimed now or listed already), false when it
// is another program's (there when the install began, or a path or key
// there now) and must be left as it is.
// False too when the claim could not be written (InstallRecord_WriteError
// says why): the thing must not be made then.
bool InstallRecord_Claim(const std::u16string& kind, const std::u16string& name);
// The same for a queue made with `driver` and `port`, and a Run value
// written with `text`: the claim carries the identity the thing shows once
// the install's call has made it (a claim written earlier, still being made,
// takes it now), so that an install ended right after that call leaves it
// proven the product's.  False also when a claim written earlier names
// another program's thing made since (the claim is dropped).
bool InstallRecord_ClaimQueue(const std::u16string& name, const std::u16string& driver, const std::u16string& port);
bool InstallRecord_ClaimRunValue(const std::u16string& name, const std::u16string& text);
// The same for a REG_SZ value holding `text` that the install writes in a
// product key another program made ("HKLM\<key>\<value name>"): the key
// stays that program's, and the removal takes only what the record claims
// in it.
bool InstallRecord_ClaimValue(const std::u16string& path, const std::u16string& text);
// The same for a printer driver of the install's environment, added with
// this driver file and configuration file (as the call that adds it is
// given them, or the package's INF names them).
bool InstallRecord_ClaimDriver(const std::u16string& name, const std::u16string& driverFile,
                               const std::u16string& configFile);
// The same for a port monitor added with the library `library`, and a
// print processor added with its library `library`.
bool InstallRecord_ClaimMonitor(const std::u16string& name, const std::u16string& library);
bool InstallRecord_ClaimProcessor(const std::u16string& name, const std::u16string& library);
// Around the install's device call (the package or driver bound to the
// plugged-in device): the queue Plug and Play makes for the device during
// the call, on its `port` with `driver` and named after it ("<driver>" or
// "<driver> (Copy <n>)"), is the install's; no other queue that appears
// while the install runs is.  Ended writes the record with it.
void InstallRecord_DeviceCallBegins(const std::u16string& driver, const std::u16string& port);
bool InstallRecord_DeviceCallEnded();
// After a call that made what was claimed: writes the record, claims of
// what is there now done (false when the write failed).
bool InstallRecord_Made();
// The system's error of the first record write that failed since
// InstallRecord_Begin (0: none).
DWORD InstallRecord_WriteError();
// Notes what the install left to another program instead of writing its
// own (traced), and lists those notes.
void InstallRecord_LeftToOther(const std::u16string& shown);
std::vector<std::u16string> InstallRecord_LeftToOthers();
// Writes the record beside the uninstaller (false when its folder is gone), with
// the named things the install's system calls made since it began.
bool InstallRecord_Save();
// The install's last write: claims of things it did not make after all are
// dropped, so that every line names something there.
bool InstallRecord_Finish();
// The record beside the running program (the uninstaller), read again.
void InstallRecord_Load();
// Reads it only when no load ran yet in this process (the Finish page keeps
// what the removal read at its start).
void InstallRecord_LoadOnce();
// Why the last load found no usable record ("" when it found one).
std::u16string InstallRecord_Problem();
// Whether the last load found a record that is there but cannot be read
// (not one that is missing).
bool InstallRecord_Unreadable();
// The lines of the loaded record that were not taken, each with its reason.
std::vector<std::u16string> InstallRecord_RefusedLines();
// Forgets the record being made and the one loaded (a process that runs
// more than one install or removal).
void InstallRecord_Reset();
// Whether a record was found by the last load.
bool InstallRecord_Present();
// Whether a folder, file or key path is the product's by the record (not
// once a rewrite failed: the removal then deletes nothing more by it).
bool InstallRecord_Owns(const std::u16string& path);
// Whether the queue, driver, monitor, class key or Run value (`kind` as the
// record writes it) is the product's by the record.
bool InstallRecord_OwnsNamed(const std::u16string& kind, const std::u16string& name);
// Whether the removal may delete the named thing: when the record lists it
// (or no record was loaded: the full removal does not start without one).
// When not, `shown` is noted as kept (the product's own, once a rewrite
// failed, as staying with the record).
bool InstallRecord_MayRemove(const std::u16string& kind, const std::u16string& name, const std::u16string& shown);
// Keeps the product's driver (`<environment>\<name>`) whole, registration
// and files, for another program's or the person's queue that prints with
// it: MayRemove refuses it from now on, and the queue is noted for the
// person (the removal then ends with what stays).
void InstallRecord_HoldDriver(const std::u16string& driver, const std::u16string& queue);
// Keeps the product's print processor `processor` for another program's or
// the person's queue that uses it (the spooler refuses to delete it then):
// MayRemove refuses it from now on, and the queue is noted for the person
// among the driver's holders (the removal then ends with what stays).
void InstallRecord_HoldProcessor(const std::u16string& processor, const std::u16string& queue);
// The names of the queues noted so, each once, in order.
std::vector<std::u16string> InstallRecord_ProcessorQueues();
// The queues noted so, each once ("queue <name> (prints with the driver
// ...)", "queue <name> (uses the print processor ...)").
std::vector<std::u16string> InstallRecord_DriverHolders();
// The names of those queues, each once, in order.
std::vector<std::u16string> InstallRecord_HoldingQueues();
// Notes what the removal kept because the record does not list it (the
// product's own, once a rewrite failed, stays among what remains instead).
void InstallRecord_Kept(const std::u16string& shown);
// What the removal kept so far because the record does not list it, each
// once, in order.
std::vector<std::u16string> InstallRecord_KeptItems();
// What it kept for a reason of its own, each once, in order, each with its
// reason ("<kind> <path> (<reason>)"): another program's thing made at a
// name being deleted, the product's package or key kept for another
// program's thing, a level of the uninstaller's folder that was there before
// the install.
std::vector<std::u16string> InstallRecord_KeptWithReasons();
// Removes the folder `target` below `base` as far as it is the product's:
// the record's files in it, then its folders once empty, deepest first
// (with `whole`, each topmost folder of the record as one tree; without,
// each folder by itself); what another put there stays, with the folders
// above it; then every empty level up to `base` that is the product's.
// Without a record nothing is removed.
// Files at or below `keep` stay (the uninstaller's own folder, which its
// batch empties once the program has ended).
void RemoveProductFolder(const std::u16string& target, const std::u16string& base, bool whole = true,
                         const std::u16string& keep = u"");
// Notes as kept (InstallRecord_Kept) what is in the folder `folder` now that
// the loaded record does not name (a person's or another program's file or
// folder put there), after the record-proven removal of the folder left it
// there.  Nothing without a record.
void InstallRecord_NoteOthersIn(const std::u16string& folder);
// Drops from the loaded record what is gone now, writes the claims still
// marked "deleting" done again (their call failed), and writes it where it
// was read (while the file is there): the removal calls it right after each
// deleting call.  False (and the removal deletes nothing more by the
// record) when the record could not be written.
bool InstallRecord_Rewrite();
// Before a deleting call: writes the claims it may take as "deleting" (for
// a folder, file or key path every claim at or below it; for a named kind
// the one name, or every claim of the kind for an empty name).  False when
// the record could not be written: the call must not be made, and the
// removal deletes nothing more by the record.  InstallRecord_Rewrite after
// the call settles them.
bool InstallRecord_Deleting(const std::u16string& kind, const std::u16string& name);
// The same for every claim of each kind, in one write.
bool InstallRecord_DeletingAll(const std::vector<std::u16string>& kinds);
// The same for a registry key ("HKLM\..." or "HKCU\...") and what is below
// it: a queue's, driver's or monitor's key, a device key, any other key.
bool InstallRecord_DeletingKey(const std::u16string& path);
// The system's error of the first rewrite that failed since the load (0: none).
DWORD InstallRecord_RewriteError();
// The removal's last pass over the record: the product's files (those
// outside its folders, such as the help file beside the driver's files,
// only while no other queue holds a driver), then the product's folders,
// each once empty (through the guard), except the uninstaller's folder and
// those above it.
void InstallRecord_RemoveRest(const std::u16string& programFolder);
// What of the product the record lists is still there ("<kind> <path>"):
// its empty folders and its files (not the uninstaller's own chain), keys,
// queues, drivers, monitors, device keys and Run values; and what a line
// under way names, kept as not proven (in the uninstaller's folder too, but
// for its folders and the running program); and, once a rewrite failed,
// what the removal did not delete for that.  The removal succeeds only when
// this is empty.
std::vector<std::u16string> InstallRecord_Remaining(const std::u16string& programFolder);
// Why what the last InstallRecord_Remaining named stays: a copy the install
// did not finish (a line being made whose file shows another identity), a
// line under way that carries no identity or a queue or Run value being
// made that shows another (both unproven), a thing of a done claim the
// removal could not delete (in use).
void InstallRecord_StayReasons(bool& copying, bool& unproven, bool& inUse);
// The uninstaller's folder and each folder above it that the record proves
// the install made, deepest first: they go, when empty, after the program.
std::vector<std::u16string> InstallRecord_OwnFolders(const std::u16string& programFolder);
// The files the record lists in those folders but the running program, the
// record itself last: the batch deletes them after the program, so that a
// removal ended before its batch started still has its configuration,
// libraries and record to run again.
std::vector<std::u16string> InstallRecord_OwnFiles(const std::u16string& programFolder);
// Before the install takes back a file or folder it made (`kind` "file" or
// "folder"), or makes any other call that deletes or moves one (an INF
// published with its source deleted): its claim is written as being
// deleted, so that an install ended during the call leaves no done claim on
// what went.  False when the record could not be written: the call is not
// made then.
bool InstallRecord_TakingBack(const std::u16string& kind, const std::u16string& path);
// After that call: the claims marked for it are settled, and no other (a
// claim still being made names a thing the install has yet to make): the
// claim of what went is dropped, one whose thing is still there is done
// again, and the record is written.
bool InstallRecord_TakenBack();
// Notes as kept (InstallRecord_Kept) each level of the uninstaller's
// configured folder chain, deepest first, that the record does not prove the
// install made and that holds nothing but what goes with the uninstaller: an
// install ended after it made those folders and before its record's first
// write leaves them, and no later record can claim what was there before it.
// They stay when the uninstaller has gone, and the person is told why and
// to delete them once the uninstallation has finished.
void InstallRecord_KeepUnclaimedOwnLevels(const std::u16string& programFolder);
// Before the system's removal of the driver package published from
// `packageInf` (which takes its INF copy): true when an INF copy the record
// knows was published from it is there and shows another identity (another
// program's file at its name, or one not proven the product's): the package
// must not be handed to the system then, and `shown` is noted as kept with
// that reason.
bool InstallRecord_PackageTakesOther(const std::u16string& packageInf, const std::u16string& shown);
// Notes a key of the product ("HKLM\\..." or "HKCU\\...") that stays, emptied
// of the product's own values and subkeys, for another program's subkey in
// it: named as kept with that reason, and not among what remains of the
// product.
void InstallRecord_KeyHeldForOthers(const std::u16string& path);
// Every folder of the record that is empty now, deepest first, through the
// guard (below its parent): the folders the install made outside the install
// folder (program, component and TWAIN folders) go once their files are gone.
void RemoveEmptyRecordedFolders();
// The uninstaller's self-delete batch `path` (a name the record takes:
// "DelSelf", eight hex digits and ".bat" in the temporary folder) holding
// `bytes`: claimed as being made, with the identity of the bytes, and the
// record written, only while nothing is at the name; the bytes then written
// whole beside the record and moved to the name, so that a removal ended at
// any moment leaves nothing there or the whole batch, which the uninstaller
// run again proves by its identity and deletes.  Taken: something is at the
// name (another program's: it stays, and no claim is left); Failed: the
// record or the batch could not be written (its claim dropped; the system's
// reason in GetLastError()).
enum class BatchPlaced { Placed, Taken, Failed };
BatchPlaced InstallRecord_PlaceBatch(const std::u16string& path, const std::string& bytes);
// After the program deleted a batch it placed and did not start: its claim
// is dropped and the record written (the claim stays while the file does).
void InstallRecord_BatchGone(const std::u16string& path);
