// The install record's lines: what a line holds (its kind, path, step and
// identity) and how lines are compared, where the product puts the things
// lines name, and reading and writing a record file.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Install/engine/RunValues.h"
#include "platform/win32.h"

namespace record {

enum class State { NotRead, Missing, Unreadable, Read };

// Where a line's step stands: done, or under way (the thing being made or
// being deleted).  A line written under way proves nothing once read back:
// its step may or may not have happened.
enum class Step { Done, Making, Deleting };

// A line read under way whose thing does not show its identity: kept as it
// was written (and named), never taken.
struct Unproven {
    Step step;
    std::u16string kind, path, id;
};

struct Record {
    std::vector<std::pair<std::u16string, std::u16string>> lines;  // kind, path as written
    std::set<std::u16string> keys;                                  // kind + "|" + normalised path
    std::map<std::u16string, Step> steps;                          // key -> step, for lines not done
    std::map<std::u16string, std::u16string> ids;                  // key -> what identifies its thing
    std::vector<Unproven> unproven;                                 // lines read under way
    // What lines being deleted named that another program made after the
    // product's went (kind, path): kept, and so is every folder and key
    // above them.
    std::vector<Unproven> others;
    // The product's keys that stay for another program's subkeys in them.
    std::set<std::u16string> heldForOthers;
    bool present = false;
    State state = State::NotRead;
    std::u16string problem;              // why a record is missing or unreadable
    std::vector<std::u16string> refused;  // lines not taken, with their reason
    std::vector<std::u16string> kept;     // what the removal left because the record does not list it
    // What the removal left for a reason of its own, given with each
    // ("<kind> <path> (<reason>)"): another program's made at a name being
    // deleted, the product's package or key kept for another program's
    // thing, a level of the uninstaller's folder there before the install.
    std::vector<std::u16string> keptWithReason;
    // The product's things the removal did not delete once the record
    // could not be written ("<kind> <path>"): they stay with it.
    std::vector<std::u16string> unsaved;
    // The queues, drivers, monitors, device keys, Run values, INF copies
    // and machine keys there when the install began (kind + "|" + key):
    // never claimed.
    std::set<std::u16string> before;
    std::vector<std::u16string> skipped;  // what the install left to another program
    std::u16string file;                  // where the loaded record lies
    DWORD writeError = 0;                 // the first failed write of this record
    // The product's drivers that queues of others print with (driver key):
    // they stay whole; and those queues, for the person ("queue <name>").
    std::set<std::u16string> held;
    std::vector<std::u16string> holders;
    std::vector<std::u16string> holdingQueues;  // those queues' names, each once
    // The product's print processors that queues of others use (processor
    // key): they stay; and those queues' names, each once.
    std::set<std::u16string> heldProcessors;
    std::vector<std::u16string> processorQueues;
    // The identities of the package INFs the install handed to the system:
    // an INF copy Windows published of one of them is the install's.
    std::set<std::u16string> packageInfs;
    // While the install's device call runs: the identity of the queue Plug
    // and Play makes for the device (its driver and port), and the queues
    // there when the call began; the queue the call made is the one new
    // since that shows it.  Empty outside the call.
    std::u16string deviceQueue;
    std::set<std::u16string> queuesBeforeDevice;
    // Files being overwritten by a copy (key): their claim stays under way
    // until the file shows the identity of the copy's source.
    std::set<std::u16string> overwriting;
    // Whether the install took over an earlier install's record.
    bool tookOver = false;
    // Why lines under way stay (found by the last InstallRecord_Remaining).
    bool staysCopying = false, staysUnknown = false, staysInUse = false;
    // The files the install hashed or copied whole, each with its size and
    // last write time then and its identity: read again only once changed.
    struct Hashed {
        unsigned long long size = 0, written = 0;
        std::u16string id;
    };
    std::map<std::u16string, Hashed> hashed;  // normalised path -> identity
    std::map<std::u16string, std::u16string> copying;  // a copy's normalised path -> its source
};

constexpr char16_t kPrintKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print";
constexpr char16_t kClassKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The device classes whose keys the product's drivers get: printers and
// imaging devices.
constexpr const char16_t* kDeviceClasses[] = {u"{4D36E979-E325-11CE-BFC1-08002BE10318}",
                                             u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"};

// Paths and names as lines compare them.
bool IsSep(char16_t c);
char16_t Lower(char16_t c);
std::u16string Normal(const std::u16string& path);
bool IsPathKind(const std::u16string& kind);
std::u16string Key(const std::u16string& kind, const std::u16string& path);
bool Below(const std::u16string& path, const std::u16string& folder);
bool AtOrBelow(const std::u16string& path, const std::u16string& folder);
std::u16string Parent(const std::u16string& normal);

// A record's lines.
void Add(Record& r, const std::u16string& kind, const std::u16string& path, Step step = Step::Done,
         const std::u16string& id = {});
void Drop(Record& r, const std::u16string& kind, const std::u16string& path);
std::u16string IdOf(const Record& r, const std::u16string& kind, const std::u16string& path);
Step StepOf(const Record& r, const std::u16string& kind, const std::u16string& path);
const char16_t* StepWord(Step step);
bool Owns(const Record& r, const std::u16string& kind, const std::u16string& path);
std::u16string NameRefusal(const std::u16string& kind, const std::u16string& name);
bool IsValueSetKind(const std::u16string& kind);
// Whether a path names the uninstaller's self-delete batch: "DelSelf", eight
// hex digits and ".bat" in the user's temporary folder.
bool IsSelfDeleteBatch(const std::u16string& path);
std::u16string Shown(const std::u16string& path);

// A record file.
void ReadRecord(const std::u16string& file, Record& r);
std::u16string NewFileOf(const std::u16string& file);
DWORD NewFileDisposition(const Record& r, const std::u16string& file);
bool WriteLines(const std::u16string& file, const Record& r);
DWORD WriteAndMove(const std::u16string& fresh, DWORD disposition, const std::string& bytes,
                   const std::u16string& target, DWORD moveFlags);

}  // namespace record
