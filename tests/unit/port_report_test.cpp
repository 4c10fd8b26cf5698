// The lines that tell why no port opened (keyer/port_report.cpp), from the link's notes.

#include "keyer/port_report.h"

#include "ports/port_name.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// group and process keep their defaults here; withGroup() and withProcess() add them. An empty
// leadsTo stands for a device that is no link and is reported alone, while a filled one is
// reported as "device -> target".
OpenOutcome outcome(OpenVerdict verdict, std::string device, std::string leadsTo = {}) {
    return {.verdict = verdict, .device = std::move(device), .leadsTo = std::move(leadsTo)};
}

// The result carries exactly one note, under the name as it was pinned: a path equal to the
// refused device, or a COM name that differs from it. found is not set and keeps its default.
ConnectResult pinned(std::u16string name, OpenOutcome refusal) {
    return {.pinned = true, .notes = {{std::move(name), std::move(refusal)}}};
}

// The notes of a probe that found nothing: every number tried, most without a device.
ConnectResult probed(std::vector<PortNote> seen) {
    // The notes come out in port order, COM1 first, whatever the order of seen. probed({}) gives
    // 256 notes, all NoDevice; with COM1, COM2, COM3, COM9 and COM10 seen, those keep their own
    // verdicts and the other 251 are filled in.
    ConnectResult result;
    for (int n = 1; n <= 256; ++n) {
        const std::u16string name = portNameFor(n);
        bool found = false;
        for (const PortNote& note : seen) found = found || note.portName == name;
        // Every match is copied, so two notes under one name both go in. A note whose name lies
        // outside COM1 to COM256 is never reached and drops out.
        for (const PortNote& note : seen) {
            if (note.portName == name) result.notes.push_back(note);
        }
        if (!found) {
            // The device of such a note is the link that was looked for, not a device that exists.
            // Its folder must stay equal to Links, from which the expected lines are built.
            result.notes.push_back(
                {name, outcome(OpenVerdict::NoDevice,
                               "/home/op/.config/pelorin-touch/ports/" + encodeUtf8(name))});
        }
    }
    return result;
}

struct ReportCase {
    const char* label;
    ConnectResult result;
    std::string lines;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. A failure then shows the label instead of the bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.label; }

class PortReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PortReport, SaysWhyInOneLinePerDevice) {
    // The whole text is compared, so the order of the lines, a line too many and the last line end
    // all count.
    EXPECT_EQ(portReport(GetParam().result), GetParam().lines);
}

// Takes the outcome by value and returns it, so that it can be wrapped round outcome() inside the
// tables.
OpenOutcome withGroup(OpenOutcome o, std::string group) {
    o.group = std::move(group);
    return o;
}
OpenOutcome withProcess(OpenOutcome o, std::int32_t process) {
    o.process = process;
    return o;
}

const std::string Links = "/home/op/.config/pelorin-touch/ports";

// The name comes first, with the device in brackets only where the two differ: COM3
// (/dev/ttyUSB0), but /dev/ttyUSB0 alone. A line end inside a path becomes "?", so that one device
// cannot spread over two lines. After a probe, NoDevice notes give no line of their own: 256 of
// them shrink to the one summary, and with devices present only those are listed. Once a port was
// found, the note on COM1, which was passed over, stays silent, while notes on COM2, the port
// itself, are told, two equal ones only once.
INSTANTIATE_TEST_SUITE_P(
    Results, PortReport,
    ::testing::Values(
        ReportCase{
            "pinned_path_permission_with_the_group",
            pinned(u"/dev/ttyUSB0",
                   withGroup(outcome(OpenVerdict::PermissionDenied, "/dev/ttyUSB0"), "dialout")),
            "pelorin-touch: /dev/ttyUSB0: Permission denied; is the user in the group "
            "dialout?\n"},
        ReportCase{"pinned_path_permission_without_a_group",
                   pinned(u"/dev/pts/4", outcome(OpenVerdict::PermissionDenied, "/dev/pts/4")),
                   "pelorin-touch: /dev/pts/4: Permission denied\n"},
        ReportCase{"pinned_path_missing",
                   pinned(u"/dev/serial/by-id/usb-Keyer-if00",
                          outcome(OpenVerdict::Missing, "/dev/serial/by-id/usb-Keyer-if00")),
                   "pelorin-touch: /dev/serial/by-id/usb-Keyer-if00: No such file or directory\n"},
        ReportCase{"pinned_link_held",
                   pinned(u"/dev/serial/by-id/usb-Keyer-if00",
                          outcome(OpenVerdict::HeldByAnotherProgram,
                                  "/dev/serial/by-id/usb-Keyer-if00", "/dev/ttyUSB0")),
                   "pelorin-touch: /dev/serial/by-id/usb-Keyer-if00 -> /dev/ttyUSB0: held by "
                   "another program\n"},
        ReportCase{
            "pinned_shells_terminal",
            pinned(u"/dev/pts/3",
                   withProcess(outcome(OpenVerdict::ControllingTerminal, "/dev/pts/3"), 1234)),
            "pelorin-touch: /dev/pts/3: the controlling terminal of process 1234\n"},
        ReportCase{"pinned_com_name_with_its_device",
                   pinned(u"COM3", withProcess(outcome(OpenVerdict::Locked, "/dev/ttyUSB0"), 77)),
                   "pelorin-touch: COM3 (/dev/ttyUSB0): locked by process 77\n"},
        ReportCase{"pinned_com_name_without_a_device",
                   pinned(u"COM7", outcome(OpenVerdict::NoDevice, Links + "/COM7")),
                   "pelorin-touch: COM7: no such port: no link " + Links +
                       "/COM7, and no serial device has the number\n"},
        ReportCase{"pinned_path_with_a_line_end",
                   pinned(u"/tmp/new\nline", outcome(OpenVerdict::Missing, "/tmp/new\nline")),
                   "pelorin-touch: /tmp/new?line: No such file or directory\n"},
        ReportCase{"probe_without_any_device", probed({}),
                   "pelorin-touch: no port of COM1 to COM256 opened: no serial device, and no "
                   "COMn link in " +
                       Links + "\n"},
        ReportCase{"probe_with_devices_passed_over",
                   probed({{u"COM1", outcome(OpenVerdict::NotATerminal, "/dev/ttyS0")},
                           {u"COM2", outcome(OpenVerdict::LineSettingsRefused, "/dev/ttyS1")},
                           {u"COM3", withProcess(outcome(OpenVerdict::ControllingTerminal,
                                                         Links + "/COM3", "/dev/pts/4"),
                                                 4242)},
                           {u"COM9",
                            outcome(OpenVerdict::LeftByEndedOwner, Links + "/COM9", "/dev/pts/8")},
                           // A second link to COM3's terminal: that device has its line already.
                           {u"COM10", withProcess(outcome(OpenVerdict::ControllingTerminal,
                                                          Links + "/COM10", "/dev/pts/4"),
                                                  4242)}}),
                   "pelorin-touch: no port of COM1 to COM256 opened; the devices passed over:\n"
                   "pelorin-touch: COM1 (/dev/ttyS0): not a terminal\n"
                   "pelorin-touch: COM2 (/dev/ttyS1): refused the line settings: no serial line\n"
                   "pelorin-touch: COM3 (" +
                       Links +
                       "/COM3 -> /dev/pts/4): the controlling terminal of process 4242\n"
                       "pelorin-touch: COM9 (" +
                       Links + "/COM9 -> /dev/pts/8): a link left by a keyer-sim that has ended\n"},
        ReportCase{"a_port_found_says_nothing",
                   {.found = true,
                    .portName = u"COM2",
                    .notes = {{u"COM1", outcome(OpenVerdict::NotATerminal, "/dev/ttyS0")}}},
                   ""},
        ReportCase{"a_port_found_that_could_not_be_checked",
                   {.found = true,
                    .portName = u"COM2",
                    .notes = {{u"COM2", outcome(OpenVerdict::OpenedUnchecked, Links + "/COM2",
                                                "/dev/pts/5")},
                              {u"COM2", outcome(OpenVerdict::OpenedUnchecked, Links + "/COM2",
                                                "/dev/pts/5")}}},
                   "pelorin-touch: COM2 (" + Links +
                       "/COM2 -> /dev/pts/5): could not check whether another program uses "
                       "this terminal (no other process is in sight here)\n"},
        ReportCase{
            "a_port_found_whose_reopen_failed",
            {.found = true,
             .portName = u"COM2",
             .notes = {{u"COM2", outcome(OpenVerdict::HeldByAnotherProgram, "/dev/ttyUSB0")}}},
            "pelorin-touch: COM2 (/dev/ttyUSB0): held by another program\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A port that did not open again is told as a pinned port is, by its name and its device.
TEST(ReopenReport, NamesThePortAndWhy) {
    // The name COM3 differs from the link's path, so both appear, with the link's target after the
    // arrow even though the verdict is Missing.
    EXPECT_EQ(
        reopenReport({u"COM3", outcome(OpenVerdict::Missing, Links + "/COM3", "/dev/ttyUSB0")}),
        "pelorin-touch: COM3 (" + Links + "/COM3 -> /dev/ttyUSB0): No such file or directory\n");
    // Name and device are the same path here, so it is written once, without brackets.
    EXPECT_EQ(reopenReport({u"/dev/ttyUSB0", outcome(OpenVerdict::Missing, "/dev/ttyUSB0")}),
              "pelorin-touch: /dev/ttyUSB0: No such file or directory\n");
}

}  // namespace
}  // namespace pelorin
