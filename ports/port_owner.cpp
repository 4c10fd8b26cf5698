/*
 * Turns owner records into text and back, keeps them in files, and judges from a process table
 * whether an owner has ended. leftBehind joins these steps: it reads the record, compares the
 * device, and only then asks about the owner. A file that does not open and a malformed record
 * both come out as nothing, so callers cannot tell them apart.
 */
#include "ports/port_owner.h"

#include <fstream>
#include <sstream>

namespace pelorin {
namespace {

// The first line of every record, as the makers of mappings have always written it.
constexpr std::string_view Heading = "keyer-sim port owner";

}  // namespace

std::string ownerRecordText(const OwnerRecord& record) {
    std::ostringstream text;
    text << Heading << '\n'
         << "pid " << record.owner.pid << '\n'
         << "start " << record.owner.startTime << '\n'
         << "boot " << record.owner.bootId << '\n'
         << "pid-namespace " << record.owner.pidNamespace << '\n'
         << "device " << record.device << '\n';
    return text.str();
}

std::optional<OwnerRecord> parseOwnerRecord(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    if (!std::getline(lines, line) || line != Heading) return std::nullopt;
    OwnerRecord record;
    bool pid = false, start = false, device = false;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        // A value may be empty but its space may not be missing: "boot " reads back as an empty
        // id, while "boot" alone voids the record.
        if (space == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        std::istringstream number(value);
        if (key == "pid") {
            // The number must end the line: "12x" leaves the x unread, so eof() is false and the
            // record is refused.
            pid = static_cast<bool>(number >> record.owner.pid) && number.eof();
        } else if (key == "start") {
            start = static_cast<bool>(number >> record.owner.startTime) && number.eof();
        } else if (key == "boot") {
            record.owner.bootId = value;
        } else if (key == "pid-namespace") {
            record.owner.pidNamespace = value;
        } else if (key == "device") {
            record.device = value;
            device = !value.empty();
        }
    }
    if (!pid || !start || !device || record.owner.pid <= 0) return std::nullopt;
    return record;
}

bool ownerHasEnded(const ProcessIdentity& owner, const ProcessTable& processes) {
    // The boot comes first because no process outlives it, whatever its namespace. Within the same
    // boot a pid from another namespace must not be looked up, as it could name an unrelated
    // process here.
    if (owner.bootId != processes.self.bootId) return true;
    if (owner.pidNamespace != processes.self.pidNamespace) return false;
    const std::optional<unsigned long long> started = processes.startTimeOf(owner.pid);
    // With pid 412 recorded at start 9000 and now found at 15000, the id has been reused and the
    // owner has ended.
    return !started || *started != owner.startTime;
}

std::optional<OwnerRecord> leftBehind(const std::filesystem::path& recordFile,
                                      std::string_view current, const ProcessTable& processes) {
    std::optional<OwnerRecord> record = readOwnerRecord(recordFile);
    if (!record || record->device != current || !ownerHasEnded(record->owner, processes)) {
        return std::nullopt;
    }
    return record;
}

std::optional<OwnerRecord> readOwnerRecord(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parseOwnerRecord(text.str());
}

bool writeOwnerRecord(const std::filesystem::path& file, const OwnerRecord& record) {
    std::filesystem::path aside = file;
    aside += ".part";
    {
        // The block around the stream closes the file before the rename below.
        std::ofstream out(aside, std::ios::trunc);
        out << ownerRecordText(record);
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(aside, file, error);
    if (!error) return true;
    std::filesystem::remove(aside, error);
    return false;
}

void removeOwnerRecord(const std::filesystem::path& file, const ProcessIdentity& owner) {
    const std::optional<OwnerRecord> record = readOwnerRecord(file);
    // The whole identity is compared, so a record that a later owner has put there stays.
    if (!record || record->owner != owner) return;
    std::error_code error;
    std::filesystem::remove(file, error);
}

}  // namespace pelorin
