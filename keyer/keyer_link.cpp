#include "keyer/keyer_link.h"

#include <string>
#include <utility>

#include "ports/port_name.h"

namespace pelorin {

StopBits stopBitsFor(float stopBits) {
    // Comparing floats for equality works here, as 1.0 and 2.0 are exact; 1.5 falls through, but
    // so do 0 and NaN.
    if (stopBits == 1.0f) return StopBits::One;
    if (stopBits == 2.0f) return StopBits::Two;
    return StopBits::OneAndHalf;
}

LineChanges lineChangesFor(const SerialSettings& settings) {
    LineChanges changes;
    changes.baudRate = settings.baudRate;
    changes.parityCheck = true;  // whatever the parity value
    // The number must already be one of Parity's, since the cast checks no range.
    changes.parity = static_cast<Parity>(settings.parity);
    changes.byteSize = settings.dataBits;
    changes.stopBits = stopBitsFor(settings.stopBits);
    // Handshake::None, the only one: CTS is not watched and RTS is held off.
    changes.ctsOutputFlow = false;
    changes.rtsRaised = false;
    return changes;
}

ConnectResult KeyerLink::connectKeyer() {
    ConnectResult result;
    port_.beginSearch();
    for (int number = FirstPortNumber;; ++number) {
        std::u16string name = portNameFor(number);
        const PortHandle opened = openPort(name, KeyerSerialSettings);
        noteOutcome(result, name);
        if (opened > 0) {
            closePort();
            // The second open is not examined: if it fails, the link stays closed and the
            // PortName still names the port.
            openPort(name, KeyerSerialSettings, OpenPurpose::Keep);
            noteOutcome(result, name);
            result.found = true;
            result.portToReopen = PinnedPort{name, devicePathFor(name)};
            result.portName = std::move(name);
            return result;
        }
        // The stop test follows the attempt, so COM256 is tried too.
        if (number > LastPortNumber - 1) return result;
    }
}

ConnectResult KeyerLink::connectPinned(const PinnedPort& port) {
    ConnectResult result;
    result.pinned = true;
    port_.beginSearch();
    result.found = openDevice(port.devicePath, KeyerSerialSettings, OpenPurpose::Keep) > 0;
    noteOutcome(result, port.portName);
    if (result.found) result.portName = port.portName;
    result.portToReopen = port;
    return result;
}

PortHandle KeyerLink::reopen(const PinnedPort& port) {
    port_.beginSearch();
    return openDevice(port.devicePath, KeyerSerialSettings, OpenPurpose::Keep);
}

void KeyerLink::noteOutcome(ConnectResult& result, const std::u16string& portName) const {
    if (lastOutcome_.verdict != OpenVerdict::Opened)
        result.notes.push_back({portName, lastOutcome_});
}

PortHandle KeyerLink::openPort(std::optional<std::u16string_view> portName,
                               const SerialSettings& settings, OpenPurpose purpose) {
    if (!portName) {
        lastOutcome_ = {.verdict = OpenVerdict::NoDevice};
        return NoPortHandle;
    }
    return openDevice(devicePathFor(*portName), settings, purpose);
}

PortHandle KeyerLink::openDevice(std::u16string_view devicePath, const SerialSettings& settings,
                                 OpenPurpose purpose) {
    closePort();

    const PortHandle port = port_.open(devicePath, purpose);
    lastOutcome_ = port_.lastOpenOutcome();
    if (port == NoPortHandle) return NoPortHandle;

    // The only failures that skip a port are those of the line settings, and a skipped
    // port's handle is closed. The queue sizes and the time-outs are recommendations whose
    // results are ignored.
    if (settings.inputBufferSize > 0 && settings.outputBufferSize > 0) {
        static_cast<void>(
            port_.recommendQueueSizes(port, static_cast<std::uint32_t>(settings.inputBufferSize),
                                      static_cast<std::uint32_t>(settings.outputBufferSize)));
    }
    if (port_.changeLineSettings(port, lineChangesFor(settings)) != LineResult::Changed) {
        port_.close(port);
        lastOutcome_.verdict = OpenVerdict::LineSettingsRefused;
        return NoPortHandle;
    }
    static_cast<void>(port_.setTimeouts(port, KeyerWriteTimeouts));
    // What waited in the input before (a previous program's unread bytes, a network bridge's
    // greeting) would be taken for the keyer's answer to host open. A port that keeps it is
    // still usable, so the result is ignored too.
    static_cast<void>(port_.discardInput(port));

    connection_ = port;
    return port;
}

void KeyerLink::closePort() {
    if (!isOpen()) return;
    // The exchange clears connection_ before the close runs, so a later closePort or the
    // destructor does not close the same handle twice.
    port_.close(std::exchange(connection_, NoPortHandle));
}

Transfer KeyerLink::writeBytes(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) return {};
    return port_.write(connection_, bytes);
}

Transfer KeyerLink::readBytes(std::span<std::uint8_t> buffer) {
    if (!isOpen()) return {};
    return port_.read(connection_, buffer);
}

std::optional<int> KeyerLink::readableDescriptor() const {
    if (!isOpen()) return std::nullopt;
    return port_.readableDescriptor(connection_);
}

void* KeyerLink::signalledHandle() const {
    if (!isOpen()) return nullptr;
    return port_.signalledHandle(connection_);
}

}  // namespace pelorin
