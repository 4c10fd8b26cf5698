#pragma once

// Calling: a memory key held down sends its text again and again, each time a pause after the
// keyer has keyed it, until the operator answers. The pause is real time from the keyer's idle
// after the text's last character (for a keyer that says nothing, from the end of the keying as
// the pump models it) to the next text's first byte at the keyer; the key shows the seconds
// left. A touch on any key that sends (RX too), a break-in, the line's loss and the end of host
// mode end it; the speed keys do not. Portable: the event loop hands over the pointer's presses
// at their times and runs it after each run of the session; it says when it must run next.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/key_actions.h"
#include "app/key_cues.h"
#include "clock/clock.h"
#include "keyer/keyer_pump.h"
#include "ui/key_layout.h"

namespace pelorin {

// How long a memory key is held down before it calls.
inline constexpr std::chrono::milliseconds CallingHold{800};

class Calling {
public:
    // The pause between the calls; nothing: no key calls, and a long press is a press. Where
    // the seconds left are also shown in tenths (stripText), the loop wakes for each tenth.
    explicit Calling(std::optional<std::chrono::milliseconds> pause, bool showsTenths = false)
        : pause_(pause), tenthsShown_(showsTenths) {}

    // A pointer went down on the key, or came up from it (after the Click of its release).
    // A press on any key but a speed key ends calling; one on a memory key may call.
    void pointerDown(KeyId key, TimePoint now);
    void pointerUp(KeyId key);
    // A Click of the key: whether its action is to be carried out. Not for the release of a
    // long press that began calling, nor for a touch of the calling key, which only ends it.
    // A Click of any key but a speed key ends calling (the Space bar gives no pointer press).
    bool clicked(KeyId key);

    // After each run of the session: ends calling when no port is open or the keyer's paddle
    // broke in; begins calling with a memory key held for CallingHold, its text handed to the
    // pump as a touch hands it; begins the pause once the keyer has keyed the text; hands the
    // text over again, as the memory texts hold it then, when the pause is over. Shows the
    // calling key's label, and the pause's look through the cues.
    void update(bool portOpen, KeyActionContext& actions, KeyCues& cues, TimePoint now);

    // When update must run although nothing else happens: the end of a hold, the end of the
    // keying where the keyer says nothing, a poll interval on where only a read shows the
    // keyer's idle, and in the pause each change of the seconds shown and its end.
    std::optional<TimePoint> nextWakeUp(const KeyerPump& pump, TimePoint now) const;

    // The key that calls; nothing while none does.
    std::optional<KeyId> key() const;
    // In the pause: when it ends, with the next text's first byte at the keyer.
    std::optional<TimePoint> pauseEndsAt() const;
    // The calling key's name, and in the pause the seconds left in tenths, rounded up, with a
    // decimal comma: "M1 · 2,5 s"; empty while no key calls.
    std::u16string stripText(TimePoint now) const;

private:
    // The text of one call: its first and last cumulative text byte, and when the line will
    // have carried the last one.
    struct Text {
        std::uint64_t firstByte = 0;
        std::uint64_t lastByte = 0;
        std::optional<TimePoint> carriedAt;  // once written
    };
    struct Call {
        KeyId key = 0;
        std::uint64_t breakIns = 0;  // the pump's count when calling began
        Text text;
        std::optional<TimePoint> pauseFrom;  // the keyer's idle after the text
    };
    struct Hold {
        KeyId key = 0;
        TimePoint downAt{};
        bool called = false;  // the hold has begun calling
    };

    // Hands the key's text to the pump as a touch does; the text, where one was queued.
    static std::optional<Text> queue(KeyId key, KeyActionContext& actions, KeyCues& cues);
    // Whether the keyer has spoken since the call's text began, so that it will say when it
    // is idle.
    static bool heard(const Call& call, const KeyerPump& pump);
    // The keyer's idle after the text; nothing before it.
    std::optional<TimePoint> keyedAt(Call& call, const KeyerPump& pump, TimePoint now) const;
    // The text's next call goes to the pump at this time, so that its first byte reaches the
    // keyer when the pause is over.
    TimePoint queueAt(const Call& call, const KeyerPump& pump) const;
    // The label that the calling key shows: the seconds left after its name where they fit,
    // else alone, in the pause; its name otherwise.
    void showLabel(KeyActionContext& actions, TimePoint now);

    std::optional<std::chrono::milliseconds> pause_;
    bool tenthsShown_;
    std::optional<Hold> held_;
    std::optional<KeyId> swallowed_;  // the next Click of this key does nothing
    std::optional<Call> call_;
    // The key relabelled for the pause, and the label it shows.
    std::optional<std::pair<KeyId, std::u16string>> labelled_;
};

// The whole seconds left of a pause, rounded up; at least 1.
std::int64_t secondsShown(std::chrono::microseconds left);
// The tenths of a second left of a pause, rounded up; at least 1.
std::int64_t tenthsShown(std::chrono::microseconds left);

}  // namespace pelorin
