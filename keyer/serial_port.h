#pragma once

// The serial seam: the platform operations that the keyer link needs, one member each. The
// link (keyer_link.cpp) carries out the open and write steps in order and decides every
// value and every failure rule; a platform file only performs the step it is asked for and
// says whether it worked. CMake builds one platform file: serial_port_win32.cpp
// (CreateFileW, SetupComm, ...) or serial_port_posix.cpp (open, termios, poll-bounded writes;
// which device a port name opens, and whether it may be taken, ports/port_checks_posix.h
// decides).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ports/open_outcome.h"

namespace pelorin {

// An open connection as the platform names it: a positive number. Win32: the HANDLE that
// CreateFileW returned; POSIX: the descriptor + 1, since a descriptor may be 0.
using PortHandle = std::intptr_t;
inline constexpr PortHandle NoPortHandle = 0;

// The parity of a line, numbered as SerialSettings::parity numbers it; each platform file
// translates it to its own codes.
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// The stop bits of a line; each platform file translates them to its own codes.
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

// The line settings that an open writes over the ones the driver reported. A
// backend reads the driver's settings, changes exactly these and writes the
// result back; everything else keeps the driver's value (on Win32 the DCB fields fBinary,
// fOutxDsrFlow, fDtrControl, ..., EvtChar). POSIX also makes the line raw and deaf to the
// carrier; the termios flags that neither names, and DTR, keep the driver's value.
struct LineChanges {
    std::uint32_t baudRate = 0;
    bool parityCheck = false;  // DCB.fParity
    Parity parity = Parity::None;
    std::uint8_t byteSize = 8;  // data bits
    StopBits stopBits = StopBits::One;
    bool ctsOutputFlow = false;  // DCB.fOutxCtsFlow; POSIX: CRTSCTS
    bool rtsRaised = false;      // false: RTS held off (RTS_CONTROL_DISABLE; POSIX: TIOCMBIC)

    friend bool operator==(const LineChanges&, const LineChanges&) = default;
};

// How a read-modify-write of the line settings went.
enum class LineResult : std::uint8_t {
    Changed,       // read, changed and written back
    ReadRefused,   // the driver's settings could not be read (GetCommState; POSIX: tcgetattr)
    WriteRefused,  // the changed settings were refused (SetCommState; POSIX: tcsetattr)
};

// A write of n bytes gives up after perByteMs * n + constantMs milliseconds. Reads never wait
// for the caller (a port that is listened to reads in the background; one of the probe returns
// at once with what has arrived), so they have no time-out to ask for.
struct WriteTimeouts {
    std::uint32_t perByteMs = 0;
    std::uint32_t constantMs = 0;

    friend bool operator==(const WriteTimeouts&, const WriteTimeouts&) = default;
};

// What one write or read did: the bytes it moved, and whether the platform said that the line
// is gone (the device was removed or hung up), after which nothing on this handle can work.
struct Transfer {
    std::int32_t count = 0;
    bool lineGone = false;

    friend bool operator==(const Transfer&, const Transfer&) = default;
};

// What an open is for, which decides how the platform opens the device.
enum class OpenPurpose : std::uint8_t {
    // An open of the probe: synchronous input and output (Win32: flags 0), reads polled.
    Probe,
    // The open that the program keeps and listens to (the reopen after the probe, a pinned
    // port, every reopen after a loss): where the platform can, a read is always pending on it
    // and wakes the event loop (Win32: FILE_FLAG_OVERLAPPED), so that no read waits for a timer
    // and, on Windows, no read holds a write. A platform that cannot, or a driver that refuses
    // it, opens it as for the probe.
    Keep,
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // A search for the keyer's port begins: the probe, the open of a pinned port, or the
    // reopen of a port that went away or never opened. The opens of one search may share
    // what the platform learns of the system for them (POSIX: other processes' terminals, the
    // consoles, the COMn links); the next search learns it afresh, as the system may have
    // changed since.
    virtual void beginSearch() = 0;

    // Opens the device for reading and writing, exclusively, as `purpose` says. devicePath is
    // the link's device path ("\\.\" + port name), or a pinned port's device path; a platform
    // without such paths maps it to a device of its own. Returns a positive handle, or
    // NoPortHandle when the device does not open.
    virtual PortHandle open(std::u16string_view devicePath, OpenPurpose purpose) = 0;

    // What the latest open found: Opened (or OpenedUnchecked) when it gave a handle, else why
    // not (NotTold on a platform that does not say).
    virtual OpenOutcome lastOpenOutcome() const = 0;

    // Recommends the sizes of the driver's input and output queues. False when refused; a
    // platform without such a recommendation does nothing and reports true.
    virtual bool recommendQueueSizes(PortHandle port, std::uint32_t inputBytes,
                                     std::uint32_t outputBytes) = 0;

    // Reads the driver's line settings, applies `changes` and writes the result back.
    virtual LineResult changeLineSettings(PortHandle port, const LineChanges& changes) = 0;

    // Sets the time-outs of later reads and writes on this port: reads never hold the caller
    // (Win32: a probe's return at once; a kept port's pending read ends when a byte comes, not
    // before), writes give up as `timeouts` says (a platform without time-outs keeps them for its
    // own writes to honour). False when refused.
    virtual bool setTimeouts(PortHandle port, const WriteTimeouts& timeouts) = 0;

    // Drops what the device has sent that no read has taken yet (Win32: PurgeComm with
    // PURGE_RXCLEAR; POSIX: tcflush TCIFLUSH). False when refused.
    virtual bool discardInput(PortHandle port) = 0;

    // One write of all of `bytes` (also of none), which returns once it has ended or its
    // time-out has run out (then it is cancelled): the number of bytes that the platform
    // reports as written (0 when the write failed), and whether the failure means that the
    // line is gone.
    virtual Transfer write(PortHandle port, std::span<const std::uint8_t> bytes) = 0;

    // Takes what the device has sent, at most buffer.size() bytes, without ever waiting: none
    // when nothing has come. Whether a failure means that the line is gone, as for write; once
    // it is, nothing more is read from it. A port that reads in the background leaves a read
    // pending when it returns, whose end signals signalledHandle.
    virtual Transfer read(PortHandle port, std::span<std::uint8_t> buffer) = 0;

    // The descriptor that an event loop can watch to learn that bytes have come or the line
    // is gone (POSIX: the terminal's own); nothing where the platform has none (Win32).
    virtual std::optional<int> readableDescriptor(PortHandle port) const = 0;

    // The waitable handle that is signalled when bytes have come or the line is gone, and
    // stays so until the next read (Win32: the event of a kept port's pending read); nothing
    // where the platform has none (POSIX) or the port is read by polling (a probe's open, a
    // driver that refused overlapped input and output).
    virtual void* signalledHandle(PortHandle port) const = 0;

    // Ends what is still pending on the port (a read in the background) and closes it.
    virtual void close(PortHandle port) = 0;
};

// The platform's implementation; defined by the platform file that CMake builds.
std::unique_ptr<SerialPort> makeSystemSerialPort();

}  // namespace pelorin
