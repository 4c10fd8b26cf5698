"""Both builds against keyer-sim far away:

* the keyer far away (keyer-sim's --line-delay): the 300-character text at 30 wpm over
  a line of 0, 100, 250 and 1000 ms one way, and with a 5-s stall of the line at 25 ms
  (begun 0.5 s after M1): the characters keyed and dropped, and the keying-efficiency
  ratio (first key-down to last key-up over the Morse duration of what was keyed; 1.000
  when the keyer never waited); the same ratio for 300 short characters at 12 wpm
  without delay; RX 1 s after M1 to the 0A at the keyer over a line of 0 and of 250 ms
  (5 times each). --remote-line measures these alone.
"""

from __future__ import annotations

import contextlib
import statistics
import time
from dataclasses import dataclass, field

from station.builds import Build
from station.keyer_sim import Summary, keying_ratio

from keyer_runs import CONTEST_TEXT, KeyPointer, keyer_run, rx_after_memory_key, transcript_has
from measuring import progress, wait_until

# 300 characters of the shortest signs, keyed at 12 wpm in a little over two minutes.
QUICK_TEXT = ("EEEEE IEIE " * 28)[:300]
# The keyer far away: one-way delays of the line (keyer-sim's --line-delay), and a stall of
# the line with the connection left open (one-way delay, stall, both in ms, and when after M1).
LINE_DELAYS = (0, 100, 250, 1000)
LINE_STALL = (25, 5000)
STALL_AFTER_M1 = 0.5  # seconds: while the program still writes the text's first bytes
REMOTE_RX_DELAYS = (0, 250)
REMOTE_RX_RUNS = 5


@dataclass
class RemoteText:
    """A text over a line far away: keyer-sim's summary, and the keying-efficiency ratio."""

    summary: Summary
    ratio: float | None


def remote_text(build: Build, text: str, wpm: int, line_delay_ms: int,
                stall_ms: int | None = None) -> RemoteText:
    """The text at `wpm` over a line with the one-way delay (and a stall of the line begun
    STALL_AFTER_M1 after M1), keyed to its end: the program closes once keyer-sim has keyed
    the last of its bytes and gone idle."""
    delay = line_delay_ms / 1000
    with keyer_run(build, ["--exit-on-close", "--line-delay", str(line_delay_ms)],
                   text) as (keyer, run):
        # Host open may go out more than once before its answer is back.
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30 + 4 * delay, "start-up")
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            for _ in range((wpm - 12) // 2):
                pointer.press("+2")
            wait_until(lambda: transcript_has(keyer, "speed %d wpm" % wpm), 10 + 2 * delay,
                       "speed %d wpm" % wpm)
            sent_before = len(keyer.received())
            pressed = pointer.press("M1")
            if stall_ms:
                time.sleep(max(0.0, pressed + STALL_AFTER_M1 - keyer.clock()))
                keyer.stall_line(stall_ms)
        last = sent_before + len(text)
        wait_until(lambda: len(keyer.received()) >= last, 900, "the text's last byte")
        received = keyer.received()
        first, after = received[sent_before].entry, received[last - 1].entry
        wait_until(lambda: any(entry.text.startswith("sent C0")
                               for entry in keyer.entries()[after:]), 900,
                   "the keyer idle after the text")
        run.press("alt+F4")
        run.wait_exit()
        keyer.wait_exit(quiet_for=30)
        return RemoteText(keyer.summary(), keying_ratio(keyer.entries(), wpm, after=first))


@dataclass
class RemoteFigures:
    """What one build measured against a keyer far away."""

    texts: dict[str, RemoteText] = field(default_factory=dict)  # by the line's description
    slow_ratio: float | None = None  # QUICK_TEXT at 12 wpm, no delay
    rx: dict[int, list[float]] = field(default_factory=dict)  # by the line's delay


def measure_remote(build: Build) -> RemoteFigures:
    figures = RemoteFigures()
    lines = [("%d ms" % delay, delay, None) for delay in LINE_DELAYS]
    lines.append(("%d ms, a %d-s stall" % (LINE_STALL[0], LINE_STALL[1] // 1000), *LINE_STALL))
    for name, delay, stall in lines:
        progress("%s: the %d-character text at 30 wpm, a line of %s" % (
            build.name, len(CONTEST_TEXT), name))
        figures.texts[name] = remote_text(build, CONTEST_TEXT, 30, delay, stall)
    progress("%s: %d short characters at 12 wpm, no delay" % (build.name, len(QUICK_TEXT)))
    figures.slow_ratio = remote_text(build, QUICK_TEXT, 12, 0).ratio
    for delay in REMOTE_RX_DELAYS:
        progress("%s: RX 1 s after M1 over a line of %d ms, %d times" % (
            build.name, delay, REMOTE_RX_RUNS))
        figures.rx[delay] = rx_after_memory_key(build, REMOTE_RX_RUNS, delay)
    return figures


def ratio_text(ratio: float | None) -> str:
    return "%.4f" % ratio if ratio is not None else "none (not idle after the text)"


def print_remote_figures(figures: RemoteFigures) -> None:
    print("  Against keyer-sim far away (--line-delay, one way), buffer 128")
    for name, text in figures.texts.items():
        summary = text.summary
        print("    %-20s %d-character text at 30 wpm: %3d keyed, %3d dropped by a full buffer, "
              "%d otherwise; keying efficiency %s" % (
                  name + ":", len(CONTEST_TEXT), len(summary.keyed), summary.full,
                  summary.dropped + summary.skipped + summary.lower_case + summary.not_keyed,
                  ratio_text(text.ratio)))
    print("    keying efficiency, %d short characters at 12 wpm without delay: %s" % (
        len(QUICK_TEXT), ratio_text(figures.slow_ratio)))
    for delay, times in figures.rx.items():
        print("    RX 1 s after M1 over %d ms, release to 0A at the keyer (%d times): median "
              "%.1f ms, max %.1f ms" % (delay, len(times), statistics.median(times) * 1000,
                                        max(times) * 1000))
