#pragma once

// Who made a port mapping: the owner record that the maker of a mapping keeps beside it, and
// whether that maker has ended. A maker judges by it whether it may replace a mapping that an
// ended one left; the program, whether a COMn link still leads to that maker's terminal or to
// whatever has the terminal's number since. Portable; port_owner_posix.h reads the process
// table of the system.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// A process, told apart from a later one that gets the same id by its start time and boot.
struct ProcessIdentity {
    long pid = 0;
    unsigned long long startTime = 0;  // since boot, in the kernel's clock ticks
    std::string bootId;
    std::string pidNamespace;  // whose ids these are
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The process table as far as the owners of port mappings need it: this process, and the
// start time of a process while it runs (nothing once it has ended, a zombie included).
struct ProcessTable {
    ProcessIdentity self;
    std::function<std::optional<unsigned long long>(long pid)> startTimeOf;
};

// Who made a port mapping, kept in a file beside it (COMn.owner beside the link COMn): the
// process that made it and the device it named then.
struct OwnerRecord {
    ProcessIdentity owner;
    std::string device;
    friend bool operator==(const OwnerRecord&, const OwnerRecord&) = default;
};

std::string ownerRecordText(const OwnerRecord& record);
std::optional<OwnerRecord> parseOwnerRecord(std::string_view text);

// Whether the owner has certainly ended: its process is gone, a later process has its id, or
// it ran before this boot. An owner in another pid namespace cannot be seen from here, so it
// has not certainly ended.
bool ownerHasEnded(const ProcessIdentity& owner, const ProcessTable& processes);

// The record of a mapping that names `current` and that an ended owner left behind: the record
// in `recordFile` names the same device, and its owner has ended. Nothing otherwise (no record,
// another device, an owner that may still run).
std::optional<OwnerRecord> leftBehind(const std::filesystem::path& recordFile,
                                      std::string_view current, const ProcessTable& processes);

// The record file: written aside and renamed into place, so that it is complete or absent.
std::optional<OwnerRecord> readOwnerRecord(const std::filesystem::path& file);
bool writeOwnerRecord(const std::filesystem::path& file, const OwnerRecord& record);
// Removes the record only while it is this owner's.
void removeOwnerRecord(const std::filesystem::path& file, const ProcessIdentity& owner);

}  // namespace pelorin
