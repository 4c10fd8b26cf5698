#pragma once

// The serial connection to the keyer: the port probe (over the names of ports/port_name.h),
// the PortName, the open steps with their failure rules, and the writes. Portable: every
// platform step goes through the SerialPort seam.

#include "keyer/pinned_port.h"
#include "keyer/serial_port.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

enum class Handshake : std::uint8_t { None };

// The line settings given to every open.
struct SerialSettings {
    std::uint32_t baudRate = 1200;
    std::uint8_t parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space (as Parity numbers them)
    std::uint8_t dataBits = 8;
    float stopBits = 2.0f;  // by stopBitsFor: StopBits::Two
    Handshake handshake = Handshake::None;
    std::int32_t inputBufferSize = 128;
    std::int32_t outputBufferSize = 128;
};

// The settings that the system always uses.
inline constexpr SerialSettings KeyerSerialSettings{};

// One for exactly 1.0, Two for exactly 2.0, OneAndHalf for any other value.
StopBits stopBitsFor(float stopBits);

// What an open writes over the driver's line settings: the settings' baud rate, data bits,
// parity and stop bits, parity checking on whatever the parity, and no handshake (CTS not
// watched, RTS held off).
LineChanges lineChangesFor(const SerialSettings& settings);

// The time-outs that an open sets: reads return at once; a write of n bytes gives up after
// 100 * n + 10 ms.
inline constexpr WriteTimeouts KeyerWriteTimeouts{100, 10};

// What an open of one port found, where it was not a plain success: why the port was passed
// over, or what could not be checked of the one taken (keyer/port_report.h words it).
struct PortNote {
    std::u16string portName;  // "COMn", or the pinned port's name
    OpenOutcome outcome;
};

struct ConnectResult {
    bool found = false;
    std::u16string portName{};      // the PortName: "COM" + n, or the pin's; empty when not found
    bool pinned = false;            // connectPinned's: one port, no probe
    std::vector<PortNote> notes{};  // in the order of the opens
    // The port to open again while no line is open: the probe's find ("COMn" at "\\.\COMn"),
    // or the pinned port whether or not it opened; nothing when the probe found none.
    std::optional<PinnedPort> portToReopen{};
};

// The one serial connection of the process: closed (no handle) or open (one handle).
class KeyerLink {
public:
    explicit KeyerLink(SerialPort& port) : port_(port) {}
    ~KeyerLink() { closePort(); }
    KeyerLink(const KeyerLink&) = delete;
    KeyerLink& operator=(const KeyerLink&) = delete;

    // Probes COM1 to COM256 with KeyerSerialSettings and takes the first port whose every
    // open step succeeds; closes it and opens it once more, to keep (OpenPurpose::Keep), not
    // examining that second open. Sends nothing.
    ConnectResult connectKeyer();

    // Opens the pinned port alone, once, to keep, with KeyerSerialSettings and the open steps
    // of openPort, and probes no other. Sends nothing. The PortName is the pin's name when
    // every step succeeded; there is none otherwise.
    ConnectResult connectPinned(const PinnedPort& port);

    // Opens the port of a connect (its ConnectResult::portToReopen) once more, alone, to keep,
    // with the open steps of openPort, as a new search: the system's claims on terminals are looked
    // at afresh. Sends nothing.
    PortHandle reopen(const PinnedPort& port);

    // The open steps, in order, the last of them discarding what waited in the port's
    // input, so that the first byte read is one that the keyer sent once the port was
    // open. An absent name fails before any platform call. Returns
    // the connection's handle (positive), which the link then holds, or NoPortHandle.
    // A connection that is still open is closed first, so that no handle is ever lost.
    // The probe's opens are OpenPurpose::Probe.
    PortHandle openPort(std::optional<std::u16string_view> portName, const SerialSettings& settings,
                        OpenPurpose purpose = OpenPurpose::Probe);

    // Closes the connection if one is open; otherwise does nothing.
    void closePort();

    // One write of all of `bytes`: what the platform reports. Without a connection nothing
    // is touched and nothing is written.
    Transfer writeBytes(std::span<const std::uint8_t> bytes);

    // What the keyer has sent, without waiting (see SerialPort::read). Without a connection
    // nothing is touched and nothing is read.
    Transfer readBytes(std::span<std::uint8_t> buffer);

    // The descriptor to watch for the keyer's bytes, where the platform has one and a
    // connection is open.
    std::optional<int> readableDescriptor() const;
    // The handle to watch for the keyer's bytes, where the platform has one and a connection
    // is open; nothing otherwise.
    void* signalledHandle() const;

    bool isOpen() const { return connection_ != NoPortHandle; }
    PortHandle connection() const { return connection_; }

    // What the latest open found, with the line settings' refusal as the link's own.
    const OpenOutcome& lastOutcome() const { return lastOutcome_; }

private:
    // The open steps from the platform's open on, for a device path already formed.
    PortHandle openDevice(std::u16string_view devicePath, const SerialSettings& settings,
                          OpenPurpose purpose);

    // Keeps the latest open's outcome in the result unless it was a plain success.
    void noteOutcome(ConnectResult& result, const std::u16string& portName) const;

    SerialPort& port_;
    PortHandle connection_ = NoPortHandle;
    OpenOutcome lastOutcome_;
};

}  // namespace pelorin
