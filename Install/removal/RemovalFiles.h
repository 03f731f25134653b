// The file, folder and registry side of a full removal: what the install
// engine put on the machine, taken off again.  Nothing here talks to the user;
// every failure is absorbed (and traced) so that the removal goes on.
//
// Every recursive delete goes through the folder-removal guard with the base
// its path was built on, and empty parents are removed only up to that base.
// The install-folder steps ("Dir" texts) must each be a backslash and one
// plain folder name; otherwise every removal built on them is skipped.  Paths
// and key paths that do not fit their limits are skipped, never cut.
#pragma once

#include <string>
#include <vector>

#include "Install/discovery/UsbDetect.h"
#include "platform/win32.h"

// ---- Files and folders ----

// Deletes the package's printer and fax drivers and its monitors while the
// spooler runs, then stops the spooler, deletes the driver component files and
// starts it again.  Every wait is bounded; a spooler this call stopped is
// always started again.  A spooler found stopped is started; one found pending
// is left alone and nothing is deleted.
void DeleteSpoolerComponentFiles();
// The scanner's component files (the "/Common" groups); the caller stops the
// imaging service around it.
void DeleteComponentFiles();
// Every TWAIN file below every TWAIN destination.
void DeleteTwainFiles();
// The program files below Program Files.
void DeleteProgramFiles();
// The per-user data files below the running user's application data; nonzero
// when the file was deleted.
int DeleteUiDataFile();
int DeleteFaxDataFile();
// Deletes the model's Start-menu folder (Programs + first step + model) and
// stores the all-users Programs folder in `programsFolder` (512 characters).
// Always 1.
int DeleteStartMenuFolder(const WCHAR* model, WCHAR* programsFolder);
// Removes the install folder's first step below the Programs folder, the
// Windows folder and the system folder, each only when it is empty.
void RemoveInstallFolders(const WCHAR* programsFolder);
// The install folder below every user profile's roaming application data
// (the profile list is only read).  3 when the profile list cannot be opened.
int RemoveProfileFolders();
// The Windows copies (oem*.inf) of an INF whose `model` key in the package's
// INF section equals `infLine` exactly.  3 when there is no oem*.inf at all.
int RemoveOemInfFiles(const WCHAR* model, const WCHAR* infLine);

// The install folder (all "Dir" steps joined) below `base`, removed as far as
// the install record makes it the product's (RemoveProductFolder).  Skipped
// (and traced) when the steps are not plain folder names.
void RemoveInstallFolderBelow(const WCHAR* base);
// Every non-empty STOREXP item below the printer-driver folder `driverFolder`
// that the install record proves the product's: a file, or a folder through
// what the record proves in it (RemoveProductFolder; what else is in it stays
// and is noted as kept).  An item that is not strictly below the driver
// folder, or is its version folder, is skipped.
void RemoveStoreItems(const WCHAR* driverFolder);
// The install-folder steps joined ("\Vorna\QM-L740"), as GetInstallFolderSteps
// checks them; false (and traced) for an empty list, a step that is not one
// plain folder name, or a joined path that is too long.
bool JoinInstallFolderSteps(std::u16string& joined);

// ---- Registry ----

// The second phase of a full removal for the given models: the install folder
// in the system folder, per model the product, Start-menu, update-tool,
// Uninstall and imaging-class entries, a device re-enumeration, the empty
// install folders and the per-user key.  `programsFolder` as above.
void RemoveProductRegistrationOf(const std::vector<ModelRecord>& models, WCHAR* programsFolder);
// "Printer", "Scanner" and "Scantool" below HKLM "Software\<name>" (and its
// Wow6432Node copy for a multifunction model on 64-bit Windows, by its own
// claim).  In a key another program made only the values and subkeys the
// record claims in it go.  3 when the name is empty or unusable, the key is
// not the product's or cannot be opened, else 0.
int DeleteProductKeys(const WCHAR* name);
// HKLM "Software\<name>" once its "Printer" subkey is gone.  3 when it stays.
int DeleteSoftwarePrinterKey(const WCHAR* name);
// HKCU "Software" + first step.
int DeleteUserSoftwareKey();
// The push-scan monitor's Run value.
int DeleteMonitorRunValue();
// The start-up programs' Run values.
void DeleteStartUpRunValues();
// HKCU "Software\Kelmorra\<model>".
int DeleteUpdateToolKey(const WCHAR* model);
// HKLM "SOFTWARE\Wow6432Node" + first step + second step, when the record
// lists it (the install never makes it: one there is kept and named); the
// first-level key stays.  With fewer than two steps nothing is deleted (3).
int DeleteWow6432Keys(const WCHAR* unused);
// Every subkey of the imaging class key whose "DriverDesc" is the model's
// scanner description, with everything below it.
void DeleteImagingClassKeys(std::u16string classKeyPath, const WCHAR* model);
void DeleteImagingClassKey(std::u16string path, const WCHAR* description);
// Deletes root\path with everything below it.  `path` is a buffer of 520
// characters, extended in place and restored.  1 when the key is gone (also
// when it never existed), 0 when something below it could not go.
int DeleteKeyRecursive(HKEY root, WCHAR* path);
// Deletes every key below HKLM\path at every depth; the key itself stays.
// Ends at the first subkey that cannot go.
void DeleteRegistryTree(HKEY root, const WCHAR* path);
// The spooler's driver keys of the package (name one of its driver names, no
// subkeys of their own) and its queue keys (whose "Printer Driver" is one of
// its driver names), with their trees.  Each goes through the spooler
// (a queue with the user's default printer naming it); only one the spooler
// cannot reach or does not know is deleted by hand, and a queue the default
// printer names never is.
void DeleteDriverRegistryKeys(const std::vector<ModelRecord>& models);
void DeletePrinterRegistryKeys(const std::vector<ModelRecord>& models);
// The printer class's device driver keys whose "DriverDesc" is a model name.
// 3 when the class key cannot be opened, else 0.
int DeletePrinterClassKeys();
