/*
 * Checks how a simulated keyer's device gets a COM number, either through a symbolic link in the
 * home's ports folder or through a value in Wine's registry. Both mappings are scoped objects: the
 * constructor makes the entry and records its owner, and the destructor takes both away, so many
 * tests hold the mapping in an inner block and look at what is left after it. Files are real but
 * lie in temporary directories, while FakeProcesses answers which processes run and FakeWine
 * answers the wine commands. The record format, the query parser and the command runner are also
 * tested on their own.
 */
#include "tools/keyer-sim/port_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>

#include "ports/port_device_map.h"
#include "tests/tools/keyer_sim/temporary_directory.h"

namespace pelorin::keyersim {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

using testing::TemporaryDirectory;

// The process table of a machine on which this process runs and the processes that a test
// starts; every other process has ended.
struct FakeProcesses {
    // Process id, start tick, boot id and pid namespace. The id and tick must agree with the entry
    // in `running`, or this process would count as ended in its own table.
    ProcessIdentity self{100, 5000, "boot-1", "pid:[1]"};
    std::map<long, unsigned long long> running{{100, 5000}};

    ProcessTable table() const {
        // The lambda holds its own copy of `running`, so the table outlives the FakeProcesses it
        // came from, as alone() needs. A change to `running` after this call is not seen: tests
        // must edit it first.
        return {self, [running = running](long pid) -> std::optional<unsigned long long> {
                    const auto found = running.find(pid);
                    if (found == running.end()) return std::nullopt;
                    return found->second;
                }};
    }
};

ProcessTable alone() { return FakeProcesses{}.table(); }

TEST(NativePortLink, IsMadeInTheHomesPortsFolderAndRemovedAgain) {
    TemporaryDirectory home;
    const fs::path link = home.path() / ".config/pelorin-touch/ports/COM7";
    {
        // The inner block ends the mapping's life before the checks below, which look at what its
        // destructor did.
        NativePortLink made(home.path(), 7, "/dev/pts/41", alone());
        EXPECT_EQ(made.path(), link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "/dev/pts/41");
    }
    // symlink_status looks at the link itself. A plain exists(link) follows it, and would also be
    // false for a link left behind whose target is missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_directory(link.parent_path()));
}

TEST(NativePortLink, NeverReplacesAnEntryThatIsThere) {
    TemporaryDirectory home;
    const fs::path folder = home.path() / ".config/pelorin-touch/ports";
    fs::create_directories(folder);
    fs::create_symlink("/dev/ttyUSB0", folder / "COM1");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a mapping looks at it.
    std::ofstream(folder / "COM2") << "a file";
    // Caught by hand because the message is checked too: it must name the entry and where it
    // leads. COM2 below covers an entry that is not a link at all.
    try {
        NativePortLink made(home.path(), 1, "/dev/pts/41", alone());
        FAIL() << "made a link over another";
    } catch (const MappingError& error) {
        EXPECT_THAT(error.what(),
                    ::testing::HasSubstr("COM1 already exists (a link to /dev/ttyUSB0)"));
    }
    EXPECT_THROW(NativePortLink(home.path(), 2, "/dev/pts/41", alone()), MappingError);
    EXPECT_EQ(fs::read_symlink(folder / "COM1"), "/dev/ttyUSB0");
    EXPECT_TRUE(fs::is_regular_file(folder / "COM2"));
}

TEST(NativePortLink, LeavesALinkThatSomeoneElseReplacedMeanwhile) {
    TemporaryDirectory home;
    const fs::path link = home.path() / ".config/pelorin-touch/ports/COM3";
    {
        NativePortLink made(home.path(), 3, "/dev/pts/41", alone());
        // The name is the same but the target is now another, so a destructor that went by the
        // name alone would delete a link that is not its own.
        fs::remove(link);
        fs::create_symlink("/dev/ttyACM0", link);
    }
    EXPECT_EQ(fs::read_symlink(link), "/dev/ttyACM0");
}

TEST(NativePortLink, ToleratesTheLinkBeingRemovedMeanwhile) {
    TemporaryDirectory home;
    // Both paths are declared outside the block because they are needed after the mapping that
    // supplies them is gone.
    fs::path link;
    fs::path owner;
    ::testing::internal::CaptureStderr();
    {
        NativePortLink made(home.path(), 4, "/dev/pts/41", alone());
        link = made.path();
        owner = made.ownerPath();
        EXPECT_TRUE(fs::exists(owner));
        fs::remove(link);
    }
    // Read only after the block, so that the capture includes whatever the destructor prints.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing to complain of";
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "nothing made again in its place";
    EXPECT_FALSE(fs::exists(owner)) << "its owner record goes all the same";
    EXPECT_TRUE(fs::is_directory(link.parent_path()));
}

TEST(NativePortLink, RecordsItsOwnerBesideTheLinkWhereTheProgramSeesOnlyTheLink) {
    TemporaryDirectory home;
    const fs::path folder = home.path() / ".config/pelorin-touch/ports";
    const FakeProcesses processes;
    {
        NativePortLink made(home.path(), 7, "/dev/pts/41", processes.table());
        EXPECT_EQ(made.ownerPath(), folder / "COM7.owner");
        EXPECT_EQ(readOwnerRecord(made.ownerPath()), (OwnerRecord{processes.self, "/dev/pts/41"}));
        // The program's own port mapping, given the folder as it lists it.
        std::vector<pelorin::PortLink> links;
        // The folder holds the link and its record. Only a link has a target to read, as
        // read_symlink throws for a regular file, so COM7.owner is listed with an empty one.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            links.push_back({entry.path().filename().string(), entry.path().string(),
                             entry.is_symlink() ? fs::read_symlink(entry.path()).string() : ""});
        }
        ASSERT_EQ(links.size(), 2u);
        const pelorin::PortDeviceMap map(links, {"/nonexistent", {}});
        // Goes through the numbers 1 to 256 to show that COM7.owner gives no second port and does
        // not disturb COM7.
        for (int number = 1; number <= 256; ++number) {
            EXPECT_EQ(map.deviceFor(number).has_value(), number == 7) << number;
        }
        EXPECT_EQ(map.deviceFor(7), (folder / "COM7").string());
    }
    EXPECT_FALSE(fs::exists(folder / "COM7.owner"));
}

// COM1, a link to /dev/pts/9 with its owner recorded beside it: keyer-sim 200, started at
// tick 7000 of this boot and no longer running, unless a case changes that.
struct LeftLinkCase {
    const char* name;
    // Alters the record before it is written and the processes before their table is taken; a case
    // that changes neither describes an owner that has ended.
    std::function<void(OwnerRecord&, FakeProcesses&)> change;
    bool replaced;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // the raw bytes of the struct.
    friend void PrintTo(const LeftLinkCase& c, std::ostream* out) { *out << c.name; }
};

class LinkLeftBehind : public ::testing::TestWithParam<LeftLinkCase> {};

TEST_P(LinkLeftBehind, IsReplacedOnlyWhenItsKeyerSimHasCertainlyEnded) {
    TemporaryDirectory home;
    const fs::path folder = home.path() / ".config/pelorin-touch/ports";
    fs::create_directories(folder);
    fs::create_symlink("/dev/pts/9", folder / "COM1");
    FakeProcesses processes;
    OwnerRecord left{{200, 7000, "boot-1", "pid:[1]"}, "/dev/pts/9"};
    // Must come before writeOwnerRecord and processes.table(), since both take the state as it is
    // at that moment.
    GetParam().change(left, processes);
    ASSERT_TRUE(writeOwnerRecord(folder / "COM1.owner", left));

    if (GetParam().replaced) {
        NativePortLink made(home.path(), 1, "/dev/pts/41", processes.table());
        EXPECT_EQ(fs::read_symlink(folder / "COM1"), "/dev/pts/41");
        // The mapping hands back the record of the owner it displaced, while the file beside the
        // link already names the new one.
        EXPECT_EQ(made.replaced(), left);
        EXPECT_EQ(readOwnerRecord(folder / "COM1.owner"),
                  (OwnerRecord{processes.self, "/dev/pts/41"}));
    } else {
        EXPECT_THROW(NativePortLink(home.path(), 1, "/dev/pts/41", processes.table()),
                     MappingError);
        EXPECT_EQ(fs::read_symlink(folder / "COM1"), "/dev/pts/9");
        EXPECT_EQ(readOwnerRecord(folder / "COM1.owner"), left);
    }
}

// A link is replaced when the recorded process is provably gone: no process 200, a process 200
// started at 9000 instead of 7000, or another boot. It stays when 200 still runs since 7000, when
// the id belongs to another pid namespace and so says nothing here, or when the record names
// /dev/pts/3 while the link leads to /dev/pts/9.
INSTANTIATE_TEST_SUITE_P(
    Owners, LinkLeftBehind,
    ::testing::Values(
        LeftLinkCase{"ItsKeyerSimHasEnded", [](OwnerRecord&, FakeProcesses&) {}, true},
        LeftLinkCase{"ItsIdNowBelongsToALaterProcess",
                     [](OwnerRecord&, FakeProcesses& p) { p.running[200] = 9000; }, true},
        LeftLinkCase{"ItWasMadeBeforeThisBoot",
                     [](OwnerRecord& r, FakeProcesses& p) {
                         // Id and start tick both match a running process here, so the boot id
                         // alone tells the two apart: ids and ticks begin again at each boot.
                         r.owner.bootId = "boot-0";
                         p.running[200] = 7000;
                     },
                     true},
        LeftLinkCase{"ItsKeyerSimStillRuns",
                     [](OwnerRecord&, FakeProcesses& p) { p.running[200] = 7000; }, false},
        LeftLinkCase{"ItsKeyerSimRanInAnotherPidNamespace",
                     [](OwnerRecord& r, FakeProcesses&) { r.owner.pidNamespace = "pid:[2]"; },
                     false},
        LeftLinkCase{"TheLinkNowLeadsElsewhere",
                     [](OwnerRecord& r, FakeProcesses&) { r.device = "/dev/pts/3"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativePortLink, AGarbledOwnerRecordLeavesTheLinkAlone) {
    TemporaryDirectory home;
    const fs::path folder = home.path() / ".config/pelorin-touch/ports";
    fs::create_directories(folder);
    fs::create_symlink("/dev/pts/9", folder / "COM1");
    // The heading is right but the id is not a number. A record that cannot be read proves no
    // owner's end, so the link is treated as somebody else's.
    std::ofstream(folder / "COM1.owner") << "keyer-sim port owner\npid two hundred\n";
    EXPECT_THROW(NativePortLink(home.path(), 1, "/dev/pts/41", alone()), MappingError);
    EXPECT_EQ(fs::read_symlink(folder / "COM1"), "/dev/pts/9");
}

TEST(OwnerRecord, ReadsBackAsWritten) {
    const OwnerRecord record{{4321, 123456789, "0b3c-9f", "pid:[4026531836]"}, "/dev/pts/7"};
    EXPECT_EQ(parseOwnerRecord(ownerRecordText(record)), record);
    EXPECT_EQ(parseOwnerRecord(""), std::nullopt);
    // Cut off after the start tick: a partial record gives nothing, not an owner with empty
    // fields.
    EXPECT_EQ(parseOwnerRecord("keyer-sim port owner\npid 12\nstart 5\n"), std::nullopt);
}

TEST(HomeFromPasswordDatabase, IsAnExistingDirectory) {
    // Asks the real password database, so the user running the tests needs a home directory that
    // exists.
    EXPECT_TRUE(fs::is_directory(homeFromPasswordDatabase()));
}

// A registry that `wine reg` would change, and the log of the commands run against it.
struct FakeWine {
    std::map<std::string, std::string> ports;
    std::vector<std::string> log;

    // Captures `this`, not a copy, so tests can read and change `ports` while a mapping lives. The
    // FakeWine must therefore be declared before the mapping, whose destructor still runs
    // commands.
    CommandRunner runner() {
        return [this](const std::vector<std::string>& arguments) {
            std::string line;
            for (const std::string& argument : arguments) {
                line += (line.empty() ? "" : " ") + argument;
            }
            log.push_back(line);
            // Commands such as `wineserver -k` are logged and succeed without effect. They must
            // leave here, as they have too few arguments for the indexes below.
            if (arguments[0] != "wine") return CommandResult{0, ""};
            // In `wine reg add KEY /v COM5 /t REG_SZ /d /dev/pts/41 /f` the verb is argument 2,
            // the name 5 and the device 9; a query or delete has the name at 5 too.
            const std::string& verb = arguments[2];
            const std::string& name = arguments[5];
            if (verb == "query") {
                const auto found = ports.find(name);
                if (found == ports.end()) return CommandResult{1, ""};
                return CommandResult{0, "\r\nHKEY_LOCAL_MACHINE\\Software\\Wine\\Ports\r\n    " +
                                            name + "    REG_SZ    " + found->second + "\r\n\r\n"};
            }
            if (verb == "add") ports[name] = arguments[9];
            if (verb == "delete") ports.erase(name);
            return CommandResult{0, ""};
        };
    }
};

TEST(WinePortMapping, SetsTheValueRestartsTheServerAndDeletesTheValueOnExit) {
    TemporaryDirectory prefix;
    FakeWine wine;
    {
        WinePortMapping mapping(wine.runner(), prefix.path(), 5, "/dev/pts/41", alone());
        EXPECT_EQ(wine.ports["COM5"], "/dev/pts/41");
        EXPECT_THAT(
            wine.log,
            ElementsAre(
                "wine reg query HKLM\\Software\\Wine\\Ports /v COM5",
                "wine reg add HKLM\\Software\\Wine\\Ports /v COM5 /t REG_SZ /d /dev/pts/41 /f",
                "wineserver -k", "wineserver -w"));
        // Emptied so that the last check sees only the destructor's commands: a query to see
        // whether the value is still its own, then the delete, with no server restart.
        wine.log.clear();
    }
    EXPECT_FALSE(wine.ports.contains("COM5"));
    EXPECT_THAT(wine.log, ElementsAre("wine reg query HKLM\\Software\\Wine\\Ports /v COM5",
                                      "wine reg delete HKLM\\Software\\Wine\\Ports /v COM5 /f"));
}

TEST(WinePortMapping, NeverReplacesAValueThatIsThere) {
    TemporaryDirectory prefix;
    FakeWine wine;
    wine.ports["COM1"] = "/dev/ttyS0";
    try {
        WinePortMapping mapping(wine.runner(), prefix.path(), 1, "/dev/pts/41", alone());
        FAIL() << "replaced a mapping";
    } catch (const MappingError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr(
                                      "COM1 is already mapped in the Wine prefix, to /dev/ttyS0"));
    }
    EXPECT_EQ(wine.ports["COM1"], "/dev/ttyS0");
    // The query is the sole command, so the refusal comes before anything is written or the server
    // is stopped.
    EXPECT_THAT(wine.log, ElementsAre("wine reg query HKLM\\Software\\Wine\\Ports /v COM1"));
}

TEST(WinePortMapping, LeavesAValueThatSomeoneElseChangedMeanwhile) {
    TemporaryDirectory prefix;
    FakeWine wine;
    {
        WinePortMapping mapping(wine.runner(), prefix.path(), 2, "/dev/pts/41", alone());
        // Changes the registry behind the mapping's back; its destructor must find this value and
        // not delete it.
        wine.ports["COM2"] = "/dev/ttyUSB3";
    }
    EXPECT_EQ(wine.ports["COM2"], "/dev/ttyUSB3");
}

TEST(WinePortMapping, AFailedAddIsAnErrorThatSaysWhatFailed) {
    TemporaryDirectory prefix;
    // Every command fails, the query included, with the status that runCommand gives for a program
    // it cannot start. The failed query passes for a value that is not there, and the error names
    // the add.
    const CommandRunner failing = [](const std::vector<std::string>&) {
        return CommandResult{-1, ""};
    };
    try {
        WinePortMapping mapping(failing, prefix.path(), 9, "/dev/pts/41", alone());
        FAIL();
    } catch (const MappingError& error) {
        // The message quotes the key, whose backslashes a shell would otherwise consume; the
        // arguments given to the runner carry no quotes.
        EXPECT_THAT(
            error.what(),
            ::testing::HasSubstr(
                "wine reg add 'HKLM\\Software\\Wine\\Ports' /v COM9 /t REG_SZ /d /dev/pts/41 /f"));
    }
}

TEST(WinePortMapping, ReplacesAValueThatAKeyerSimLeftBehindAndWinesLinkToIt) {
    TemporaryDirectory prefix;
    const fs::path devices = prefix.path() / "dosdevices";
    fs::create_directories(devices);
    fs::create_symlink("/dev/pts/9", devices / "com5");
    FakeWine wine;
    wine.ports["COM5"] = "/dev/pts/9";
    const OwnerRecord left{{200, 7000, "boot-1", "pid:[1]"}, "/dev/pts/9"};
    const fs::path record = prefix.path() / "keyer-sim-COM5.owner";
    ASSERT_TRUE(writeOwnerRecord(record, left));
    const FakeProcesses processes;
    {
        WinePortMapping mapping(wine.runner(), prefix.path(), 5, "/dev/pts/41", processes.table());
        EXPECT_EQ(mapping.replaced(), left);
        EXPECT_EQ(wine.ports["COM5"], "/dev/pts/41");
        // The old com5 still led to /dev/pts/9, so it has to go while the new mapping is being
        // made, not just at its end.
        EXPECT_FALSE(fs::exists(fs::symlink_status(devices / "com5")));
        EXPECT_EQ(readOwnerRecord(record), (OwnerRecord{processes.self, "/dev/pts/41"}));
    }
    EXPECT_FALSE(wine.ports.contains("COM5"));
    EXPECT_FALSE(fs::exists(record));
}

TEST(WinePortMapping, NeverReplacesTheValueOfAKeyerSimThatStillRuns) {
    TemporaryDirectory prefix;
    FakeWine wine;
    wine.ports["COM5"] = "/dev/pts/9";
    const OwnerRecord running{{200, 7000, "boot-1", "pid:[1]"}, "/dev/pts/9"};
    ASSERT_TRUE(writeOwnerRecord(prefix.path() / "keyer-sim-COM5.owner", running));
    FakeProcesses processes;
    // The same id and start tick as in the record, so the owner counts as alive.
    processes.running[200] = 7000;
    EXPECT_THROW(WinePortMapping(wine.runner(), prefix.path(), 5, "/dev/pts/41", processes.table()),
                 MappingError);
    EXPECT_EQ(wine.ports["COM5"], "/dev/pts/9");
    EXPECT_EQ(readOwnerRecord(prefix.path() / "keyer-sim-COM5.owner"), running);
}

// Wine makes dosdevices/com5 from the value and keeps it after the value is deleted.
TEST(WinePortMapping, RemovesTheLinkWineMadeFromItButNoOtherLink) {
    TemporaryDirectory prefix;
    const fs::path devices = prefix.path() / "dosdevices";
    fs::create_directories(devices);
    FakeWine wine;
    {
        WinePortMapping mapping(wine.runner(), prefix.path(), 5, "/dev/pts/41", alone());
        // FakeWine changes only the registry, so the test makes the link that Wine would make.
        fs::create_symlink("/dev/pts/41", devices / "com5");
        fs::create_symlink("/dev/ttyS0", devices / "com1");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(devices / "com5")));
    EXPECT_EQ(fs::read_symlink(devices / "com1"), "/dev/ttyS0");
    {
        WinePortMapping mapping(wine.runner(), prefix.path(), 6, "/dev/pts/41", alone());
        // Named after the mapped port but leading elsewhere: the target, not the name, decides
        // whether the link is removed.
        fs::create_symlink("/dev/ttyS5", devices / "com6");
    }
    EXPECT_EQ(fs::read_symlink(devices / "com6"), "/dev/ttyS5");
}

TEST(RegistryQueryOutput, FindsTheValueByNameInAnyCase) {
    const std::string output =
        "\r\nHKEY_LOCAL_MACHINE\\Software\\Wine\\Ports\r\n    com12    REG_SZ    /dev/pts/3 "
        "\r\n\r\n";
    // The name matches in either case, and the space and carriage return after the device are cut
    // off. Below, COM1 must not match as the beginning of com12, a value that is not REG_SZ counts
    // as none, and a space inside a path is kept.
    EXPECT_EQ(registryValueInQueryOutput(output, "COM12"), "/dev/pts/3");
    EXPECT_EQ(registryValueInQueryOutput(output, "COM1"), std::nullopt);
    EXPECT_EQ(registryValueInQueryOutput("    COM1    REG_DWORD    0x1\n", "COM1"), std::nullopt);
    EXPECT_EQ(registryValueInQueryOutput("    COM1    REG_SZ    /tmp/with space\n", "COM1"),
              "/tmp/with space");
}

TEST(RunCommand, GivesTheExitStatusAndTheStandardOutput) {
    const CommandResult echoed = runCommand({"sh", "-c", "echo hello; echo noise >&2; exit 3"});
    EXPECT_EQ(echoed.exitStatus, 3);
    EXPECT_EQ(echoed.output, "hello\n");
    // -1 lies outside the 0 to 255 that a process can exit with, so a program that never started
    // is told apart from one that failed.
    EXPECT_EQ(runCommand({"keyer-sim-no-such-program"}).exitStatus, -1);
}

}  // namespace
}  // namespace pelorin::keyersim
