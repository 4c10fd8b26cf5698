"""Both builds calling against keyer-sim at the line's pace (--repeat-pause, M1 held down):

* the pause kept: M1 ("E") held for a second with --repeat-pause 2, over ten calls, from
  keyer-sim's idle after a call (its transcript's time) to the next call's first byte at it,
  against the pause (goal: within 20 ms of it);
* a letter ("Q") touched during the pause, and during the text ("TEST"): from the button's
  release to calling ended (in the pause: M1's first pixels out of its pause look, read
  straight from the X server; in the text: no next call comes) and to the letter at the keyer
  (5 times each);
* RX touched during a call ("TEST"), from its release to the 0A at the keyer (5 times);
* the CPU seconds over 60 s of calling, M1 ("E") with a pause of 3 s.
--calling measures these alone.
"""

from __future__ import annotations

import contextlib
import statistics
import time
from dataclasses import dataclass, field

from station import key_layout
from station.builds import Build
from station.keyer_sim import KeyerSim
from station.x_window import XPixels

from keyer_runs import KeyPointer, keyer_run, transcript_has
from measuring import CpuTime, cpu_time_text, idle_cpu_time, progress, wait_until

PAUSE_CALLS = 10
TOUCH_RUNS = 5
CPU_SECONDS = 60
HOLD = 1.0  # seconds that M1 is held down to call


@dataclass
class CallingFigures:
    """What one build measured while calling."""

    pauses: list[float] = field(default_factory=list)  # keyer's idle to the next first byte
    # where touched ("pause", "text") to (release to calling ended, release to Q at the keyer)
    letter: dict[str, list[tuple[float | None, float]]] = field(default_factory=dict)
    rx: list[float] = field(default_factory=list)
    cpu: CpuTime | None = None


def hold_m1(pointer: KeyPointer) -> float:
    """Holds M1 down for HOLD seconds; when it went down, on keyer-sim's clock."""
    x, y = pointer.keys["M1"].centre
    pointer.xtest.move(pointer.origin.x + x, pointer.origin.y + y)
    pointer.xtest.button(True)
    down = pointer.keyer.clock()
    time.sleep(HOLD)
    pointer.xtest.button(False)
    pointer.xtest.move(0, 0)
    return down


def first_bytes(keyer: KeyerSim, text: bytes, since: float) -> list[float]:
    """When each copy of the text that began after the time reached keyer-sim."""
    received = [arrival for arrival in keyer.received() if arrival.time > since]
    data = bytes(arrival.byte for arrival in received)
    starts, at = [], data.find(text)
    while at >= 0:
        starts.append(received[at].time)
        at = data.find(text, at + len(text))
    return starts


def idles(keyer: KeyerSim, since: float) -> list[float]:
    return [sent.time for sent in keyer.sent() if sent.meaning == "idle" and sent.time > since]


def kept_pauses(build: Build) -> list[float]:
    """PAUSE_CALLS + 1 calls of "E" with a pause of 2 s: each pause from the idle before it."""
    with keyer_run(build, [], "E", arguments=("--repeat-pause", "2")) as (keyer, run), \
            contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        down = hold_m1(pointer)
        wait_until(lambda: len(first_bytes(keyer, b"E", down)) > PAUSE_CALLS,
                   (PAUSE_CALLS + 1) * 4, "%d calls" % (PAUSE_CALLS + 1))
        calls = first_bytes(keyer, b"E", down)[:PAUSE_CALLS + 1]
        pointer.press("RX")
        return [call - max(idle for idle in idles(keyer, down) if idle < call)
                for call in calls[1:]]


def letter_touches(build: Build, during: str) -> list[tuple[float | None, float]]:
    """TOUCH_RUNS times: M1 ("TEST") held to call with a pause of 2 s, and Q touched 0.5 s
    into the pause or 0.5 s after the call's first byte: from its release to calling ended
    and to Q at the keyer."""
    figures = []
    with keyer_run(build, [], "TEST", arguments=("--repeat-pause", "2")) as (keyer, run), \
            contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer, \
            contextlib.closing(XPixels(run.window.display)) as screen:
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        m1 = key_layout.by_label(run.layout)["M1"]
        spot = (m1.x + 7, m1.y + m1.height - 7)  # inside M1's face, clear of its label
        for number in range(TOUCH_RUNS):
            progress("%s: Q during the %s of a call, %d of %d" % (build.name, during,
                                                                   number + 1, TOUCH_RUNS))
            down = hold_m1(pointer)
            wait_until(lambda: first_bytes(keyer, b"TEST", down), 10, "the call")
            if during == "pause":
                wait_until(lambda: idles(keyer, first_bytes(keyer, b"TEST", down)[0]), 10,
                           "idle")
            time.sleep(0.5)
            before = screen.pixel(run.window.id, *spot)
            queued = sum(1 for arrival in keyer.received() if arrival.byte == ord("Q"))
            touched = pointer.press("Q")
            pointer.xtest.move(0, 0)
            ended = None
            if during == "pause":
                while screen.pixel(run.window.id, *spot) == before:
                    if keyer.clock() > touched + 5:
                        raise RuntimeError("M1 stayed in its pause look")
                ended = keyer.clock() - touched
            wait_until(lambda: sum(1 for arrival in keyer.received()
                                   if arrival.byte == ord("Q")) > queued, 10, "Q")
            letter = [arrival.time for arrival in keyer.received()
                      if arrival.byte == ord("Q")][queued] - touched
            # Calling has ended: no next call within the pause and a second.
            time.sleep(3.5 if during == "text" else 2.5)
            if len(first_bytes(keyer, b"TEST", down)) > 1:
                raise RuntimeError("a call came after Q")
            if during == "text":
                ended = letter  # seen no sooner than the letter: by the call that does not come
            figures.append((ended, letter))
    return figures


def rx_during_calls(build: Build) -> list[float]:
    """TOUCH_RUNS times: M1 ("TEST") held to call, RX 0.5 s after the second call's first
    byte; from its release to the 0A at the keyer."""
    times = []
    with keyer_run(build, [], "TEST", arguments=("--repeat-pause", "2")) as (keyer, run), \
            contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        for _ in range(TOUCH_RUNS):
            down = hold_m1(pointer)
            wait_until(lambda: len(first_bytes(keyer, b"TEST", down)) > 1, 15, "second call")
            time.sleep(0.5)
            cleared = sum(1 for arrival in keyer.received() if arrival.byte == 0x0A)
            touched = pointer.press("RX")
            wait_until(lambda: sum(1 for arrival in keyer.received()
                                   if arrival.byte == 0x0A) > cleared, 10, "0A")
            times.append([arrival.time for arrival in keyer.received()
                          if arrival.byte == 0x0A][cleared] - touched)
            time.sleep(0.5)
    return times


def calling_cpu(build: Build) -> CpuTime:
    """The CPU seconds of the program (and of its server) over CPU_SECONDS of calling "E"
    with a pause of 3 s."""
    with keyer_run(build, [], "E", arguments=("--repeat-pause", "3")) as (keyer, run), \
            contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        down = hold_m1(pointer)
        wait_until(lambda: first_bytes(keyer, b"E", down), 10, "the call")
        used = idle_cpu_time(run.process.pid, build.server_pid(), settle=0, seconds=CPU_SECONDS)
        calls = len(first_bytes(keyer, b"E", down))
        pointer.press("RX")
        if calls < CPU_SECONDS // 4:
            raise RuntimeError("only %d calls in %d s" % (calls, CPU_SECONDS))
        return used


def measure_calling(build: Build) -> CallingFigures:
    figures = CallingFigures()
    progress("%s: calling, the pause over %d calls" % (build.name, PAUSE_CALLS))
    figures.pauses = kept_pauses(build)
    for during in ("pause", "text"):
        figures.letter[during] = letter_touches(build, during)
    progress("%s: RX during a call, %d times" % (build.name, TOUCH_RUNS))
    figures.rx = rx_during_calls(build)
    progress("%s: CPU time over %d s of calling" % (build.name, CPU_SECONDS))
    figures.cpu = calling_cpu(build)
    return figures


def print_calling_figures(figures: CallingFigures) -> None:
    print("  Calling against keyer-sim at the line's pace (M1 held down, --repeat-pause)")
    if figures.pauses:
        errors = [(pause - 2.0) * 1000 for pause in figures.pauses]
        print("    the keyer's idle to the next call's first byte, pause 2 s (%d calls): "
              "median %+.1f ms, worst %+.1f ms from the pause (goal 20 ms)  (%s)" % (
                  len(errors), statistics.median(errors), max(errors, key=abs),
                  ", ".join("%+.1f" % error for error in errors)))
    for during, touches in figures.letter.items():
        ended = [touch[0] for touch in touches if touch[0] is not None]
        letters = [touch[1] for touch in touches]
        seen = ("calling ended (M1 out of its pause look) median %.1f ms, " % (
            statistics.median(ended) * 1000)) if during == "pause" and ended else ""
        print("    Q in the %s, release to %sQ at the keyer median %.1f ms, max %.1f ms "
              "(%d times)" % (during, seen, statistics.median(letters) * 1000,
                              max(letters) * 1000, len(letters)))
    if figures.rx:
        print("    RX during a call, release to 0A at the keyer (%d times): median %.1f ms, "
              "max %.1f ms" % (len(figures.rx), statistics.median(figures.rx) * 1000,
                               max(figures.rx) * 1000))
    if figures.cpu:
        print("    CPU time over %d s of calling \"E\" with a pause of 3 s: %s" % (
            CPU_SECONDS, cpu_time_text(figures.cpu)))
