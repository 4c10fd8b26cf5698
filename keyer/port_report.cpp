/*
 * Words the outcome of a connect or a reopen as lines for the operator. Each line joins the port's
 * name, its device and the reason for the verdict, and text that comes from the system passes
 * through shown first. portReport picks which notes to tell: those of the port taken, the last one
 * of a pinned port, or the devices a failed search passed over. Its set of told devices keeps two
 * names of one device from giving two lines.
 */
#include "keyer/port_report.h"

#include <cstring>
#include <set>
#include <string_view>

#include "text/utf8.h"

namespace pelorin {
namespace {

constexpr std::string_view Program = "pelorin-touch: ";

// Bytes as they are, but a control character as "?", so that a line stays one line.
std::string shown(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a UTF-8 byte from 0x80 up is negative and would count as below
        // 0x20, turning each accented letter into question marks.
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return text;
}

std::string deviceText(const OpenOutcome& outcome) {
    std::string text = shown(outcome.device);
    if (!outcome.leadsTo.empty()) text += " -> " + shown(outcome.leadsTo);
    return text;
}

// The port as the line names it: "COM3 (/dev/ttyUSB0)", or a pinned path by itself.
std::string whereText(const PortNote& note) {
    const std::string name = shown(encodeUtf8(note.portName));
    // With NoDevice the device field holds the link that was looked for, which reasonText names,
    // so it is not shown here as if the port had it.
    if (note.outcome.device.empty() || note.outcome.verdict == OpenVerdict::NoDevice) return name;
    if (note.portName.starts_with(u'/')) return deviceText(note.outcome);
    return name + " (" + deviceText(note.outcome) + ")";
}

// The fields used besides the verdict depend on it: process for a lock or a controlling terminal,
// group for a refused permission, error for a system error. An empty group or device gives the
// shorter wording.
std::string reasonText(const OpenOutcome& outcome) {
    switch (outcome.verdict) {
    case OpenVerdict::Opened: return "opened";
    case OpenVerdict::OpenedUnchecked:
        return "could not check whether another program uses this terminal (no other process "
               "is in sight here)";
    case OpenVerdict::NotTold: return "does not open";
    case OpenVerdict::NoDevice:
        return outcome.device.empty() ? "no such port"
                                      : "no such port: no link " + shown(outcome.device) +
                                            ", and no serial device has the number";
    case OpenVerdict::Missing: return "No such file or directory";
    case OpenVerdict::PermissionDenied:
        return outcome.group.empty()
                   ? "Permission denied"
                   : "Permission denied; is the user in the group " + shown(outcome.group) + "?";
    case OpenVerdict::HeldByAnotherProgram: return "held by another program";
    case OpenVerdict::ControllingTerminal:
        return "the controlling terminal of process " + std::to_string(outcome.process);
    case OpenVerdict::Locked: return "locked by process " + std::to_string(outcome.process);
    case OpenVerdict::NotATerminal: return "not a terminal";
    case OpenVerdict::StandsForAnotherTerminal:
        return "stands for another terminal, not a line of its own";
    case OpenVerdict::PseudoTerminalMaster: return "makes a new pseudo-terminal, not a line";
    case OpenVerdict::Console: return "a console, never a keyer's line";
    case OpenVerdict::LeftByEndedOwner: return "a link left by a keyer-sim that has ended";
    case OpenVerdict::UncheckedPseudoTerminal:
        return "a pseudo-terminal that may be another program's (no other process is in sight "
               "here); name it with --port or a COMn link to take it";
    case OpenVerdict::LineSettingsRefused: return "refused the line settings: no serial line";
    // The message is copied into the returned string at once, as a later strerror call may
    // overwrite its buffer.
    case OpenVerdict::SystemError: return std::strerror(outcome.error);
    }
    return "does not open";
}

std::string line(const PortNote& note) {
    return std::string(Program) + whereText(note) + ": " + reasonText(note.outcome) + "\n";
}

// The folder that the COMn links of a port without a device would be in, or empty.
std::string linksFolderOf(const std::vector<PortNote>& notes) {
    for (const PortNote& note : notes) {
        const std::string& link = note.outcome.device;
        if (note.outcome.verdict != OpenVerdict::NoDevice || link.empty()) continue;
        const std::size_t slash = link.rfind('/');
        // The first link with a folder decides. "/dev/COM3" gives "/dev"; a link directly under
        // the root has its slash at 0 and is passed by.
        if (slash != std::string::npos && slash > 0) return shown(link.substr(0, slash));
    }
    return {};
}

bool isTaken(OpenVerdict verdict) {
    return verdict == OpenVerdict::Opened || verdict == OpenVerdict::OpenedUnchecked;
}

}  // namespace

std::string reopenReport(const PortNote& note) { return line(note); }

std::string portReport(const ConnectResult& result) {
    std::string report;
    std::set<std::string> told;  // one line per device, by the device that it finally is
    const auto tell = [&report, &told](const PortNote& note) {
        const OpenOutcome& outcome = note.outcome;
        // If COM1 and COM5 both lead to /dev/ttyUSB0, the key is that path for both, and only the
        // first note is told. A note without a device is keyed by its port name, so that such
        // ports do not count as one.
        const std::string& device = outcome.leadsTo.empty() ? outcome.device : outcome.leadsTo;
        if (told.insert(device.empty() ? whereText(note) : device).second) report += line(note);
    };
    if (result.found) {
        // Of the port taken: that it could not be checked, or that its reopen failed.
        for (const PortNote& note : result.notes) {
            // Notes of other ports are left out, since the search succeeded in spite of them; a
            // port that simply opened gives an empty report.
            if (note.portName == result.portName && note.outcome.verdict != OpenVerdict::Opened) {
                tell(note);
            }
        }
        return report;
    }
    if (result.pinned) {
        if (!result.notes.empty()) tell(result.notes.back());
        return report;
    }
    std::vector<const PortNote*> passedOver;
    for (const PortNote& note : result.notes) {
        // Numbers without a device are skipped, or a search through 256 names could bury the
        // devices that are really there.
        if (note.outcome.verdict != OpenVerdict::NoDevice && !isTaken(note.outcome.verdict)) {
            passedOver.push_back(&note);
        }
    }
    // The line is left open here: each branch below adds its own ending and line end.
    report = std::string(Program) + "no port of COM1 to COM256 opened";
    if (passedOver.empty()) {
        // The folder comes from all the notes, as the NoDevice ones that hold the links were not
        // put in passedOver.
        const std::string folder = linksFolderOf(result.notes);
        report += ": no serial device, and no COMn link";
        report += folder.empty() ? "\n" : " in " + folder + "\n";
        return report;
    }
    report += "; the devices passed over:\n";
    for (const PortNote* note : passedOver) tell(*note);
    return report;
}

}  // namespace pelorin
