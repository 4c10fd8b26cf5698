#pragma once

// The one pump that owns the keyer's port while the program runs. The start-up, the keys and
// the shutdown hand it what they send; it writes that at the line's own pace, reads what the
// keyer sends back and acts on it: the answer to host open, the status that says "stop
// sending" or reports a break-in. Text also waits while enough is ahead of the keyer's keying
// as the pump models it (keying_model.h), which a status that a slow line delays cannot
// promise. Portable and without threads: the time is an argument, and the event loop runs
// the pump after every event and at the time that nextWakeUp names, so a write never holds
// the loop for longer than the line needs for a few bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "keyer/keyer_commands.h"
#include "keyer/keyer_link.h"
#include "keyer/keyer_link_state.h"
#include "keyer/keyer_replies.h"
#include "keyer/keying_model.h"
#include "text/code_page.h"

namespace pelorin {

// How the pump learns that the keyer has sent something.
enum class KeyerReads : std::uint8_t {
    // The event loop wakes when the port has bytes to read or its line goes (POSIX: the
    // descriptor; Win32: the pending read's event).
    Watched,
    // Nothing wakes the loop, so the pump reads on a timer while it waits (Win32, where a
    // driver refused an overlapped open).
    Polled,
};

// The times and the limit that the pump keeps to.
struct KeyerPumpTiming {
    std::chrono::microseconds byteTime;  // one byte on the line
    // While nothing at all has come back, host open goes out again this long after the one
    // before, up to hostOpens times in all.
    std::chrono::microseconds hostOpenRetry{std::chrono::seconds(1)};
    int hostOpens = 5;
    // After the first host open, the wait for its answer gives up.
    std::chrono::microseconds answerWait{std::chrono::seconds(5)};
    // With KeyerReads::Polled: how often the pump reads while it waits for the keyer.
    std::chrono::microseconds pollInterval{std::chrono::milliseconds(10)};
    // At most this many bytes wait in the program, commands and text: over three hours of
    // text at 30 wpm. A keyer that says "stop sending" for ever would otherwise let the
    // program grow by every text touched.
    std::size_t heldBytesLimit = 64 * 1024;
    // Text goes out only while fewer characters than this are ahead of the modelled keying:
    // a keyer whose line delays by D then holds at most these and what it keys in D. At
    // 30 wpm 16 of the shortest characters (E, 160 ms) are 2.5 s of keying, ample for a late
    // wake-up or a USB adapter's latency, so that a keyer without delay never waits for text;
    // and far below the "stop sending" of a keyer's buffer. Only while the keyer talks: one
    // that has not answered may not have taken the speed. 0 bounds nothing.
    std::size_t charactersAhead = 16;
    // A byte read that repeats one written and carried at most this long before is the echo
    // of a loopback plug or an echoing device, no reply (WrittenEchoes): a few byte times,
    // for the echo's own byte time back and an adapter's latency.
    int echoByteTimes = 3;
};

// How long the line takes to carry one byte: a start bit, the data bits, a parity bit where
// there is parity and the stop bits, at the baud rate, rounded up to whole microseconds (11
// bits at 1200 baud: 9167 us).
constexpr std::chrono::microseconds byteTimeOf(const SerialSettings& settings) {
    const std::int64_t halfBits = 2 * (1 + settings.dataBits + (settings.parity != 0 ? 1 : 0)) +
                                  static_cast<std::int64_t>(settings.stopBits * 2.0f);
    const std::int64_t halfBitRate = 2 * std::int64_t{settings.baudRate};
    return std::chrono::microseconds((halfBits * 1'000'000 + halfBitRate - 1) / halfBitRate);
}

inline constexpr KeyerPumpTiming KeyerTiming{byteTimeOf(KeyerSerialSettings)};

// A status byte of the keyer, as the pump read it.
struct KeyerStatus {
    KeyerReply reply;
    TimePoint at{};                            // the run that read it
    std::uint64_t textBytesWrittenBefore = 0;  // textBytesWritten() when it was read
};

// The pump writes while the line has no more than this many bytes still to carry, so that a
// write on a real UART, which lasts until the line has carried its bytes, never blocks for long.
inline constexpr int BytesAheadOfTheLine = 2;

class KeyerPump {
public:
    // Texts become bytes in the code page, as the keyer takes them (keyer_text.h).
    KeyerPump(KeyerLink& link, CodePage& codePage, const KeyerPumpTiming& timing = KeyerTiming)
        : link_(link), codePage_(codePage), timing_(timing) {}
    KeyerPump(const KeyerPump&) = delete;
    KeyerPump& operator=(const KeyerPump&) = delete;

    // Writes host open at once, when a connection is open, and from then on waits for its
    // answer; the start-up that follows the answer sets the speed last handed in (12 before
    // any). Without a connection the pump stays without one. Also a new start on a port
    // opened again after its line went away: nothing of the old line is kept but the speed.
    void start(TimePoint now, KeyerReads reads);

    // Queues the text's bytes (encodeForKeyer) behind the text still waiting; they go out one
    // byte a write, each once every command queued has gone. A text that would make what
    // waits longer than heldBytesLimit is not queued, whole; what waits is kept.
    void sendText(std::u16string_view text);
    // Queues the command, whole: its bytes go out in one write, behind the commands queued
    // before it and ahead of all text not yet written, which the keyer would otherwise key
    // first (a speed takes effect at once in the keyer, also for the text it holds).
    // ClearBuffer drops the text still waiting, goes ahead of everything queued and is
    // written at once, whatever the line's pace.
    void sendCommand(const KeyerCommandEntry& command);

    // Reads what the keyer has sent and acts on it; repeats host open, or gives up waiting
    // for its answer, when the time has come; then writes what is due, while the line's pace
    // allows.
    void run(TimePoint now);

    // When run must be called next if nothing else happens; nothing while only an event (a
    // key, or bytes from the keyer on a watched port) can change anything.
    std::optional<TimePoint> nextWakeUp() const;

    // Drops everything queued and writes host close at once (unless the link has no
    // connection or its line is gone); the keyer out of host mode keys nothing more of ours.
    // Returns the time when the line will have carried it, nothing when nothing was written. From
    // then on the pump has no connection.
    std::optional<TimePoint> leaveHostMode(TimePoint now);

    KeyerLinkState state() const { return state_; }

    // What the keys' cues follow, read-only. The text bytes written since the pump was
    // made, and those that wait to be written.
    std::uint64_t textBytesWritten() const { return textBytesWritten_; }
    std::size_t textBytesWaiting() const { return text_.size(); }
    // The text bytes that wait to be written, and the keyer's keying of those written as the
    // pump models it: what the panel shows as being sent.
    const std::deque<std::uint8_t>& textWaiting() const { return text_; }
    const KeyingModel& keying() const { return keying_; }
    // The keyer's last status since the start, and how many of its statuses reported a
    // break-in since the pump was made.
    std::optional<KeyerStatus> lastStatus() const { return lastStatus_; }
    std::uint64_t breakIns() const { return breakIns_; }
    // When the line will have carried every byte written.
    TimePoint lineFreeAt() const { return lineFreeAt_; }
    // When the keyer will have keyed the last text byte written, as the pump models its keying
    // (keying_model.h); nothing when none has been written since its buffer was last emptied.
    std::optional<TimePoint> keyingEndsAt() const { return keying_.lastEnds(); }
    // How long the line takes to carry one byte, either way.
    std::chrono::microseconds byteTime() const { return timing_.byteTime; }
    KeyerReads reads() const { return reads_; }

private:
    struct Command {
        std::vector<std::uint8_t> bytes;
        bool clearsBuffer = false;  // ClearBuffer: written at once, whatever the line's pace
        std::optional<std::int64_t> speedWpm;  // SetSpeed's
    };
    // What goes out next: a command whole, or one byte of text.
    struct NextWrite {
        std::span<const std::uint8_t> bytes;
        bool isText = false;
        bool clearsBuffer = false;
    };

    bool writes() const {
        return state_ == KeyerLinkState::Talking || state_ == KeyerLinkState::NotAnswering;
    }
    bool accepts() const { return writes() || state_ == KeyerLinkState::AwaitingAnswer; }

    void readAll(TimePoint now);
    void receive(std::uint8_t byte);
    void awaitAnswer(TimePoint now);
    // The start-up after host open (mode, pin configuration, the speed), or the whole of it,
    // ahead of every command queued.
    void queueStartup(bool withHostOpen, const KeyerCommandEntry& speed);
    void writeDue(TimePoint now);
    // The first command queued, or without one the next byte of text unless the keyer says
    // stop; nothing when nothing may go.
    std::optional<NextWrite> nextWrite() const;
    // When the line's pace lets a write of `count` bytes go: at most BytesAheadOfTheLine
    // bytes, these included, still to carry.
    TimePoint paceAllowsAt(std::size_t count) const;
    // When the modelled keying lets the next byte of text go; with the line's pace, the
    // earliest time of the write.
    TimePoint keyingAllowsAt() const;
    TimePoint allowedAt(const NextWrite& next) const;
    void write(std::span<const std::uint8_t> bytes, TimePoint now);
    // The bytes that wait in the program, commands and text.
    std::size_t heldBytes() const;
    void dropText();
    // The keyer has emptied its buffer, or will once the line has carried what was written.
    void keyerCleared() { keying_.clear(); }
    void loseLine();

    KeyerLink& link_;
    CodePage& codePage_;
    KeyerPumpTiming timing_;
    KeyerReads reads_ = KeyerReads::Watched;
    KeyerLinkState state_ = KeyerLinkState::NoConnection;
    std::deque<Command> commands_;
    std::deque<std::uint8_t> text_;                 // the bytes of text not yet written
    KeyingModel keying_{keyer_code::StartupSpeed};  // of the text written
    TimePoint lastRun_{};
    WrittenEchoes echoes_{timing_.echoByteTimes * timing_.byteTime};
    TimePoint lineFreeAt_{};  // when the line will have carried every byte written
    TimePoint firstHostOpen_{};
    int hostOpensSent_ = 0;
    bool anythingReceived_ = false;
    // The keyer's last status said that its buffer is nearly full: text waits, commands not.
    bool keyerSaysStop_ = false;
    std::uint64_t textBytesWritten_ = 0;
    std::optional<KeyerStatus> lastStatus_;
    std::uint64_t breakIns_ = 0;
    // The last SetSpeed handed in, and the one that the start-up sends once the first host
    // open is answered (or the wait gives up): the last one at the start.
    KeyerCommandEntry speed_ = keyer_command::StartupSpeed;
    KeyerCommandEntry startupSpeed_ = speed_;
};

}  // namespace pelorin
