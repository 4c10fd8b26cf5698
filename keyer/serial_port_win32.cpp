// The serial seam on Win32: one system call per step, in the order and with the arguments
// that the link's open steps give. Which values, and what a failure means, is decided in
// keyer_link.cpp. A kept port is overlapped: a one-byte read is always pending on it, whose
// event the event loop waits on, and its writes are waited for no longer than their time-out.
// (Windows serialises all input and output on a synchronous handle, so a read that waited
// there would hold every write.)

#include "keyer/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace pelorin {

namespace {

HANDLE toHandle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

BYTE dcbParity(Parity parity) {
    switch (parity) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    default: return NOPARITY;
    }
}

BYTE dcbStopBits(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::One: return ONESTOPBIT;
    case StopBits::OneAndHalf: return ONE5STOPBITS;
    default: return TWOSTOPBITS;
    }
}

void clearLineErrors(HANDLE port) {
    DWORD errors = 0;
    ClearCommError(port, &errors, nullptr);
}

// Whether the error of the failed read or write just made means that the device is gone:
// the errors of a USB adapter that was pulled out, and Wine's for a terminal that hung up
// (EIO: ERROR_NOT_READY; an overlapped read: ERROR_BROKEN_PIPE). A line error that aborted
// the call (where the driver has fAbortOnError set) is cleared, so that the next call can work.
bool failureMeansLineGone(PortHandle port) {
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY: return true;
    case ERROR_OPERATION_ABORTED: clearLineErrors(toHandle(port)); return false;
    default: return false;
    }
}

// Why CreateFileW refused a port. Windows refuses a port that another program has open with
// access denied (share mode 0); Wine, which does not keep to the share mode on serial
// devices, says busy or sharing violation where the device itself is taken.
OpenVerdict verdictFor(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenVerdict::NoDevice;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return OpenVerdict::HeldByAnotherProgram;
    default: return OpenVerdict::NotTold;
    }
}

// Read and write, share mode 0 (exclusive), no security attributes, open existing, the flags
// given, no template.
HANDLE openDevice(const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

// Waits for the overlapped operation to end, but no longer than `milliseconds`; one that has
// not ended by then is cancelled. Whether it succeeded, with the bytes it moved; GetLastError
// tells why not.
bool finish(HANDLE port, OVERLAPPED& operation, DWORD milliseconds, DWORD& moved) {
    if (WaitForSingleObject(operation.hEvent, milliseconds) == WAIT_TIMEOUT) {
        CancelIoEx(port, &operation);
    }
    return GetOverlappedResult(port, &operation, &moved, TRUE) != FALSE;
}

// An overlapped port's operations, each with its own manual-reset event, and the byte that the
// pending read takes.
class OverlappedPort {
public:
    OverlappedPort() {
        reading_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        writing_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~OverlappedPort() {
        if (reading_.hEvent != nullptr) CloseHandle(reading_.hEvent);
        if (writing_.hEvent != nullptr) CloseHandle(writing_.hEvent);
    }
    OverlappedPort(const OverlappedPort&) = delete;
    OverlappedPort& operator=(const OverlappedPort&) = delete;

    bool usable() const { return reading_.hEvent != nullptr && writing_.hEvent != nullptr; }
    HANDLE readEvent() const { return reading_.hEvent; }
    void setTimeouts(const WriteTimeouts& timeouts) { timeouts_ = timeouts; }

    Transfer write(HANDLE port, std::span<const std::uint8_t> bytes) {
        DWORD written = 0;
        if (!WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &writing_) &&
            GetLastError() != ERROR_IO_PENDING) {
            return {0, failureMeansLineGone(reinterpret_cast<PortHandle>(port))};
        }
        // Within the time that the driver was given for it, which not every driver keeps.
        // Timed out, by the driver or by the cancel, it is as a synchronous write that timed
        // out; the rule of failureMeansLineGone holds for both.
        if (!finish(port, writing_, writeTimeLimit(bytes.size()), written)) {
            return {static_cast<std::int32_t>(written),
                    failureMeansLineGone(reinterpret_cast<PortHandle>(port))};
        }
        return {static_cast<std::int32_t>(written), false};
    }

    // The pending read's byte, if it has come, and what else waits (ClearCommError), up to
    // the buffer's size; then the next read is left pending. A read that ends in an error is
    // the line gone (a hang-up ends it with ERROR_BROKEN_PIPE), and none is issued after it.
    Transfer read(HANDLE port, std::span<std::uint8_t> buffer) {
        if (gone_) return {0, true};
        if (buffer.empty()) return {};
        if (!pending_ && !startRead(port)) return lose();
        DWORD got = 0;
        if (!GetOverlappedResult(port, &reading_, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return {};
            pending_ = false;
            // A line error that aborted the read (where the driver has fAbortOnError set) is
            // cleared, and the next read can work.
            if (GetLastError() != ERROR_OPERATION_ABORTED) return lose();
            clearLineErrors(port);
            return startRead(port) ? Transfer{} : lose();
        }
        pending_ = false;
        std::size_t count = 0;
        if (got == 1) buffer[count++] = first_;
        count += readWaiting(port, buffer.subspan(count));
        if (!gone_ && !startRead(port)) gone_ = true;
        return {static_cast<std::int32_t>(count), false};
    }

    // What is pending ends before the port closes: the read's buffer and event go with it.
    void cancel(HANDLE port) {
        CancelIoEx(port, nullptr);
        DWORD ignored = 0;
        if (pending_) GetOverlappedResult(port, &reading_, &ignored, TRUE);
        pending_ = false;
    }

private:
    // How long a write of `count` bytes may take, as the driver's time-outs say (none: no limit).
    DWORD writeTimeLimit(std::size_t count) const {
        if (timeouts_.perByteMs == 0 && timeouts_.constantMs == 0) return INFINITE;
        const std::uint64_t limit =
            std::uint64_t{timeouts_.perByteMs} * count + timeouts_.constantMs;
        return static_cast<DWORD>(std::min<std::uint64_t>(limit, INFINITE - 1));
    }

    // Issues the one-byte read that ends when a byte comes (or the line goes); false when
    // it fails at once.
    bool startRead(HANDLE port) {
        if (!ReadFile(port, &first_, 1, nullptr, &reading_) && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        pending_ = true;
        return true;
    }

    // The bytes that have come beside the pending read's: they are there, so the read ends
    // at once (bounded all the same, as the driver may drop them meanwhile).
    std::size_t readWaiting(HANDLE port, std::span<std::uint8_t> buffer) {
        DWORD errors = 0;
        COMSTAT status{};
        if (buffer.empty() || !ClearCommError(port, &errors, &status) || status.cbInQue == 0) {
            return 0;
        }
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size(), status.cbInQue));
        DWORD got = 0;
        if (!ReadFile(port, buffer.data(), wanted, nullptr, &reading_) &&
            GetLastError() != ERROR_IO_PENDING) {
            gone_ = true;
            return 0;
        }
        constexpr DWORD WaitingBytesLimitMs = 100;
        if (!finish(port, reading_, WaitingBytesLimitMs, got) &&
            GetLastError() != ERROR_OPERATION_ABORTED) {
            gone_ = true;
        }
        return got;
    }

    Transfer lose() {
        gone_ = true;
        return {0, true};
    }

    OVERLAPPED reading_{};
    OVERLAPPED writing_{};
    WriteTimeouts timeouts_;
    std::uint8_t first_ = 0;  // what the pending read takes
    bool pending_ = false;    // a read is pending on reading_
    bool gone_ = false;       // a read ended in an error: the line is gone
};

class Win32SerialPort final : public SerialPort {
public:
    // Each open asks Windows afresh: nothing is kept from one to the next.
    void beginSearch() override {}

    PortHandle open(std::u16string_view devicePath, OpenPurpose purpose) override {
        const std::wstring path(devicePath.begin(), devicePath.end());
        if (purpose == OpenPurpose::Keep) {
            auto overlapped = std::make_unique<OverlappedPort>();
            HANDLE handle = overlapped->usable() ? openDevice(path, FILE_FLAG_OVERLAPPED)
                                                 : INVALID_HANDLE_VALUE;
            const OpenVerdict verdict = handle == INVALID_HANDLE_VALUE ? verdictFor(GetLastError())
                                                                       : OpenVerdict::Opened;
            lastVerdict_ = verdict;
            if (handle != INVALID_HANDLE_VALUE) {
                const auto port = reinterpret_cast<PortHandle>(handle);
                overlapped_[port] = std::move(overlapped);
                return port;
            }
            // A port that is not there, or taken, is so for a synchronous open too; a driver
            // that refused overlapped input and output gets one, read by polling.
            if (verdict != OpenVerdict::NotTold) return NoPortHandle;
        }
        // Flags 0: synchronous, not overlapped.
        HANDLE handle = openDevice(path, 0);
        lastVerdict_ = handle == INVALID_HANDLE_VALUE ? verdictFor(GetLastError())
                                                      : OpenVerdict::Opened;
        if (handle == INVALID_HANDLE_VALUE) return NoPortHandle;
        return reinterpret_cast<PortHandle>(handle);
    }

    // The verdict alone, for the title: a program of the GUI subsystem has no standard error
    // to tell more on.
    OpenOutcome lastOpenOutcome() const override { return {.verdict = lastVerdict_}; }

    bool recommendQueueSizes(PortHandle port, std::uint32_t inputBytes,
                             std::uint32_t outputBytes) override {
        return SetupComm(toHandle(port), inputBytes, outputBytes) != FALSE;
    }

    LineResult changeLineSettings(PortHandle port, const LineChanges& changes) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(toHandle(port), &dcb)) return LineResult::ReadRefused;
        // These fields and no others; the rest keep what the driver reported.
        dcb.BaudRate = changes.baudRate;
        dcb.fParity = changes.parityCheck ? TRUE : FALSE;
        dcb.Parity = dcbParity(changes.parity);
        dcb.ByteSize = changes.byteSize;
        dcb.StopBits = dcbStopBits(changes.stopBits);
        dcb.fOutxCtsFlow = changes.ctsOutputFlow ? TRUE : FALSE;
        dcb.fRtsControl = changes.rtsRaised ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        if (!SetCommState(toHandle(port), &dcb)) return LineResult::WriteRefused;
        return LineResult::Changed;
    }

    bool setTimeouts(PortHandle port, const WriteTimeouts& timeouts) override {
        COMMTIMEOUTS commTimeouts{};
        OverlappedPort* overlapped = overlappedOf(port);
        // Synchronous: a read returns at once with what has arrived, as one that waited would
        // hold every write on the handle until it ended. Overlapped: no read time-out, so that
        // the pending read ends when a byte comes and not at once (which would spin).
        commTimeouts.ReadIntervalTimeout = overlapped != nullptr ? 0 : MAXDWORD;
        commTimeouts.ReadTotalTimeoutMultiplier = 0;
        commTimeouts.ReadTotalTimeoutConstant = 0;
        if (overlapped != nullptr) overlapped->setTimeouts(timeouts);
        commTimeouts.WriteTotalTimeoutMultiplier = timeouts.perByteMs;
        commTimeouts.WriteTotalTimeoutConstant = timeouts.constantMs;
        return SetCommTimeouts(toHandle(port), &commTimeouts) != FALSE;
    }

    bool discardInput(PortHandle port) override {
        return PurgeComm(toHandle(port), PURGE_RXCLEAR) != FALSE;
    }

    Transfer write(PortHandle port, std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return {};
        if (OverlappedPort* overlapped = overlappedOf(port)) {
            return overlapped->write(toHandle(port), bytes);
        }
        DWORD written = 0;
        if (!WriteFile(toHandle(port), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
            return {0, failureMeansLineGone(port)};
        }
        return {static_cast<std::int32_t>(written), false};
    }

    Transfer read(PortHandle port, std::span<std::uint8_t> buffer) override {
        if (OverlappedPort* overlapped = overlappedOf(port)) {
            return overlapped->read(toHandle(port), buffer);
        }
        const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), INT32_MAX));
        DWORD got = 0;
        if (!ReadFile(toHandle(port), buffer.data(), size, &got, nullptr)) {
            return {0, failureMeansLineGone(port)};
        }
        return {static_cast<std::int32_t>(got), false};
    }

    std::optional<int> readableDescriptor(PortHandle) const override { return std::nullopt; }

    // The pending read's event on a kept port; a synchronous one is polled.
    void* signalledHandle(PortHandle port) const override {
        const OverlappedPort* overlapped = overlappedOf(port);
        return overlapped != nullptr ? overlapped->readEvent() : nullptr;
    }

    // What is pending is cancelled, and what the driver still holds to send is dropped (the
    // shutdown has waited for the line already): a driver may make CloseHandle wait for it, on
    // a line that flow control or a stalled adapter holds.
    void close(PortHandle port) override {
        const auto overlapped = overlapped_.find(port);
        if (overlapped != overlapped_.end()) overlapped->second->cancel(toHandle(port));
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(toHandle(port), &errors, &status) && status.cbOutQue > 0) {
            PurgeComm(toHandle(port), PURGE_TXABORT | PURGE_TXCLEAR);
        }
        CloseHandle(toHandle(port));
        if (overlapped != overlapped_.end()) overlapped_.erase(overlapped);
    }

private:
    OverlappedPort* overlappedOf(PortHandle port) const {
        const auto found = overlapped_.find(port);
        return found == overlapped_.end() ? nullptr : found->second.get();
    }

    OpenVerdict lastVerdict_ = OpenVerdict::NotTold;
    std::map<PortHandle, std::unique_ptr<OverlappedPort>> overlapped_;
};

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort() { return std::make_unique<Win32SerialPort>(); }

}  // namespace pelorin
