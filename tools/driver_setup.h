// Puts the built plug-ins on a simulated machine the way an installation
// would leave them: files in the printer-driver folder, the driver added to
// the spooler and a queue that uses it.  A helper of the stand-in's tools and
// tests; the product's own installer is the setup program.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct _devicemodeW;

namespace winsim {

inline constexpr char16_t kDriverName[] = u"Vorna QM-L740P Series PCL6";
inline constexpr char16_t kUiFile[] = u"QM-L740ui.dll";
inline constexpr char16_t kRenderFile[] = u"QM-L740dr.dll";
inline constexpr char16_t kDataFile[] = u"QM-L740data.dat";

// buildDriverDir: the host folder holding the built QM-L740ui.dll,
// QM-L740dr.dll and the language libraries (QM-L740<language>.dll).  Returns
// false (with a reason) when a step fails.  Files already installed with the
// same bytes are left alone; a changed one is written under a new name and
// renamed over the old, so a process that has it loaded keeps its copy.  A
// driver or queue that already exists is reused.  An empty queueName
// installs the driver without adding a port or queue.
bool InstallBuiltDriver(const std::string& buildDriverDir, const std::u16string& queueName, const std::u16string& port,
                        std::string* why);
// The same for a program that prints on a machine other processes may use at
// the same time: under the machine's install lock, the plug-in files are
// refreshed from the build and the driver and queue added when missing.
bool EnsureBuiltDriver(const std::string& buildDriverDir, const std::u16string& queueName, const std::u16string& port,
                       std::string* why);

// Copies src to dst only when dst is missing or differs, through a new file
// renamed over dst that carries src's time of change.  A dst of src's size
// and time is taken as the same without reading it.  False with the reason
// in *why (the system's own: "No space left on device"); the new file is
// removed then, and dst left as it was.
bool InstallFileIfChanged(const std::string& src, const std::string& dst, std::string* why);

// The Windows error code in words: the system's text (FormatMessageW, in
// English, without its full stop), else the tools' own words, and the code
// ("The data is invalid (error 13)").
std::string DescribeError(unsigned long code);

// "" when the selected machine's registry can be used; else why not (its
// file and line) and what a person can do, for a tool to print before it
// stops: a tool never works on a machine whose registry it cannot read.
std::string MachineRegistryProblem();

// The DEVMODE an application gets for the queue: the UI plug-in's own
// defaults (DrvConvertDevMode with CDM_DRIVER_DEFAULT).  Empty when the queue
// or its UI plug-in cannot give one.
std::vector<unsigned char> DriverDefaultDevmode(const std::u16string& queueName);
// The DEVMODE an application works with: DocumentPropertiesW's (sized, then
// filled), changed by edit, then handed back to the driver to be checked
// (DM_IN_BUFFER | DM_OUT_BUFFER).  Empty when the queue or driver can't give one.
std::vector<unsigned char> ApplicationDevmode(const std::u16string& queueName,
                                              const std::function<void(::_devicemodeW*)>& edit);

}  // namespace winsim
