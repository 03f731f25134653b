/*
 * Implements the spooler's printer API over the registry and a host spool folder. Queues, drivers,
 * ports and print processors are keys and values under the Print and Ports keys, read and written
 * with system rights through the helpers at the top. A printer handle carries the queue name and
 * granted access, or a monitor's configuration channel, and, between StartDocPrinterW and
 * EndDocPrinter or AbortPrinter, an open job file. Each job is an <id>.job file with the data plus
 * an <id>.info key=value record shared between processes; a machine-wide lock orders a record's
 * deletion against its writer's last write, and the writer's pid and start time let Spooler_Jobs
 * list abandoned jobs as aborted. Query and enumeration calls build records with packed strings
 * and lay them out through Emit, following the two-call buffer-size pattern.
 */
#include "spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "../base/text.h"
#include "../files/files.h"
#include "../files/hostfile.h"
#include "../kernel/kernel.h"
#include "../kernel/pause_point.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "../registry/internal.h"
#include "../registry/registry.h"
#include "internal.h"

const WCHAR winsim::kPrintEnvironment[] = u"Windows x64";

namespace winsim {
namespace {

const std::u16string kPrint = u"SYSTEM\\CurrentControlSet\\Control\\Print";
const std::u16string kPrinters = kPrint + u"\\Printers";
const std::u16string kPortsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
const std::u16string kDeviceKey = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

// Guards g_injection, which Spooler_InjectWriteFailure, Spooler_ClearInjection and
// Internal_ResetSpooler replace; StartDocPrinterW holds it while it takes a job id and copies the
// injection.
std::recursive_mutex g_mutex;

// A write failure set up for jobs: past afterBytes bytes of a job, WritePrinter either fails with
// error or, with shortWrite, writes only what fits up to afterBytes. StartDocPrinterW copies it
// into the handle, so a later change leaves jobs already started as they were.
struct Injection {
    bool active = false;
    unsigned long long afterBytes = 0;
    bool shortWrite = false;
    DWORD error = 0;
} g_injection;

}  // namespace

// Shared with the rest of the spooler (internal.h).
std::u16string DriversKey(const std::u16string& env) {
    // Only Version-3 drivers are kept, and the environment goes into the path exactly as given.
    return kPrint + u"\\Environments\\" + env + u"\\Drivers\\Version-3";
}
std::u16string ProcessorsKey(const std::u16string& env) { return kPrint + u"\\Environments\\" + env + u"\\Print Processors"; }

// ---- registry access with the spooler's own rights ----
std::u16string ReadString(const std::u16string& key, const char16_t* name) {
    // Gives "" when the key or value is missing or the value is not a string type. One WCHAR of
    // the zero-filled buffer is held back from the size, so the text always ends in a null.
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return u"";
    WCHAR buf[1024] = {};
    DWORD cb = sizeof(buf) - sizeof(WCHAR), type = 0;
    std::u16string s;
    if (RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &cb) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
        s.assign(buf, cb / 2);
    RegCloseKey(h);
    while (!s.empty() && s.back() == 0 && type != REG_MULTI_SZ) s.pop_back();
    // Trailing nulls were trimmed from REG_SZ and REG_EXPAND_SZ so the stored terminator is not
    // part of the string. A REG_MULTI_SZ keeps its nulls, which separate its items: "a\0b\0\0"
    // stays five units long.
    return s;
}

// Asks for the size first, then the data, and resizes out to the size the second query reports.
// *type is written whenever the key opened, also on failure; a missing key returns false and
// leaves it alone.
bool ReadBinary(const std::u16string& key, const char16_t* name, std::vector<BYTE>& out, DWORD* type) {
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return false;
    DWORD cb = 0, t = 0;
    bool ok = RegQueryValueExW(h, name, nullptr, &t, nullptr, &cb) == ERROR_SUCCESS;
    if (ok) {
        out.resize(cb);
        ok = RegQueryValueExW(h, name, nullptr, &t, out.data(), &cb) == ERROR_SUCCESS;
        out.resize(cb);
    }
    if (type) *type = t;
    RegCloseKey(h);
    return ok;
}

// Returns def when the value is missing, is not REG_DWORD, or is not exactly four bytes long.
DWORD ReadDword(const std::u16string& key, const char16_t* name, DWORD def) {
    std::vector<BYTE> d;
    DWORD t = 0;
    if (!ReadBinary(key, name, d, &t) || t != REG_DWORD || d.size() != 4) return def;
    DWORD v;
    std::memcpy(&v, d.data(), 4);
    return v;
}

// Writes one value (its key made when missing); false with the registry's
// error set.
bool WriteValue(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD cb) {
    SystemRights rights;
    const auto* bytes = static_cast<const BYTE*>(data);
    const LONG r = Registry_WriteKey(key, {{name, type, std::vector<BYTE>(bytes, bytes + cb)}});
    if (r != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(r));
    return r == ERROR_SUCCESS;
}
// Writes the values into the key as one change; false with the registry's
// error set (nothing of it written then).
bool WriteValues(const std::u16string& key, const std::vector<RegistryValue>& values,
                 const std::vector<std::u16string>& subkeys = {}) {
    SystemRights rights;
    const LONG r = Registry_WriteKey(key, values, subkeys);
    if (r != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(r));
    return r == ERROR_SUCCESS;
}
// The stored DEVMODE is its public part followed by the driver's private bytes: dmSize 220 with
// dmDriverExtra 16 stores 236 bytes.
RegistryValue DevModeValue(const DEVMODEW* dm) {
    const auto* bytes = reinterpret_cast<const BYTE*>(dm);
    return {u"Default DevMode", REG_BINARY,
            std::vector<BYTE>(bytes, bytes + static_cast<DWORD>(dm->dmSize) + dm->dmDriverExtra)};
}
// The size counts the terminating null: "LPT1:" is 5 units plus 1, so 12 bytes.
bool WriteString(const std::u16string& key, const char16_t* name, const std::u16string& v) {
    return WriteValue(key, name, REG_SZ, v.c_str(), static_cast<DWORD>((v.size() + 1) * 2));
}
bool WriteDword(const std::u16string& key, const char16_t* name, DWORD v) { return WriteValue(key, name, REG_DWORD, &v, 4); }

// A key that opens for reading counts as existing; any failure to open counts as missing.
bool KeyExists(const std::u16string& key) {
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h)) return false;
    RegCloseKey(h);
    return true;
}

// The names come in Registry_SubKeys' order; "the first queue" in SetDefaultPrinterW means the
// first in it.
std::vector<std::u16string> SubKeys(const std::u16string& key) {
    SystemRights rights;
    return Registry_SubKeys(key);
}

namespace {

// The queue's name as stored, or "" when there is no such queue.
std::u16string FindQueue(const std::u16string& name) {
    // The first case-insensitive match is returned, so later key paths use the stored spelling.
    for (auto& q : SubKeys(kPrinters))
        if (EqualsNoCase(q, name)) return q;
    return u"";
}

// A port is a value name of the Ports key. Only the value's existence is queried, not its data, so
// an empty value counts.
bool PortExists(const std::u16string& port) {
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPortsKey.c_str(), 0, KEY_READ, &h)) return false;
    DWORD cb = 0;
    bool ok = RegQueryValueExW(h, port.c_str(), nullptr, nullptr, nullptr, &cb) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool IsAdmin() { return Machine_Settings().isAdmin && Machine_Settings().adminEnabled; }

// A handle of kind "printer". server marks a handle opened without a name, and xcvMonitor is set
// for a monitor's configuration channel; otherwise name is the queue's stored spelling. jobFd is
// -1 unless a job is open, and jobBytes counts what WritePrinter wrote to it.
struct PrinterHandle : HandleObject {
    bool server = false;
    std::u16string name;
    std::u16string xcvMonitor;  // a monitor's configuration channel
    ACCESS_MASK access = 0;
    DWORD jobId = 0;
    std::string jobFile;
    int jobFd = -1;
    unsigned long long jobBytes = 0;
    bool jobFailed = false;
    Injection injection;
    const char* Kind() const override { return "printer"; }
    // A job file still open when the handle goes is closed here; ClosePrinter ends the job before
    // that.
    ~PrinterHandle() override {
        if (jobFd >= 0) ::close(jobFd);
    }
};

// A handle whose object is not a PrinterHandle gives null, with ERROR_INVALID_HANDLE set.
PrinterHandle* Printer(HANDLE h) {
    auto* p = dynamic_cast<PrinterHandle*>(Handle_Lookup(h));
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

// Builds a record followed by its strings in a caller's buffer, with the
// two-call size protocol.
struct Packer {
    // Holds one record's strings and data as bytes. Each fixup pairs a pointer field's offset in
    // the record with the offset of its string here, and Emit turns them into real pointers once
    // it knows where this block lands.
    std::vector<BYTE> strings;
    std::vector<std::pair<size_t, size_t>> fixups;  // (offset of pointer in record, offset in strings)
    // Pads to an even offset, stores the string with its null and returns its offset. Example:
    // with 7 bytes held, Add("ab") pads to 8, returns 8, and leaves 14 bytes held.
    size_t Add(const std::u16string& s) {
        while (strings.size() % 2) strings.push_back(0);
        size_t at = strings.size();
        strings.resize(at + (s.size() + 1) * 2);
        std::memcpy(strings.data() + at, s.c_str(), (s.size() + 1) * 2);
        return at;
    }
    // Binary data, the DEVMODE here, starts at a multiple of 8: with 14 bytes held it pads to 16
    // and returns 16.
    size_t AddBytes(const std::vector<BYTE>& b) {
        while (strings.size() % 8) strings.push_back(0);
        size_t at = strings.size();
        strings.insert(strings.end(), b.begin(), b.end());
        return at;
    }
};

std::string SpoolDir() { return Machine_Root() + "/spool"; }

// The Windows error for a failed host file call.
DWORD ErrorOfErrno(int e) {
    // Full disk or quota gives ERROR_DISK_FULL, permission or a read-only file system gives
    // ERROR_ACCESS_DENIED, and a missing path gives ERROR_PATH_NOT_FOUND; every other errno
    // becomes ERROR_WRITE_FAULT.
    switch (e) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Takes the next job id and creates its job file, new and exclusive.  The
// counter is read and advanced under the machine's spooler lock, so that
// processes printing at once get distinct ids; a job file that exists all the
// same (a counter reset by hand) is never overwritten: the next id is tried.
// Returns the open file, or -1 with the Windows error in *err.
int CreateJobFile(DWORD& id, std::string& path, DWORD* err) {
    // When the lock cannot be taken, the call returns the lock's own error and creates nothing.
    MachineLock lock("spool/next-job");
    if (!lock.Held()) {
        *err = lock.Error();
        return -1;
    }
    std::string counter = SpoolDir() + "/next-job";
    id = 1;
    // A missing or unreadable counter starts at 1, and a counter of 0 is read as 1.
    if (std::string text; HostFile_Read(counter, text)) id = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    if (id == 0) id = 1;
    int fd = -1;
    // Only EEXIST moves on to the next id, which wraps past 0 to 1; any other open error ends the
    // loop. Example: counter "7" with 7.job present creates 8.job and stores "9". After 100000
    // taken ids, errno is still EEXIST and maps to ERROR_WRITE_FAULT.
    for (int tries = 0; tries < 100000; ++tries, ++id) {
        if (id == 0) id = 1;
        path = SpoolDir() + "/" + std::to_string(id) + ".job";
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        *err = ErrorOfErrno(errno);
        return -1;
    }
    if (!WriteFileAtomically(counter, std::to_string(id + 1))) {
        // The job stays valid; the next one finds its file and moves past it.
    }
    return fd;
}

// Called by ProcessStartTime with the pid after it opens another process's stat file and before it
// reads it; set through Spooler_SetWriterProbeHook, null by default.
void (*g_writerProbeHook)(long pid) = nullptr;

// A process's start time in clock ticks since boot (field 22 of
// /proc/<pid>/stat): with the id it names one process, even after the id has
// been given to another.  "" when the process is not there, also when it
// ends between the open and the read (which then fails with ESRCH); false
// when it cannot be told (another failure: the process may well live).
bool ProcessStartTime(long pid, std::string& start) {
    start.clear();
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH;
    if (g_writerProbeHook && pid != ::getpid()) g_writerProbeHook(pid);
    std::string text;
    const bool read = HostFile_ReadFrom(fd, text);
    const int readError = errno;
    ::close(fd);
    if (!read) return readError == ESRCH;
    // The command name in parentheses may itself hold spaces or ')', so fields are counted from
    // the last ')', after which the state is field 3. Example: in "42 (a) b) S 1 ..." counting
    // starts after "b)", and the 20th token from S is the start time.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i)
        if (i == 22) {
            start = field;
            return true;
        }
    // A stat line with fewer than 22 fields cannot be told: false.
    return false;
}

// Writes the job's record whole (a new file renamed over the old); false,
// with errno, when it could not be written.
bool WriteJobInfo(const PrinterHandle& p, const std::u16string& doc, const char* status) {
    std::string info = SpoolDir() + "/" + std::to_string(p.jobId) + ".info";
    std::u16string document = doc;
    // An empty doc keeps the document line of the record already there, so FinishJob can rewrite
    // the status without knowing the name; a doc that is given replaces it.
    if (std::string text; document.empty() && HostFile_Read(info, text)) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("document=", 0) == 0) document = Widen(line.substr(9));
    }
    std::ostringstream o;
    o << "printer=" << Narrow(p.name) << "\ndocument=" << Narrow(document) << "\nstatus=" << status
      << "\nbytes=" << p.jobBytes << "\n";
    // The writing process, so that a job whose writer has gone without
    // ending or aborting it is known as aborted.
    if (std::strcmp(status, "printing") == 0) {
        std::string start;
        // When the start time cannot be read, writerstart is stored empty, and Spooler_Jobs then
        // judges the writer by its pid alone.
        ProcessStartTime(::getpid(), start);
        o << "writer=" << ::getpid() << "\nwriterstart=" << start << "\n";
    }
    return WriteFileAtomically(info, o.str());
}

// Whether the job was taken off the spooler while it was being written: its
// record or its file deleted (a cancel deletes the record first, and one
// ended between the two leaves the file without a record).
bool JobCancelled(const PrinterHandle& p) {
    struct stat st;
    // A link count of 0 on the open job file means its name was unlinked meanwhile. A record that
    // cannot be checked for any reason other than ENOENT does not count as cancelled.
    if (p.jobFd >= 0 && ::fstat(p.jobFd, &st) == 0 && st.st_nlink == 0) return true;
    const std::string info = SpoolDir() + "/" + std::to_string(p.jobId) + ".info";
    return ::access(info.c_str(), F_OK) != 0 && errno == ENOENT;
}

// The lock under which a job's record is deleted, or written again by its
// writer once it has checked that the job was not cancelled: a cancel never
// lands between the check and the write, which would bring the record back.
constexpr char kRecordsLock[] = "spool/records";

// Defaults when a value is missing: empty strings, attributes PRINTER_ATTRIBUTE_LOCAL, priority 1
// and an empty devmode.
struct PrinterFields {
    std::u16string port, driver, comment, location, processor, datatype, share, params, sepFile;
    DWORD attributes = 0, priority = 1;
    std::vector<BYTE> devmode;
};

PrinterFields LoadPrinter(const std::u16string& q) {
    std::u16string key = kPrinters + u"\\" + q;
    PrinterFields f;
    f.port = ReadString(key, u"Port");
    f.driver = ReadString(key, u"Printer Driver");
    f.comment = ReadString(key, u"Description");
    f.location = ReadString(key, u"Location");
    f.processor = ReadString(key, u"Print Processor");
    f.datatype = ReadString(key, u"Datatype");
    f.share = ReadString(key, u"Share Name");
    f.params = ReadString(key, u"Parameters");
    f.sepFile = ReadString(key, u"Separator File");
    f.attributes = ReadDword(key, u"Attributes", PRINTER_ATTRIBUTE_LOCAL);
    f.priority = ReadDword(key, u"Priority", 1);
    ReadBinary(key, u"Default DevMode", f.devmode);
    return f;
}

// Counts only records still "printing"; Spooler_Jobs has already turned jobs whose writer is gone
// into "aborted", so those are left out.
DWORD JobCount(const std::u16string& q) {
    DWORD n = 0;
    for (const SpoolJob& j : Spooler_Jobs())
        if (EqualsNoCase(j.printer, q) && j.status == "printing") ++n;
    return n;
}

// The user's Device value reads "queue,winspool,port", and the text before the first comma is
// compared without case. Example: "Office,winspool,LPT1:" makes "office" the default. A missing
// key or value means no default.
bool IsDefault(const std::u16string& q) {
    SystemRights rights;
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDeviceKey.c_str(), 0, KEY_READ, &h)) return false;
    WCHAR buf[600] = {};
    DWORD cb = sizeof(buf) - 2;
    bool is = false;
    if (RegQueryValueExW(h, u"Device", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &cb) == ERROR_SUCCESS) {
        std::u16string d = buf;
        is = EqualsNoCase(d.substr(0, d.find(u',')), q);
    }
    RegCloseKey(h);
    return is;
}

// Fills one PRINTER_INFO record of `level` at `rec` with strings packed into `pk`.
size_t RecordSize(DWORD level) {
    // Levels other than 1 and 2 get the level-4 size; the callers pass only 1, 2 or 4.
    return level == 1 ? sizeof(PRINTER_INFO_1W) : level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_4W);
}

void BuildPrinterRecord(DWORD level, const std::u16string& q, std::vector<BYTE>& rec, Packer& pk) {
    // The default flag is not stored with the queue: it is added from the user's Device value each
    // time a record is built.
    PrinterFields f = LoadPrinter(q);
    DWORD attrs = f.attributes | (IsDefault(q) ? PRINTER_ATTRIBUTE_DEFAULT : 0);
    rec.assign(RecordSize(level), 0);
    auto fix = [&](size_t fieldOffset, const std::u16string& s) { pk.fixups.emplace_back(fieldOffset, pk.Add(s)); };
    if (level == 1) {
        // Level 1's description joins queue, driver and location with commas, such as
        // "Office,Generic,Room 2".
        fix(offsetof(PRINTER_INFO_1W, pDescription), q + u"," + f.driver + u"," + f.location);
        fix(offsetof(PRINTER_INFO_1W, pName), q);
        fix(offsetof(PRINTER_INFO_1W, pComment), f.comment);
        DWORD flags = 0x00800000;  // PRINTER_ENUM_ICON8
        std::memcpy(rec.data(), &flags, 4);
    } else if (level == 2) {
        auto* p = reinterpret_cast<PRINTER_INFO_2W*>(rec.data());
        fix(offsetof(PRINTER_INFO_2W, pPrinterName), q);
        fix(offsetof(PRINTER_INFO_2W, pShareName), f.share);
        fix(offsetof(PRINTER_INFO_2W, pPortName), f.port);
        fix(offsetof(PRINTER_INFO_2W, pDriverName), f.driver);
        fix(offsetof(PRINTER_INFO_2W, pComment), f.comment);
        fix(offsetof(PRINTER_INFO_2W, pLocation), f.location);
        fix(offsetof(PRINTER_INFO_2W, pSepFile), f.sepFile);
        fix(offsetof(PRINTER_INFO_2W, pPrintProcessor), f.processor);
        fix(offsetof(PRINTER_INFO_2W, pDatatype), f.datatype);
        fix(offsetof(PRINTER_INFO_2W, pParameters), f.params);
        // pDevMode is set only when the queue stores a DEVMODE; otherwise it stays null in the
        // zeroed record.
        if (!f.devmode.empty()) pk.fixups.emplace_back(offsetof(PRINTER_INFO_2W, pDevMode), pk.AddBytes(f.devmode));
        p->Attributes = attrs;
        p->Priority = f.priority;
        p->DefaultPriority = 0;
        // cJobs counts the queue's jobs still being written.
        p->cJobs = JobCount(q);
    } else {
        fix(offsetof(PRINTER_INFO_4W, pPrinterName), q);
        reinterpret_cast<PRINTER_INFO_4W*>(rec.data())->Attributes = attrs;
    }
}

// Lays records then their strings into out (cbBuf), relocating pointers.
BOOL Emit(const std::vector<std::vector<BYTE>>& recs, const std::vector<Packer>& packs, LPBYTE out, DWORD cbBuf,
          LPDWORD needed) {
    // Records go back to back from offset 0, and each record's string block then starts at a
    // multiple of 8. Example: two 24-byte records with 10 and 6 bytes of strings put the blocks at
    // 48 and 64, for a total of 70. *needed is set before the size check, so the first of the two
    // calls learns it.
    size_t recBytes = 0;
    for (auto& r : recs) recBytes += r.size();
    size_t strStart = (recBytes + 7) & ~size_t(7);
    size_t total = strStart;
    std::vector<size_t> packAt;
    for (auto& p : packs) {
        total = (total + 7) & ~size_t(7);
        packAt.push_back(total);
        total += p.strings.size();
    }
    if (needed) *needed = static_cast<DWORD>(total);
    if (!out || cbBuf < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The whole answer is zeroed first, so padding and unset fields read 0. The pointers written
    // are absolute addresses inside out, so a copy of the buffer elsewhere still points into this
    // one.
    std::memset(out, 0, total);
    size_t at = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        std::memcpy(out + at, recs[i].data(), recs[i].size());
        std::memcpy(out + packAt[i], packs[i].strings.data(), packs[i].strings.size());
        for (auto& [field, off] : packs[i].fixups) {
            void* ptr = out + packAt[i] + off;
            std::memcpy(out + at + field, &ptr, sizeof ptr);
        }
        at += recs[i].size();
    }
    return TRUE;
}

std::u16string FileName(const std::u16string& p) {
    // Returns the text after the last backslash or slash; a name with neither is returned whole.
    size_t k = p.find_last_of(u"\\/");
    return k == std::u16string::npos ? p : p.substr(k + 1);
}

}  // namespace

void Internal_ResetSpooler() {
    // Only the process-wide injection is cleared; open handles keep the copies they took at
    // StartDocPrinterW.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_injection = Injection();
}

std::vector<SpoolJob> Spooler_Jobs() {
    // Every "<id>.info" file in the spool folder is a job. The id comes from the leading digits of
    // its name, and the name must be longer than ".info" itself. Jobs come back sorted by id,
    // since readdir gives no order.
    std::vector<SpoolJob> jobs;
    std::string dir = SpoolDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return jobs;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 6 || n.substr(n.size() - 5) != ".info") continue;
        SpoolJob j;
        long writer = 0;
        std::string writerStart;
        j.id = static_cast<DWORD>(std::strtoul(n.c_str(), nullptr, 10));
        j.hostFile = dir + "/" + std::to_string(j.id) + ".job";
        // A record another process takes away (a job cancelled) while it is
        // read is no job.
        std::string text;
        if (!HostFile_Read(dir + "/" + n, text)) continue;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            if (k == "printer") j.printer = Widen(v);
            else if (k == "document") j.document = Widen(v);
            else if (k == "status") j.status = v;
            else if (k == "bytes") j.bytes = std::strtoull(v.c_str(), nullptr, 10);
            else if (k == "writer") writer = std::strtol(v.c_str(), nullptr, 10);
            else if (k == "writerstart") writerStart = v;
        }
        if (j.status == "printing") {
            // A job still being written holds what its file holds so far; one
            // whose writer has gone will never be finished: it is aborted.
            // The writer is gone when no process has its id, or when the one
            // that has it started at another time than the record says; a
            // record without the start time cannot tell a process that took
            // the id over from the writer, which then may be still at work.
            struct stat st;
            // While a job is printing, its byte count is the job file's present size rather than
            // the count in the record.
            if (::stat(j.hostFile.c_str(), &st) == 0) j.bytes = static_cast<unsigned long long>(st.st_size);
            std::string start;
            // Trace: no process with the pid gives start "", so the job is aborted; a process
            // whose start differs from writerstart took the id over, so aborted. A record without
            // writerstart, or a start that cannot be read (false), leaves the job printing.
            if (writer > 0 && ProcessStartTime(writer, start) &&
                (start.empty() || (!writerStart.empty() && start != writerStart)))
                j.status = "aborted";
        }
        jobs.push_back(j);
    }
    ::closedir(d);
    std::sort(jobs.begin(), jobs.end(), [](const SpoolJob& a, const SpoolJob& b) { return a.id < b.id; });
    return jobs;
}

bool Spooler_JobBytes(DWORD jobId, std::string& bytes) {
    // The job's data as written so far; false when the file cannot be read.
    return HostFile_Read(SpoolDir() + "/" + std::to_string(jobId) + ".job", bytes);
}

bool Spooler_DeleteJob(DWORD jobId) {
    const std::string base = SpoolDir() + "/" + std::to_string(jobId);
    // The record first: a writer still at work finds its job cancelled.
    MachineLock lock(kRecordsLock);
    if (!lock.Held()) return false;
    // True when either file was removed; a job already gone, or a lock not taken, gives false. The
    // second unlink still runs when the record is missing, so a job file left without its record
    // is also removed.
    bool had = ::unlink((base + ".info").c_str()) == 0;
    had = (::unlink((base + ".job").c_str()) == 0) || had;
    return had;
}

// Lets other spooler code hold the same machine lock that Spooler_DeleteJob and FinishJob take
// around a job's record.
SpoolerRecordsLock::SpoolerRecordsLock() : lock_(kRecordsLock) {}

SpoolJobRecord Spooler_JobRecord(DWORD jobId) {
    std::string text;
    // Three outcomes: the record was read (kPresent), it is absent with ENOENT (kGone), or another
    // read failure occurred (kUnreadable), which alone sets the last error.
    if (HostFile_Read(SpoolDir() + "/" + std::to_string(jobId) + ".info", text)) return SpoolJobRecord::kPresent;
    if (errno == ENOENT) return SpoolJobRecord::kGone;
    SetLastError(ErrorOfErrno(errno));
    return SpoolJobRecord::kUnreadable;
}

void Spooler_InjectWriteFailure(unsigned long long afterBytes, bool shortWrite, DWORD error) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Takes effect from the next StartDocPrinterW; open jobs keep their copy.
    g_injection = {true, afterBytes, shortWrite, error};
}

void Spooler_SetWriterProbeHook(void (*hook)(long pid)) { g_writerProbeHook = hook; }

void Spooler_ClearInjection() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_injection = Injection();
}

// The number of registered handles of kind "printer".
size_t Spooler_OpenHandleCount() { return Handle_CountKind("printer"); }

}  // namespace winsim

using namespace winsim;

extern "C" {

// *out is cleared before every check except the null-pointer one. Missing defaults or a
// DesiredAccess of 0 ask for PRINTER_ACCESS_USE, and administrator rights matter only when
// administering access is asked for.
BOOL OpenPrinterW(LPWSTR name, LPHANDLE out, LPPRINTER_DEFAULTSW defaults) {
    if (!Spooler_Serving()) return FALSE;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = nullptr;
    ACCESS_MASK access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
    auto* p = new PrinterHandle;
    // A null or empty name opens the server, where only SERVER_ACCESS_ADMINISTER needs
    // administrator rights.
    if (!name || !*name) {
        p->server = true;
        if ((access & SERVER_ACCESS_ADMINISTER) && !IsAdmin()) {
            delete p;
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    } else if (bool channel = false; !(p->xcvMonitor = Xcv_ChannelMonitor(name, &channel)).empty() || channel) {
        // Xcv_ChannelMonitor reports through channel that the name is a channel name. A channel
        // name whose monitor comes back "" is an invalid printer name, and an administering
        // channel needs administrator rights.
        DWORD error = p->xcvMonitor.empty() ? ERROR_INVALID_PRINTER_NAME
                      : (access & SERVER_ACCESS_ADMINISTER) && !IsAdmin() ? ERROR_ACCESS_DENIED
                                                                         : ERROR_SUCCESS;
        if (error) {
            delete p;
            SetLastError(error);
            return FALSE;
        }
    } else {
        // Any other name is a queue, looked up without case.
        std::u16string q = FindQueue(name);
        if (q.empty()) {
            delete p;
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        if ((access & PRINTER_ACCESS_ADMINISTER) && !IsAdmin()) {
            delete p;
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The stored spelling, so the handle's later key paths match the registry.
        p->name = q;
    }
    p->access = access;
    *out = Handle_Register(p);
    return TRUE;
}

BOOL ClosePrinter(HANDLE h) {
    // Works while the spooler is stopped. A job still open is ended as printed; that result is not
    // checked, and the handle is closed either way.
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (p->jobFd >= 0) EndDocPrinter(h);
    Handle_Close(h);
    return TRUE;
}

BOOL GetPrinterW(HANDLE h, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
    if (!Spooler_Serving()) return FALSE;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    // Server handles have no queue record, and levels other than 1, 2 and 4 are refused.
    if (p->server || (level != 1 && level != 2 && level != 4)) {
        SetLastError(p->server ? ERROR_INVALID_HANDLE : ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // A queue deleted since the handle was opened is an invalid printer name.
    if (FindQueue(p->name).empty()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    std::vector<BYTE> rec;
    Packer pk;
    BuildPrinterRecord(level, p->name, rec, pk);
    return Emit({rec}, {pk}, buf, cb, needed);
}

BOOL SetPrinterW(HANDLE h, DWORD level, LPBYTE info, DWORD command) {
    if (!Spooler_Serving()) return FALSE;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (p->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The rights come from the access granted at OpenPrinterW, not from the account as it is now.
    if (!(p->access & PRINTER_ACCESS_ADMINISTER)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (level == 0) {
        if (command < PRINTER_CONTROL_PAUSE || command > 4) {
            SetLastError(ERROR_INVALID_PRINTER_COMMAND);
            return FALSE;
        }
        return TRUE;
    }
    if (level != 2 || !info) {
        SetLastError(level == 2 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    std::u16string key = kPrinters + u"\\" + p->name;
    // Driver, port and processor are checked against the machine's own environment before anything
    // is written, so a bad name changes no value.
    if (pi->pDriverName && !KeyExists(DriversKey(Spooler_Environment()) + u"\\" + pi->pDriverName)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    if (pi->pPortName && !PortExists(pi->pPortName)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    if (pi->pPrintProcessor && !KeyExists(ProcessorsKey(Spooler_Environment()) + u"\\" + pi->pPrintProcessor)) {
        SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
        return FALSE;
    }
    // A null string pointer leaves that value as it is, and a Priority of 0 keeps the stored one.
    // Attributes are always written, so 0 clears them.
    std::vector<RegistryValue> values;
    if (pi->pDriverName) values.push_back(Registry_String(u"Printer Driver", pi->pDriverName));
    if (pi->pPortName) values.push_back(Registry_String(u"Port", pi->pPortName));
    if (pi->pPrintProcessor) values.push_back(Registry_String(u"Print Processor", pi->pPrintProcessor));
    if (pi->pComment) values.push_back(Registry_String(u"Description", pi->pComment));
    if (pi->pLocation) values.push_back(Registry_String(u"Location", pi->pLocation));
    if (pi->pDatatype) values.push_back(Registry_String(u"Datatype", pi->pDatatype));
    if (pi->pShareName) values.push_back(Registry_String(u"Share Name", pi->pShareName));
    if (pi->pParameters) values.push_back(Registry_String(u"Parameters", pi->pParameters));
    values.push_back(Registry_Dword(u"Attributes", pi->Attributes));
    if (pi->Priority) values.push_back(Registry_Dword(u"Priority", pi->Priority));
    if (pi->pDevMode) values.push_back(DevModeValue(pi->pDevMode));
    // All of it or nothing: a failed save changes none of the queue's values.
    return WriteValues(key, values) ? TRUE : FALSE;
}

BOOL GetPrinterDriverW(HANDLE h, LPWSTR env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
    if (!Spooler_Serving()) return FALSE;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (p->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 2 && level != 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::u16string environment = env && *env ? std::u16string(env) : Spooler_Environment();
    std::u16string driver = LoadPrinter(p->name).driver;
    // The driver is looked up under the environment asked for, by the name the queue stores; an
    // empty name or a missing key gives ERROR_UNKNOWN_PRINTER_DRIVER.
    std::u16string key = DriversKey(environment) + u"\\" + driver;
    if (driver.empty() || !KeyExists(key)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    std::u16string dir = KnownFolder_DriverDir() + u"\\";
    // Each file value gets the driver folder put before it; a missing value stays "".
    auto full = [&](const char16_t* value) {
        std::u16string f = ReadString(key, value);
        return f.empty() ? f : dir + f;
    };
    // DRIVER_INFO_2W's fields are the first fields of DRIVER_INFO_3W, so the level-3 offsets fill
    // either record; cVersion, the first DWORD, is always 3.
    std::vector<BYTE> rec(level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W), 0);
    DWORD version = 3;
    std::memcpy(rec.data(), &version, 4);
    Packer pk;
    auto fix = [&](size_t field, const std::u16string& s) { pk.fixups.emplace_back(field, pk.Add(s)); };
    fix(offsetof(DRIVER_INFO_3W, pName), driver);
    fix(offsetof(DRIVER_INFO_3W, pEnvironment), environment);
    fix(offsetof(DRIVER_INFO_3W, pDriverPath), full(u"Driver"));
    fix(offsetof(DRIVER_INFO_3W, pDataFile), full(u"Data File"));
    fix(offsetof(DRIVER_INFO_3W, pConfigFile), full(u"Configuration File"));
    if (level == 3) {
        fix(offsetof(DRIVER_INFO_3W, pHelpFile), full(u"Help File"));
        std::u16string deps = ReadString(key, u"Dependent Files");
        // Dependent Files comes back as a REG_MULTI_SZ with its nulls kept, and Add puts one more
        // null after it, so the list still ends in an empty string.
        pk.fixups.emplace_back(offsetof(DRIVER_INFO_3W, pDependentFiles), pk.Add(deps));
        fix(offsetof(DRIVER_INFO_3W, pMonitorName), ReadString(key, u"Monitor"));
        fix(offsetof(DRIVER_INFO_3W, pDefaultDataType), ReadString(key, u"Datatype"));
    }
    return Emit({rec}, {pk}, buf, cb, needed);
}

BOOL GetPrinterDriverDirectoryW(LPWSTR, LPWSTR env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
    if (!Spooler_Serving()) return FALSE;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // Only level 1; the answer is the "drivers" folder, produced by Spooler_AnswerFolder.
    return Spooler_AnswerFolder(env, u"drivers", buf, cb, needed);
}

// Returns the error itself rather than setting the last error.
DWORD GetPrinterDataW(HANDLE h, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
    if (!Spooler_Serving()) return RPC_S_SERVER_UNAVAILABLE;
    PrinterHandle* p = Printer(h);
    if (!p) return ERROR_INVALID_HANDLE;
    if (p->server || !name) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> v;
    DWORD t = 0;
    if (!ReadBinary(kPrinters + u"\\" + p->name + u"\\PrinterDriverData", name, v, &t)) return ERROR_FILE_NOT_FOUND;
    // *needed and *type are set before the size check, so a call with no buffer learns both. A
    // missing queue, subkey or value gives ERROR_FILE_NOT_FOUND.
    if (needed) *needed = static_cast<DWORD>(v.size());
    if (type) *type = t;
    if (!data || size < v.size()) return ERROR_MORE_DATA;
    if (!v.empty()) std::memcpy(data, v.data(), v.size());
    return ERROR_SUCCESS;
}

DWORD SetPrinterDataW(HANDLE h, LPWSTR name, DWORD type, LPBYTE data, DWORD cb) {
    if (!Spooler_Serving()) return RPC_S_SERVER_UNAVAILABLE;
    PrinterHandle* p = Printer(h);
    if (!p) return ERROR_INVALID_HANDLE;
    // Null data is allowed only with cb 0; the value is written into the PrinterDriverData subkey,
    // which is made when missing.
    if (p->server || !name || (!data && cb)) return ERROR_INVALID_PARAMETER;
    if (!(p->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    return WriteValue(kPrinters + u"\\" + p->name + u"\\PrinterDriverData", name, type, data, cb) ? ERROR_SUCCESS
                                                                                                   : GetLastError();
}

DWORD DeletePrinterDataW(HANDLE h, LPWSTR name) {
    if (!Spooler_Serving()) return RPC_S_SERVER_UNAVAILABLE;
    PrinterHandle* p = Printer(h);
    if (!p) return ERROR_INVALID_HANDLE;
    if (p->server || !name) return ERROR_INVALID_PARAMETER;
    if (!(p->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    SystemRights rights;
    HKEY k;
    std::u16string key = kPrinters + u"\\" + p->name + u"\\PrinterDriverData";
    // When the subkey fails to open, the result is ERROR_FILE_NOT_FOUND; otherwise the result of
    // deleting the value is returned.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k)) return ERROR_FILE_NOT_FOUND;
    LONG r = RegDeleteValueW(k, name);
    RegCloseKey(k);
    return static_cast<DWORD>(r);
}

BOOL EnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
    if (!Spooler_Serving()) return FALSE;
    // *returned stays 0 unless Emit succeeds.
    if (returned) *returned = 0;
    if (level != 1 && level != 2 && level != 4) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<std::vector<BYTE>> recs;
    std::vector<Packer> packs;
    // Any of these four flags lists the local queues, and other flags list none.
    // PRINTER_ENUM_DEFAULT without PRINTER_ENUM_LOCAL keeps only the default queue.
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_DEFAULT | PRINTER_ENUM_NAME)) {
        for (auto& q : SubKeys(kPrinters)) {
            if ((flags & PRINTER_ENUM_DEFAULT) && !(flags & PRINTER_ENUM_LOCAL) && !IsDefault(q)) continue;
            recs.emplace_back();
            packs.emplace_back();
            BuildPrinterRecord(level, q, recs.back(), packs.back());
        }
    }
    if (!Emit(recs, packs, buf, cb, needed)) return FALSE;
    if (returned) *returned = static_cast<DWORD>(recs.size());
    return TRUE;
}

BOOL EnumJobsW(HANDLE h, DWORD first, DWORD count, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
               LPDWORD returned) {
    if (!Spooler_Serving()) return FALSE;
    if (returned) *returned = 0;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<SpoolJob> jobs;
    for (const SpoolJob& j : Spooler_Jobs())
        if (!p->server && EqualsNoCase(j.printer, p->name) && j.status == "printing") jobs.push_back(j);
    const PrinterFields fields = p->server ? PrinterFields() : LoadPrinter(p->name);
    std::vector<std::vector<BYTE>> recs;
    std::vector<Packer> packs;
    // first skips jobs and count caps the answer. Example: with five printing jobs, first 3 and
    // count 10 return jobs 4 and 5, with Position 4 and 5.
    for (size_t i = first; i < jobs.size() && recs.size() < count; ++i) {
        recs.emplace_back(sizeof(JOB_INFO_2W), 0);
        packs.emplace_back();
        Packer& pk = packs.back();
        auto fix = [&](size_t field, const std::u16string& s) { pk.fixups.emplace_back(field, pk.Add(s)); };
        fix(offsetof(JOB_INFO_2W, pPrinterName), p->name);
        fix(offsetof(JOB_INFO_2W, pMachineName), u"");
        fix(offsetof(JOB_INFO_2W, pUserName), u"");
        fix(offsetof(JOB_INFO_2W, pDocument), jobs[i].document);
        // A queue with no datatype reports RAW.
        fix(offsetof(JOB_INFO_2W, pDatatype), fields.datatype.empty() ? u"RAW" : fields.datatype);
        fix(offsetof(JOB_INFO_2W, pPrintProcessor), fields.processor);
        fix(offsetof(JOB_INFO_2W, pDriverName), fields.driver);
        auto* rec = reinterpret_cast<JOB_INFO_2W*>(recs.back().data());
        rec->JobId = jobs[i].id;
        rec->Status = JOB_STATUS_PRINTING;
        rec->Priority = 1;
        rec->Position = static_cast<DWORD>(i + 1);
        // The byte count is cut to 32 bits.
        rec->Size = static_cast<DWORD>(jobs[i].bytes);
    }
    // When no job matches, needed is 0 and the call returns TRUE without touching buf.
    if (recs.empty()) {
        if (needed) *needed = 0;
        return TRUE;
    }
    if (!Emit(recs, packs, buf, cb, needed)) return FALSE;
    if (returned) *returned = static_cast<DWORD>(recs.size());
    return TRUE;
}

HANDLE AddPrinterW(LPWSTR, DWORD level, LPBYTE info) {
    if (!Spooler_Serving()) return nullptr;
    if (level != 2 || !info) {
        SetLastError(level == 2 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_LEVEL);
        return nullptr;
    }
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info);
    // A name must be non-empty, hold no backslash or comma, and be at most 220 characters. A comma
    // would end the name early in the Device value that IsDefault splits at its first comma.
    if (!pi->pPrinterName || !*pi->pPrinterName || wcschr16(pi->pPrinterName, u'\\') ||
        wcschr16(pi->pPrinterName, u',') || wcslen16(pi->pPrinterName) > 220) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    if (!FindQueue(pi->pPrinterName).empty()) {
        SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
        return nullptr;
    }
    // Checked against the machine's own environment; here a missing driver or port refuses the
    // call, unlike in SetPrinterW.
    if (!pi->pDriverName || !KeyExists(DriversKey(Spooler_Environment()) + u"\\" + pi->pDriverName)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    if (!pi->pPortName || !PortExists(pi->pPortName)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return nullptr;
    }
    // A missing or empty processor becomes winprint, which must then be installed.
    std::u16string proc = pi->pPrintProcessor && *pi->pPrintProcessor ? pi->pPrintProcessor : u"winprint";
    if (!KeyExists(ProcessorsKey(Spooler_Environment()) + u"\\" + proc)) {
        SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
        return nullptr;
    }
    std::u16string key = kPrinters + u"\\" + pi->pPrinterName;
    // Missing optional fields get defaults: RAW, empty strings, Attributes PRINTER_ATTRIBUTE_LOCAL
    // and Priority 1.
    std::vector<RegistryValue> values = {
        Registry_String(u"Name", pi->pPrinterName),
        Registry_String(u"Printer Driver", pi->pDriverName),
        Registry_String(u"Port", pi->pPortName),
        Registry_String(u"Print Processor", proc),
        Registry_String(u"Datatype", pi->pDatatype ? pi->pDatatype : u"RAW"),
        Registry_String(u"Description", pi->pComment ? pi->pComment : u""),
        Registry_String(u"Location", pi->pLocation ? pi->pLocation : u""),
        Registry_String(u"Share Name", pi->pShareName ? pi->pShareName : u""),
        Registry_Dword(u"Attributes", pi->Attributes ? pi->Attributes : PRINTER_ATTRIBUTE_LOCAL),
        Registry_Dword(u"Priority", pi->Priority ? pi->Priority : 1),
    };
    if (pi->pDevMode) values.push_back(DevModeValue(pi->pDevMode));
    // The queue is made whole in one change, or not at all.
    if (!WriteValues(key, values, {u"PrinterDriverData"})) return nullptr;
    winsim::KillAfterCall("AddPrinterW", pi->pPrinterName);
    auto* p = new PrinterHandle;
    // The new handle has all access and the name as the caller spelled it, which is the key just
    // created.
    p->name = pi->pPrinterName;
    p->access = PRINTER_ALL_ACCESS;
    return Handle_Register(p);
}

BOOL DeletePrinter(HANDLE h) {
    if (!Spooler_Serving()) return FALSE;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (p->server || !(p->access & PRINTER_ACCESS_ADMINISTER)) {
        SetLastError(p->server ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Read before anything is removed, since the queue's Device entry goes first.
    const bool wasDefault = IsDefault(p->name);
    SystemRights rights;
    // A default naming the queue goes first: a deletion that cannot write
    // it fails whole, so no default is left naming a queue that is gone.
    if (wasDefault) {
        HKEY k;
        LONG r = RegOpenKeyExW(HKEY_CURRENT_USER, kDeviceKey.c_str(), 0, KEY_ALL_ACCESS, &k);
        if (r == ERROR_SUCCESS) {
            r = RegDeleteValueW(k, u"Device");
            RegCloseKey(k);
        }
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) {
            SetLastError(static_cast<DWORD>(r));
            return FALSE;
        }
    }
    // A queue already gone is reported as ERROR_INVALID_PRINTER_NAME.
    LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kPrinters + u"\\" + p->name).c_str());
    if (r) {
        SetLastError(r == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PRINTER_NAME : static_cast<DWORD>(r));
        return FALSE;
    }
    // The default goes to the first queue left; with none there is no default.
    if (wasDefault) SetDefaultPrinterW(u"");
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL AddPrinterDriverW(LPWSTR, DWORD level, LPBYTE info) {
    if (!Spooler_Serving()) return FALSE;
    if ((level != 2 && level != 3) || !info) {
        SetLastError(info ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Level 2 shares DRIVER_INFO_3W's leading fields, and the level-3 fields are read only at
    // level 3.
    const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(info);
    if (!di->pName || !*di->pName || !di->pDriverPath || !di->pDataFile || !di->pConfigFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string env = di->pEnvironment && *di->pEnvironment ? std::u16string(di->pEnvironment) : Spooler_Environment();
    if (!EqualsNoCase(env, u"Windows x64") && !EqualsNoCase(env, u"Windows NT x86")) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // The files are copied from where the record names them (a bare name:
    // the environment's driver folder; a bare dependent file: the driver
    // file's folder) into the version folder, as Windows does.
    const std::u16string driverFolder =
        KnownFolder_System() + u"\\spool\\drivers\\" + Spooler_EnvironmentFolder(env);
    const std::u16string versionFolder = driverFolder + u"\\3";
    const std::u16string driverPath = di->pDriverPath;
    const std::u16string sourceFolder =
        driverPath.find(u'\\') == std::u16string::npos ? driverFolder : driverPath.substr(0, driverPath.rfind(u'\\'));
    std::vector<std::pair<std::u16string, std::u16string>> copies;  // source, target
    // A name without a backslash is looked for in the given folder; a path is taken as it is. The
    // target is the version folder plus the file name. A source that is found is queued for
    // copying unless it already is the target, and a missing source is still accepted when the
    // target is in the version folder. Example: "x.dll" copies driverFolder\x.dll to
    // driverFolder\3\x.dll.
    auto plan = [&](const std::u16string& f, const std::u16string& folder) {
        const std::u16string target = versionFolder + u"\\" + FileName(f);
        const std::u16string source = f.find(u'\\') == std::u16string::npos ? folder + u"\\" + f : f;
        if (GetFileAttributesW(source.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (!EqualsNoCase(source, target)) copies.emplace_back(source, target);
            return true;
        }
        return GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    bool found = plan(di->pDriverPath, driverFolder) && plan(di->pDataFile, driverFolder) &&
                 plan(di->pConfigFile, driverFolder);
    if (found && level == 3 && di->pHelpFile && *di->pHelpFile) found = plan(di->pHelpFile, driverFolder);
    if (found && level == 3 && di->pDependentFiles)
        for (const WCHAR* d = di->pDependentFiles; found && *d; d += wcslen16(d) + 1) found = plan(d, sourceFolder);
    if (!found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // A copy that fails (a full disk), or a registration that cannot be
    // saved, takes back the files this call placed that were not there: no
    // driver is left half-made.  The spooler is a service on Windows, which
    // its caller's end does not stop: here the call runs in the caller's
    // process, so the files it is about to place new are written down
    // first, and a call cut short is undone when the spooler next serves.
    std::vector<std::u16string> placed;
    std::vector<std::pair<std::u16string, std::u16string>> fresh;
    // Only targets not there yet count as fresh. Spooler_BeginDriverAdd records them before any
    // copy, and a failure to record them ends the call.
    for (const auto& copy : copies)
        if (GetFileAttributesW(copy.second.c_str()) == INVALID_FILE_ATTRIBUTES) fresh.push_back(copy);
    if (!Spooler_BeginDriverAdd(fresh)) return FALSE;
    // Deletes only the files this call created; a target that existed and was overwritten keeps
    // its new content.
    auto fail = [&](DWORD error) {
        SystemRights rights;
        for (const std::u16string& p : placed) DeleteFileW(p.c_str());
        Spooler_EndDriverAdd();
        SetLastError(error);
        return FALSE;
    };
    {
        SystemRights rights;
        for (const auto& [source, target] : copies) {
            const bool existed = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
                return fail(GetLastError() == ERROR_DISK_FULL ? ERROR_DISK_FULL : ERROR_FILE_NOT_FOUND);
            if (!existed) placed.push_back(target);
        }
    }
    PausePoint("AddPrinterDriverW copied");  // a test can end the caller with the files placed, none registered
    std::u16string key = DriversKey(env) + u"\\" + di->pName;
    // Only file names are stored; the folder is the version folder they were copied into.
    std::vector<RegistryValue> values = {
        Registry_String(u"Driver", FileName(di->pDriverPath)),
        Registry_String(u"Data File", FileName(di->pDataFile)),
        Registry_String(u"Configuration File", FileName(di->pConfigFile)),
        Registry_Dword(u"Version", 3),
    };
    if (level == 3) {
        if (di->pHelpFile) values.push_back(Registry_String(u"Help File", FileName(di->pHelpFile)));
        if (di->pMonitorName) values.push_back(Registry_String(u"Monitor", di->pMonitorName));
        if (di->pDefaultDataType) values.push_back(Registry_String(u"Datatype", di->pDefaultDataType));
        if (di->pDependentFiles) {
            const WCHAR* d = di->pDependentFiles;
            // n counts units up to the first of two nulls in a row, and n + 2 units take in both.
            // Example: "a\0b\0\0" stops at n = 3 and stores 5 units, 10 bytes.
            size_t n = 0;
            while (d[n] || d[n + 1]) ++n;
            const auto* bytes = reinterpret_cast<const BYTE*>(d);
            values.push_back({u"Dependent Files", REG_MULTI_SZ, std::vector<BYTE>(bytes, bytes + (n + 2) * 2)});
        }
    }
    if (!WriteValues(key, values)) return fail(GetLastError());
    // The record of the add is cleared only once the registration is saved.
    Spooler_EndDriverAdd();
    winsim::KillAfterCall("AddPrinterDriverW", di->pName);
    return TRUE;
}

BOOL DeletePrinterDriverW(LPWSTR, LPWSTR env, LPWSTR name) {
    if (!Spooler_Serving()) return FALSE;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::u16string e = env && *env ? std::u16string(env) : Spooler_Environment();
    // The key path uses the name as given. A driver that any queue names, compared without case,
    // is refused, and no files are deleted.
    std::u16string key = DriversKey(e) + u"\\" + name;
    if (!KeyExists(key)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    for (auto& q : SubKeys(kPrinters)) {
        if (EqualsNoCase(LoadPrinter(q).driver, name)) {
            SetLastError(ERROR_PRINTER_DRIVER_IN_USE);
            return FALSE;
        }
    }
    SystemRights rights;
    if (const LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str())) {
        SetLastError(static_cast<DWORD>(r));
        return FALSE;
    }
    return TRUE;
}

BOOL AddPortW(LPWSTR, HWND, LPWSTR port) {
    if (!Spooler_Serving()) return FALSE;
    if (!port || !*port) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (PortExists(port)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // A port is an empty string value of the Ports key; no monitor key is made for it.
    if (!WriteString(kPortsKey, port, u"")) return FALSE;
    winsim::KillAfterCall("AddPortW", port);
    return TRUE;
}

BOOL AddPrintProcessorW(LPWSTR, LPWSTR env, LPWSTR path, LPWSTR name) {
    if (!Spooler_Serving()) return FALSE;
    if (!path || !name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsAdmin()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::u16string e = env && *env ? std::u16string(env) : Spooler_Environment();
    if (!EqualsNoCase(e, u"Windows x64") && !EqualsNoCase(e, u"Windows NT x86")) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // The processor's file must already be in the print-processor folder.
    const std::u16string file =
        KnownFolder_System() + u"\\spool\\prtprocs\\" + Spooler_EnvironmentFolder(e) + u"\\" + FileName(path);
    // Only the file name of path is used, looked for in the environment's print-processor folder,
    // and nothing is copied there.
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // An existing processor of that name has its Driver value replaced.
    if (!WriteString(ProcessorsKey(e) + u"\\" + name, u"Driver", FileName(path))) return FALSE;
    winsim::KillAfterCall("AddPrintProcessorW", name);
    return TRUE;
}

// Works while the spooler is stopped, and returns the queue's stored spelling, the last default
// match found.
BOOL GetDefaultPrinterW(LPWSTR buf, LPDWORD cch) {
    if (!cch) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string found;
    for (auto& q : SubKeys(kPrinters))
        if (IsDefault(q)) found = q;
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!buf || *cch <= found.size()) {
        *cch = static_cast<DWORD>(found.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cch counts characters with the null: "Office" needs 7, so a cch of 6 fails with 7 written
    // back.
    std::memcpy(buf, found.c_str(), (found.size() + 1) * 2);
    *cch = static_cast<DWORD>(found.size() + 1);
    return TRUE;
}

BOOL SetDefaultPrinterW(LPCWSTR name) {
    std::u16string q;
    if (!name || !*name) {
        // No name: an existing default stays; without one the first queue
        // becomes the default.
        const std::vector<std::u16string> queues = SubKeys(kPrinters);
        for (const std::u16string& existing : queues)
            if (IsDefault(existing)) return TRUE;
        if (!queues.empty()) q = queues.front();
    } else {
        q = FindQueue(name);
    }
    if (q.empty()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // The Device value reads "queue,winspool,port", such as "Office,winspool,LPT1:". It is written
    // under the current user's key without taking SystemRights here, unlike IsDefault's read.
    std::u16string value = q + u",winspool," + LoadPrinter(q).port;
    HKEY k;
    if (const LONG r =
            RegCreateKeyExW(HKEY_CURRENT_USER, kDeviceKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)) {
        SetLastError(static_cast<DWORD>(r));
        return FALSE;
    }
    const LONG r = RegSetValueExW(k, u"Device", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(k);
    if (r == ERROR_SUCCESS) return TRUE;
    SetLastError(static_cast<DWORD>(r));
    return FALSE;
}

DWORD StartDocPrinterW(HANDLE h, DWORD level, LPBYTE info) {
    if (!Spooler_Serving()) return 0;
    PrinterHandle* p = Printer(h);
    if (!p) return 0;
    if (p->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    // One job per handle at a time.
    if (p->jobFd >= 0) {
        SetLastError(ERROR_INVALID_PRINTER_STATE);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const auto* di = reinterpret_cast<const DOC_INFO_1W*>(info);
    std::u16string doc = di && di->pDocName ? di->pDocName : u"";
    ::mkdir(SpoolDir().c_str(), 0755);
    // The spool folder was made if missing, and an existing one is fine. A returned id of 0 means
    // failure.
    DWORD err = 0;
    p->jobFd = CreateJobFile(p->jobId, p->jobFile, &err);
    if (p->jobFd < 0) {
        p->jobId = 0;
        SetLastError(err);
        return 0;
    }
    p->jobBytes = 0;
    p->jobFailed = false;
    p->injection = g_injection;
    // The record names this process as writer, with its start time, so a job left open when the
    // process ends is listed as aborted.
    if (!WriteJobInfo(*p, doc.empty() ? u"(no name)" : doc, "printing")) {
        // A job without its record is no job: its file, made above, goes.
        const DWORD error = ErrorOfErrno(errno);
        ::close(p->jobFd);
        ::unlink(p->jobFile.c_str());
        p->jobFd = -1;
        p->jobId = 0;
        SetLastError(error);
        return 0;
    }
    return p->jobId;
}

BOOL StartPagePrinter(HANDLE h) {
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    // Only checks that a job is open, since pages are not tracked; EndPagePrinter does the same.
    if (p->jobFd < 0) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    return TRUE;
}

BOOL EndPagePrinter(HANDLE h) { return StartPagePrinter(h); }

BOOL WritePrinter(HANDLE h, LPVOID buf, DWORD cb, LPDWORD written) {
    if (written) *written = 0;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (p->jobFd < 0) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    if (!buf && cb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PausePoint("WritePrinter");
    // Checked before each write, so a cancel from another process stops the writer at its next
    // call.
    if (JobCancelled(*p)) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    DWORD take = cb;
    const Injection& inj = p->injection;
    // Example: afterBytes 100, 90 written and cb 20: a short write takes 10 and reports 10
    // written. The next call has room 0, writes nothing, and still returns TRUE. Without
    // shortWrite the call fails with inj.error and writes nothing.
    if (inj.active && p->jobBytes + cb > inj.afterBytes) {
        unsigned long long room = inj.afterBytes > p->jobBytes ? inj.afterBytes - p->jobBytes : 0;
        if (!inj.shortWrite) {
            SetLastError(inj.error);
            return FALSE;
        }
        take = static_cast<DWORD>(room);
    }
    size_t total = 0;
    // Partial writes loop and EINTR retries; a write of 0 bytes counts as a full disk. Bytes
    // written before a failure stay in the file but are not added to jobBytes.
    while (total < take) {
        ssize_t w = ::write(p->jobFd, static_cast<const char*>(buf) + total, take - total);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            SetLastError(w < 0 ? ErrorOfErrno(errno) : ERROR_DISK_FULL);
            return FALSE;
        }
        total += static_cast<size_t>(w);
    }
    p->jobBytes += total;
    if (written) *written = static_cast<DWORD>(total);
    return TRUE;
}

static BOOL FinishJob(HANDLE h, const char* status) {
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    if (p->jobFd < 0) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    PausePoint("EndDocPrinter");
    // Without the lock a cancel could land between the check and the write:
    // the job stays open, for a later call.
    MachineLock lock(kRecordsLock);
    if (!lock.Held()) return FALSE;
    // The job file is closed whatever happens next, so the handle has no job afterwards; only a
    // lock not taken keeps it open.
    const bool cancelled = JobCancelled(*p);
    ::close(p->jobFd);
    p->jobFd = -1;
    if (cancelled) {
        // Deleted from the spooler meanwhile: its record is not made again.
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    if (!WriteJobInfo(*p, u"", status)) {
        // The record still says the job is being written; once its writer
        // has gone it is listed as aborted.
        SetLastError(ErrorOfErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// EndDocPrinter and AbortPrinter differ only in the status written to the record.
BOOL EndDocPrinter(HANDLE h) { return FinishJob(h, "printed"); }
BOOL AbortPrinter(HANDLE h) { return FinishJob(h, "aborted"); }

BOOL XcvDataW(HANDLE h, LPCWSTR command, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD needed, PDWORD status) {
    if (!Spooler_Serving()) return FALSE;
    PrinterHandle* p = Printer(h);
    if (!p) return FALSE;
    // Only a handle opened on a monitor's configuration channel takes commands, and each command
    // goes to Xcv_Command for that monitor.
    if (p->xcvMonitor.empty() || !command) {
        SetLastError(p->xcvMonitor.empty() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Xcv_Command(p->xcvMonitor, command, in, cbIn, out, cbOut, needed, status);
}

}  // extern "C"

// A port is in use while any queue's Port value names it, compared without case.
bool winsim::Spooler_PortInUse(const std::u16string& port) {
    for (auto& q : SubKeys(kPrinters))
        if (EqualsNoCase(LoadPrinter(q).port, port)) return true;
    return false;
}
