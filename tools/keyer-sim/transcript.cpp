/*
 * Turns timed events into transcript lines. The event overload picks the text by the event's type,
 * with signText() and replyText() composing the longer ones, and passes it to the text overload,
 * which puts formatTime()'s stamp in front. Nothing here keeps state between lines.
 */
#include "tools/keyer-sim/transcript.h"

#include <cstdio>
#include <type_traits>

#include "tools/keyer-sim/byte_text.h"
#include "tools/keyer-sim/simulated_keyer.h"

namespace pelorin::keyersim {
namespace {

std::string signText(const event::SignStarted& started) {
    char text[64];
    // Label and code go in with explicit lengths, since a bare %s would read on to a terminating
    // null. Padding the label to three columns lines the codes up for labels of one to three
    // letters.
    std::snprintf(text, sizeof text, "keying %-3.*s %.*s",
                  static_cast<int>(started.sign.label.size()), started.sign.label.data(),
                  static_cast<int>(started.sign.code.size()), started.sign.code.data());
    std::string line = text;
    // A prosign is written as its letters; the byte that asked for it follows.
    if (started.sign.label.size() > 1) {
        line += std::string("  (\"") + static_cast<char>(started.byte) + "\")";
    }
    return line;
}

std::string replyText(const event::Reply& reply) {
    std::string meaning;
    switch (reply.kind) {
    case event::Reply::Kind::Version: meaning = "version " + std::to_string(reply.byte); break;
    case event::Reply::Kind::Status: meaning = describeStatus(reply.byte); break;
    case event::Reply::Kind::Echo: meaning = "echo"; break;
    }
    return "sent " + hexByte(reply.byte) + " (" + meaning + ")";
}

}  // namespace

std::string formatTime(Micros time) {
    // Rounded to the nearest millisecond before the split, so that a carry reaches the seconds:
    // 999,600 microseconds become 1000 ms, printed as 1.000.
    const long long milliseconds = (time.count() + 500) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%5lld.%03lld", milliseconds / 1000, milliseconds % 1000);
    return text;
}

std::string transcriptLine(Micros time, const std::string& text) {
    return formatTime(time) + "  " + text;
}

std::optional<std::string> transcriptLine(const TimedEvent& timed, bool raw) {
    return std::visit(
        [&](const auto& event) -> std::optional<std::string> {
            using Kind = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Kind, event::Report>) {
                return transcriptLine(timed.time, event.text);
            } else if constexpr (std::is_same_v<Kind, event::SignStarted>) {
                return transcriptLine(timed.time, signText(event));
            } else if constexpr (std::is_same_v<Kind, event::Reply>) {
                return transcriptLine(timed.time, replyText(event));
            } else if constexpr (std::is_same_v<Kind, event::WordSpace>) {
                return transcriptLine(timed.time, "keying space");
            } else if constexpr (std::is_same_v<Kind, event::Received>) {
                if (raw) return transcriptLine(timed.time, "received " + byteInWords(event.byte));
                return std::nullopt;
            } else {
                // Every other event type ends up here and shows nothing, so a new type stays out
                // of the transcript until it gets a branch of its own.
                return std::nullopt;
            }
        },
        timed.event);
}

}  // namespace pelorin::keyersim
