#pragma once

// A scriptable fake of the serial seam (keyer/serial_port.h). A test says which devices
// exist and how each behaves; the fake records every call (optionally also into a shared
// CallLog, to check the order of calls across several seams), every open with the settings
// it asked for, and every write with its bytes.
//
//   pelorin::testing::FakeSerialPort port;           // no device at all
//   port.addPort(u"COM3").refuseLineRead();          // opens, GetCommState fails
//   port.addPort(u"COM4").refuseLineWrite();         // opens, SetCommState fails
//   port.addPort(u"COM5").opensOnly(1);              // the reopen after the probe fails
//   port.addPort(u"COM6").refuseOpen({.verdict = OpenVerdict::Locked, .process = 42});
//   port.addPort(u"COM7").answersHostOpen(20ms);     // a keyer that answers 00 02 with 23
//   pelorin::KeyerLink link(port);
//
// Given a clock, the fake stamps each write with its time and hands out the keyer's bytes
// (sendsBack, answersHostOpen) once their time has come; without one, all of it happens at
// the clock's start.
//
// Entries of calls() and of the CallLog (a read that gives nothing is not logged):
//   serial.open \\.\COM5 -> 1          serial.open \\.\COM1 -> refused
//   serial.queues 1 128/128            serial.timeouts 1 100/10
//   serial.discard 1                   serial.discard 1 [17]   (what waited in the input)
//   serial.line 1 baud=1200 check=1 parity=0 data=8 stop=2 cts=0 rts=0 [-> read refused]
//   serial.write 1 [00 02] -> 2        serial.write 1 [51] -> line gone
//   serial.read 1 -> [17]              serial.read 1 -> line gone
//   serial.close 1
// Handles count up from 1 over the successful opens and are never reused. The start of a
// search (beginSearch) is counted, not logged: searches().

#include "clock/clock.h"
#include "keyer/keyer_link.h"
#include "keyer/serial_port.h"
#include "ports/port_name.h"
#include "tests/fakes/call_log.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin::testing {

// How one scripted device behaves; the setters chain.
struct FakeSerialDevice {
    bool lineReadRefused = false;
    bool lineWriteRefused = false;
    bool queueSizesRefused = false;
    bool timeoutsRefused = false;
    bool writesFail = false;
    std::optional<int> opensLeft;               // nullopt: every open succeeds
    std::optional<std::int32_t> bytesPerWrite;  // nullopt: a write takes all its bytes
    std::multimap<TimePoint, std::vector<std::uint8_t>> incoming;  // what the keyer sends, when
    std::optional<std::pair<std::chrono::microseconds, std::uint8_t>> hostOpenAnswer;
    std::optional<std::chrono::microseconds> echoAfter;  // every byte taken comes back then
    std::optional<TimePoint> goneFrom;   // from then on every read and write finds the line gone
    std::optional<TimePoint> backFrom;   // from then on it opens again, and new handles work
    std::optional<int> descriptor;       // nullopt: reads are polled, unless signal is set
    void* signal = nullptr;              // a handle to watch, as a kept port's on Win32
    std::optional<OpenOutcome> refusal;  // every open is refused, telling this
    bool unchecked = false;              // opens tell OpenedUnchecked
    bool readsSeeTheLoss = true;         // false: only writes find the line gone

    // Every open is refused with this outcome.
    FakeSerialDevice& refuseOpen(OpenOutcome outcome) {
        refusal = std::move(outcome);
        return *this;
    }
    // Every open succeeds, telling that the platform could not check the terminal.
    FakeSerialDevice& openUnchecked() {
        unchecked = true;
        return *this;
    }

    FakeSerialDevice& refuseLineRead() {
        lineReadRefused = true;
        return *this;
    }
    FakeSerialDevice& refuseLineWrite() {
        lineWriteRefused = true;
        return *this;
    }
    FakeSerialDevice& refuseQueueSizes() {
        queueSizesRefused = true;
        return *this;
    }
    FakeSerialDevice& refuseTimeouts() {
        timeoutsRefused = true;
        return *this;
    }
    // Only the first `times` opens succeed; every later one is refused, until the device
    // comes back (comesBackAt).
    FakeSerialDevice& opensOnly(int times) {
        opensLeft = times;
        return *this;
    }
    // Every write fails (reports 0 and puts nothing on the line).
    FakeSerialDevice& failWrites() {
        writesFail = true;
        return *this;
    }
    // A write times out after this many bytes (reports and puts on the line only those).
    FakeSerialDevice& acceptAtMost(std::int32_t bytes) {
        bytesPerWrite = bytes;
        return *this;
    }
    // The keyer sends the bytes at the time (after the clock's start).
    FakeSerialDevice& sendsBack(std::chrono::microseconds time, std::vector<std::uint8_t> bytes) {
        incoming.emplace(TimePoint{} + time, std::move(bytes));
        return *this;
    }
    // Every write that holds host open (00 02) is answered with the version byte this long
    // after it.
    FakeSerialDevice& answersHostOpen(std::chrono::microseconds after, std::uint8_t version = 23) {
        hostOpenAnswer = {after, version};
        return *this;
    }
    // Every byte a write puts on the line comes back this long after the write, as from a
    // loopback plug or a terminal that echoes.
    FakeSerialDevice& echoes(std::chrono::microseconds after) {
        echoAfter = after;
        return *this;
    }
    // From the time on, the device is gone (a USB adapter pulled out): the handles open
    // then find the line gone, and the opens after that time are refused (Missing).
    FakeSerialDevice& goesAwayAt(std::chrono::microseconds time) {
        goneFrom = TimePoint{} + time;
        return *this;
    }
    // After it went away (or ran out of opensOnly), the device is there again from the time
    // on (plugged in again): it opens, and the handles opened since work.
    FakeSerialDevice& comesBackAt(std::chrono::microseconds time) {
        backFrom = TimePoint{} + time;
        return *this;
    }
    // A read on a handle whose line has gone gives nothing, as a read of a terminal that hung
    // up does under Wine: only a write finds the loss out.
    FakeSerialDevice& lossShowsOnlyOnWrites() {
        readsSeeTheLoss = false;
        return *this;
    }
    // Its handles have a descriptor that an event loop can watch, as on POSIX.
    FakeSerialDevice& watchableAs(int fd) {
        descriptor = fd;
        return *this;
    }
    // Its handles opened to keep have a handle that an event loop can watch, as a kept port's
    // on Win32; those of the probe are polled.
    FakeSerialDevice& signalledAs(void* handle) {
        signal = handle;
        return *this;
    }
};

// One open of a device and what the link asked of it before it was closed.
struct FakeSerialOpen {
    TimePoint at{};
    std::u16string devicePath;
    PortHandle handle = NoPortHandle;  // NoPortHandle: the open was refused
    OpenPurpose purpose = OpenPurpose::Probe;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> queueSizes;
    std::optional<LineChanges> lineChanges;
    std::optional<WriteTimeouts> writeTimeouts;
    bool closed = false;
};

struct FakeSerialWrite {
    TimePoint at{};
    PortHandle handle = NoPortHandle;
    std::vector<std::uint8_t> bytes;  // what the link asked to write
    std::int32_t reported = 0;        // what the fake reported as written
};

class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(CallLog* log = nullptr, Clock* clock = nullptr)
        : log_(log), clock_(clock) {}

    // Scripting.

    // A device at the device path of the port name ("\\.\" + name), which opens and takes
    // every setting unless told otherwise.
    FakeSerialDevice& addPort(std::u16string_view portName) {
        return addDevice(devicePathFor(portName));
    }
    FakeSerialDevice& addDevice(std::u16string_view devicePath) {
        return devices_[std::u16string{devicePath}];
    }

    // What the link did.

    const std::vector<std::string>& calls() const { return calls_; }
    const std::vector<FakeSerialOpen>& opens() const { return opens_; }
    const std::vector<FakeSerialWrite>& writes() const { return writes_; }
    // The device paths of every open attempt, in order.
    std::vector<std::u16string> openAttempts() const {
        std::vector<std::u16string> paths;
        for (const FakeSerialOpen& open : opens_) paths.push_back(open.devicePath);
        return paths;
    }
    // The opens that succeeded.
    std::vector<FakeSerialOpen> successfulOpens() const {
        std::vector<FakeSerialOpen> found;
        for (const FakeSerialOpen& open : opens_) {
            if (open.handle != NoPortHandle) found.push_back(open);
        }
        return found;
    }
    // Every byte that went on a line, in order.
    std::vector<std::uint8_t> line() const {
        std::vector<std::uint8_t> all;
        for (const FakeSerialWrite& write : writes_) {
            all.insert(all.end(), write.bytes.begin(),
                       write.bytes.begin() + static_cast<std::ptrdiff_t>(write.reported));
        }
        return all;
    }
    // Every write with the time it was made, as (time after the clock's start, bytes taken).
    std::vector<std::pair<std::chrono::microseconds, std::vector<std::uint8_t>>> timedLine() const {
        std::vector<std::pair<std::chrono::microseconds, std::vector<std::uint8_t>>> all;
        for (const FakeSerialWrite& write : writes_) {
            all.emplace_back(
                std::chrono::duration_cast<std::chrono::microseconds>(write.at - TimePoint{}),
                std::vector<std::uint8_t>(
                    write.bytes.begin(),
                    write.bytes.begin() + static_cast<std::ptrdiff_t>(write.reported)));
        }
        return all;
    }
    std::set<PortHandle> openHandles() const { return {open_.begin(), open_.end()}; }
    // When the descriptor of an open handle next has something to read (the keyer's bytes,
    // or the hang-up of a device that goes away): what wakes an event loop that watches it.
    std::optional<TimePoint> nextReadable(int fd) const {
        return nextWake([fd](const FakeSerialDevice& device) { return device.descriptor == fd; });
    }
    // The same for a watched handle.
    std::optional<TimePoint> nextSignalled(void* signal) const {
        return nextWake(
            [signal](const FakeSerialDevice& device) { return device.signal == signal; });
    }
    template <typename Watched>
    std::optional<TimePoint> nextWake(Watched watched) const {
        std::optional<TimePoint> next;
        for (const PortHandle handle : open_) {
            const FakeSerialDevice& device = *deviceOf_.at(handle);
            if (!watched(device)) continue;
            if (!device.incoming.empty()) next = device.incoming.begin()->first;
            const std::optional<TimePoint> gone = device.readsSeeTheLoss ? goneAt(handle)
                                                                         : std::nullopt;
            if (gone && (!next || *gone < *next)) next = gone;
        }
        return next;
    }
    int searches() const { return searches_; }
    // Calls on a handle that is not open (never opened, or closed already).
    const std::vector<std::string>& misuses() const { return misuses_; }

    // SerialPort.

    void beginSearch() override { ++searches_; }

    PortHandle open(std::u16string_view devicePath, OpenPurpose purpose) override {
        FakeSerialOpen& record = opens_.emplace_back();
        record.at = now();
        record.purpose = purpose;
        record.devicePath = std::u16string{devicePath};
        const auto device = devices_.find(record.devicePath);
        const std::string name = narrow(devicePath);
        const bool away = device != devices_.end() && isAway(device->second);
        const bool back = device != devices_.end() && device->second.backFrom &&
                          *device->second.backFrom <= now();
        if (device == devices_.end() || (device->second.opensLeft == 0 && !back) ||
            device->second.refusal || away) {
            outcome_ =
                device == devices_.end() ? OpenOutcome{.verdict = OpenVerdict::NoDevice}
                : device->second.refusal ? *device->second.refusal
                : away ? OpenOutcome{.verdict = OpenVerdict::Missing, .device = name}
                       : OpenOutcome{.verdict = OpenVerdict::HeldByAnotherProgram, .device = name};
            note("serial.open " + name + " -> refused");
            return NoPortHandle;
        }
        outcome_ = {.verdict = device->second.unchecked ? OpenVerdict::OpenedUnchecked
                                                        : OpenVerdict::Opened,
                    .device = name};
        if (device->second.opensLeft > 0) --*device->second.opensLeft;
        record.handle = nextHandle_++;
        open_.insert(record.handle);
        deviceOf_[record.handle] = &device->second;
        openedAt_[record.handle] = now();
        recordOf_[record.handle] = opens_.size() - 1;
        note("serial.open " + name + " -> " + std::to_string(record.handle));
        return record.handle;
    }

    // NoDevice for a device that was not added, HeldByAnotherProgram for one past opensOnly.
    OpenOutcome lastOpenOutcome() const override { return outcome_; }

    bool recommendQueueSizes(PortHandle port, std::uint32_t inputBytes,
                             std::uint32_t outputBytes) override {
        const bool refused = usable(port, "queues") && deviceOf_[port]->queueSizesRefused;
        note("serial.queues " + std::to_string(port) + " " + std::to_string(inputBytes) + "/" +
             std::to_string(outputBytes) + (refused ? " -> refused" : ""));
        if (recorded(port)) recordOf(port).queueSizes = {inputBytes, outputBytes};
        return usable(port) && !refused;
    }

    LineResult changeLineSettings(PortHandle port, const LineChanges& changes) override {
        LineResult result = LineResult::Changed;
        if (!usable(port, "line") || deviceOf_[port]->lineReadRefused) {
            result = LineResult::ReadRefused;
        } else if (deviceOf_[port]->lineWriteRefused) {
            result = LineResult::WriteRefused;
        }
        note("serial.line " + std::to_string(port) + " " + describe(changes) +
             (result == LineResult::ReadRefused    ? " -> read refused"
              : result == LineResult::WriteRefused ? " -> write refused"
                                                   : ""));
        if (recorded(port)) recordOf(port).lineChanges = changes;
        return result;
    }

    bool setTimeouts(PortHandle port, const WriteTimeouts& timeouts) override {
        const bool refused = usable(port, "timeouts") && deviceOf_[port]->timeoutsRefused;
        note("serial.timeouts " + std::to_string(port) + " " + std::to_string(timeouts.perByteMs) +
             "/" + std::to_string(timeouts.constantMs) + (refused ? " -> refused" : ""));
        if (recorded(port)) recordOf(port).writeTimeouts = timeouts;
        return usable(port) && !refused;
    }

    // Drops what the keyer has sent by now and no read has taken: what waited in the input.
    bool discardInput(PortHandle port) override {
        std::vector<std::uint8_t> dropped;
        if (usable(port, "discard")) {
            auto& incoming = deviceOf_[port]->incoming;
            while (!incoming.empty() && incoming.begin()->first <= now()) {
                const std::vector<std::uint8_t>& due = incoming.begin()->second;
                dropped.insert(dropped.end(), due.begin(), due.end());
                incoming.erase(incoming.begin());
            }
        }
        note("serial.discard " + std::to_string(port) +
             (dropped.empty() ? std::string() : " [" + hex(dropped) + "]"));
        return usable(port);
    }

    Transfer write(PortHandle port, std::span<const std::uint8_t> bytes) override {
        FakeSerialWrite& record = writes_.emplace_back();
        record.at = now();
        record.handle = port;
        record.bytes.assign(bytes.begin(), bytes.end());
        const auto size = static_cast<std::int32_t>(bytes.size());
        const bool gone = usable(port, "write") && isGone(port);
        if (usable(port) && !gone && !deviceOf_[port]->writesFail) {
            FakeSerialDevice& device = *deviceOf_[port];
            const std::optional<std::int32_t> limit = device.bytesPerWrite;
            record.reported = limit && *limit < size ? *limit : size;
            const std::vector<std::uint8_t> hostOpen = {0x00, 0x02};
            if (device.hostOpenAnswer && std::search(bytes.begin(), bytes.end(), hostOpen.begin(),
                                                     hostOpen.end()) != bytes.end()) {
                device.incoming.emplace(now() + device.hostOpenAnswer->first,
                                        std::vector<std::uint8_t>{device.hostOpenAnswer->second});
            }
            if (device.echoAfter && record.reported > 0) {
                device.incoming.emplace(
                    now() + *device.echoAfter,
                    std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + record.reported));
            }
        }
        note("serial.write " + std::to_string(port) + " [" + hex(record.bytes) + "] -> " +
             (gone ? std::string("line gone") : std::to_string(record.reported)));
        return {record.reported, gone};
    }

    Transfer read(PortHandle port, std::span<std::uint8_t> buffer) override {
        if (!usable(port, "read")) return {};
        if (isGone(port) && !deviceOf_[port]->readsSeeTheLoss) return {};
        if (isGone(port)) {
            note("serial.read " + std::to_string(port) + " -> line gone");
            return {0, true};
        }
        auto& incoming = deviceOf_[port]->incoming;
        std::vector<std::uint8_t> given;
        while (!incoming.empty() && incoming.begin()->first <= now() &&
               given.size() < buffer.size()) {
            std::vector<std::uint8_t>& due = incoming.begin()->second;
            const std::size_t count = std::min(due.size(), buffer.size() - given.size());
            given.insert(given.end(), due.begin(),
                         due.begin() + static_cast<std::ptrdiff_t>(count));
            due.erase(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(count));
            if (due.empty()) incoming.erase(incoming.begin());
        }
        if (given.empty()) return {};
        std::copy(given.begin(), given.end(), buffer.begin());
        note("serial.read " + std::to_string(port) + " -> [" + hex(given) + "]");
        return {static_cast<std::int32_t>(given.size()), false};
    }

    std::optional<int> readableDescriptor(PortHandle port) const override {
        const auto device = deviceOf_.find(port);
        if (device == deviceOf_.end()) return std::nullopt;
        return device->second->descriptor;
    }

    void* signalledHandle(PortHandle port) const override {
        const auto device = deviceOf_.find(port);
        if (device == deviceOf_.end() || recordOf_.count(port) == 0) return nullptr;
        return opens_[recordOf_.at(port)].purpose == OpenPurpose::Keep ? device->second->signal
                                                                       : nullptr;
    }

    void close(PortHandle port) override {
        note("serial.close " + std::to_string(port));
        if (!usable(port, "close")) return;
        open_.erase(port);
        recordOf(port).closed = true;
    }

private:
    static std::string narrow(std::u16string_view text) {
        std::string out;
        for (const char16_t c : text) {
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                out += escaped;
            }
        }
        return out;
    }

    static std::string hex(const std::vector<std::uint8_t>& bytes) {
        std::string out;
        for (const std::uint8_t byte : bytes) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
            if (!out.empty()) out += ' ';
            out += digits;
        }
        return out;
    }

    static std::string stopBitsText(StopBits stopBits) {
        switch (stopBits) {
        case StopBits::One: return "1";
        case StopBits::OneAndHalf: return "1.5";
        default: return "2";
        }
    }

    static std::string describe(const LineChanges& c) {
        return "baud=" + std::to_string(c.baudRate) + " check=" + std::to_string(c.parityCheck) +
               " parity=" + std::to_string(static_cast<int>(c.parity)) +
               " data=" + std::to_string(c.byteSize) + " stop=" + stopBitsText(c.stopBits) +
               " cts=" + std::to_string(c.ctsOutputFlow) + " rts=" + std::to_string(c.rtsRaised);
    }

    void note(std::string entry) {
        if (log_) log_->add(entry);
        calls_.push_back(std::move(entry));
    }

    TimePoint now() const { return clock_ ? clock_->now() : TimePoint{}; }
    // When the handle's line goes, if it does: handles opened once the device is back stay.
    std::optional<TimePoint> goneAt(PortHandle port) const {
        const auto device = deviceOf_.find(port);
        if (device == deviceOf_.end() || !device->second->goneFrom) return std::nullopt;
        const std::optional<TimePoint> back = device->second->backFrom;
        if (back && openedAt_.at(port) >= *back) return std::nullopt;
        return device->second->goneFrom;
    }
    bool isGone(PortHandle port) const {
        const std::optional<TimePoint> gone = goneAt(port);
        return gone && *gone <= now();
    }
    bool isAway(const FakeSerialDevice& device) const {
        return device.goneFrom && *device.goneFrom < now() &&
               (!device.backFrom || now() < *device.backFrom);
    }

    bool usable(PortHandle port) const { return open_.count(port) != 0; }
    bool usable(PortHandle port, const char* what) {
        if (usable(port)) return true;
        misuses_.push_back(std::string(what) + " on handle " + std::to_string(port) +
                           ", which is not open");
        return false;
    }
    bool recorded(PortHandle port) const { return recordOf_.count(port) != 0; }
    FakeSerialOpen& recordOf(PortHandle port) { return opens_[recordOf_.at(port)]; }

    CallLog* log_;
    Clock* clock_;
    OpenOutcome outcome_;
    std::map<std::u16string, FakeSerialDevice> devices_;
    std::vector<FakeSerialOpen> opens_;
    std::vector<FakeSerialWrite> writes_;
    std::vector<std::string> calls_;
    std::vector<std::string> misuses_;
    std::set<PortHandle> open_;
    std::map<PortHandle, FakeSerialDevice*> deviceOf_;
    std::map<PortHandle, TimePoint> openedAt_;
    std::map<PortHandle, std::size_t> recordOf_;
    PortHandle nextHandle_ = 1;
    int searches_ = 0;
};

}  // namespace pelorin::testing
