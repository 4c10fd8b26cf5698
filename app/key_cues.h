#pragma once

// What the keys show of the link and of the sending. While no port is open every key is drawn
// inactive, as a touch then sends nothing. A memory key is lit from its touch until the keyer
// has keyed its text: its last byte written and the keyer's status then idle, or with a keyer
// that never answered (and so sends no status), its last byte carried by the line. RX is lit
// while anything is being keyed or waits in the program, as the place to touch to stop; RX, a
// break-in and the end of host mode put every key back. Portable: the model follows the pump
// and the touches, and the window only draws what it says.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "clock/clock.h"
#include "keyer/keyer_pump.h"
#include "settings/memory_texts.h"
#include "ui/key_layout.h"
#include "ui/key_look.h"

namespace pelorin {

// A keyer that answers host open yet sends no status after a text has reached it while it was
// idle keys none of it (characters without a Morse code): the keys go back this long after.
inline constexpr std::chrono::milliseconds QuietKeyerWait{1000};

class KeyCues {
public:
    // Every key Normal, as the window draws it when it opens.
    KeyCues();

    // After each run of the session: follows whether a port is open (the session's word on
    // it, as the title's), what the pump wrote and what the keyer said.
    void update(bool portOpen, const KeyerPump& pump, TimePoint now);
    // After the key's action has handed what it sends to the pump (since the last update).
    void touched(KeyId key, const KeyerPump& pump);

    // The keys whose look changed since the last call, in layout order.
    std::vector<ShownKeyLook> changedLooks();
    // When update must run although nothing else happens: while a key is lit, when its text's
    // last byte will have left the line (a keyer without status), when the keyer has been quiet
    // long enough, or a poll interval on, where only a read of the port shows the keyer's status.
    std::optional<TimePoint> nextWakeUp(const KeyerPump& pump, TimePoint now) const;

private:
    // The cumulative text byte that ends a touch's text, and when the line will have carried it.
    struct Sending {
        std::uint64_t lastByte = 0;
        std::optional<TimePoint> carriedAt;  // once written
    };

    bool keyed(Sending& sending, const KeyerPump& pump, TimePoint now) const;
    // When keyed() can become true without a byte from the keyer; nothing while it cannot.
    std::optional<TimePoint> keyedWithoutStatusAt(const Sending& sending,
                                                  const KeyerPump& pump) const;
    void putBack();
    void setLooks();

    bool inactive_ = false;
    std::uint64_t textBytes_ = 0;  // written and waiting, at the last update or touch
    std::uint64_t breakIns_ = 0;
    std::optional<Sending> last_;  // the last text of any key: RX
    std::array<std::optional<Sending>, std::tuple_size_v<MemoryTexts>> memory_;  // M1 to M4
    std::array<KeyLook, KeyLayout.size()> looks_{};
    std::array<KeyLook, KeyLayout.size()> shown_{};
};

}  // namespace pelorin
