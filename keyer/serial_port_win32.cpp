// The serial seam on Win32: one system call per step, in the order and with the arguments
// that the link's open steps give. Which values, and what a failure means, is decided in
// keyer_link.cpp.

#include "keyer/serial_port.h"

#include <windows.h>

#include <algorithm>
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

// Whether the error of the failed read or write just made means that the device is gone:
// the errors of a USB adapter that was pulled out, and Wine's for a terminal that hung up
// (EIO: ERROR_NOT_READY). A line error that aborted the call (where the driver has
// fAbortOnError set) is cleared, so that the next call can work.
bool failureMeansLineGone(PortHandle port) {
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY: return true;
    case ERROR_OPERATION_ABORTED: {
        DWORD errors = 0;
        ClearCommError(toHandle(port), &errors, nullptr);
        return false;
    }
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

class Win32SerialPort final : public SerialPort {
public:
    // Each open asks Windows afresh: nothing is kept from one to the next.
    void beginSearch() override {}

    PortHandle open(std::u16string_view devicePath) override {
        const std::wstring path(devicePath.begin(), devicePath.end());
        // Read and write, share mode 0 (exclusive), no security attributes, open existing,
        // flags 0 (so not overlapped), no template.
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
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
        // A read returns at once with what has arrived: a read that waited would hold every
        // write on this synchronous handle until it ended.
        commTimeouts.ReadIntervalTimeout = MAXDWORD;
        commTimeouts.ReadTotalTimeoutMultiplier = 0;
        commTimeouts.ReadTotalTimeoutConstant = 0;
        commTimeouts.WriteTotalTimeoutMultiplier = timeouts.perByteMs;
        commTimeouts.WriteTotalTimeoutConstant = timeouts.constantMs;
        return SetCommTimeouts(toHandle(port), &commTimeouts) != FALSE;
    }

    bool discardInput(PortHandle port) override {
        return PurgeComm(toHandle(port), PURGE_RXCLEAR) != FALSE;
    }

    Transfer write(PortHandle port, std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return {};
        DWORD written = 0;
        if (!WriteFile(toHandle(port), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
            return {0, failureMeansLineGone(port)};
        }
        return {static_cast<std::int32_t>(written), false};
    }

    Transfer read(PortHandle port, std::span<std::uint8_t> buffer) override {
        const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), INT32_MAX));
        DWORD got = 0;
        if (!ReadFile(toHandle(port), buffer.data(), size, &got, nullptr)) {
            return {0, failureMeansLineGone(port)};
        }
        return {static_cast<std::int32_t>(got), false};
    }

    // Reads are polled: Windows gives a serial handle nothing for the message loop to watch.
    std::optional<int> readableDescriptor(PortHandle) const override { return std::nullopt; }

    // What the driver still holds to send is dropped first (the shutdown has waited for the
    // line already): a driver may make CloseHandle wait for it, on a line that flow control
    // or a stalled adapter holds.
    void close(PortHandle port) override {
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(toHandle(port), &errors, &status) && status.cbOutQue > 0) {
            PurgeComm(toHandle(port), PURGE_TXABORT | PURGE_TXCLEAR);
        }
        CloseHandle(toHandle(port));
    }

private:
    OpenVerdict lastVerdict_ = OpenVerdict::NotTold;
};

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort() { return std::make_unique<Win32SerialPort>(); }

}  // namespace pelorin
