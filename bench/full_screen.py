"""The full-screen panel (--fullscreen) against keyer-sim, at 800 x 480 (a 7-inch panel) and
1920 x 1080:

* M1 (its text "E", at 12 wpm) 10 times: the time from keyer-sim's idle status after the text
  (its transcript's time) to the strip's empty sending line (a row of the strip's pixels as
  it was before the touch) and to M1's unlit look, each read straight from the X server;
* the time from a change of the link's state to the strip's words: keyer-sim ended under the
  program (to "getrennt"; under Wine from the touch whose write finds the loss), and a keyer
  that never answers (--silent: from the end of the program's wait for the answer, 5 s after
  its first host open reached keyer-sim, to "Keyer antwortet nicht");
* CPU time over FULL_SCREEN_IDLE_SECONDS idle, and while a 300-character text is keyed at 30
  wpm (from M1 to the keyer's idle status after its last character).
--full-screen measures this alone.
"""

from __future__ import annotations

import contextlib
import statistics
import time
from dataclasses import dataclass, field
from pathlib import Path

from station import key_layout
from station.builds import Build
from station.keyer_sim import KeyerSim
from station.program_run import Station
from station.x_window import XPixels, XtestPointer

from keyer_runs import CONTEST_TEXT, transcript_has
from measuring import (KEYER_COM, CpuTime, cpu_seconds, cpu_time_text, idle_cpu_time, progress,
                       wait_until, work_directory)
from programs import KEYER_SIM

SCREENS = [(800, 480), (1920, 1080)]
UNLIT_RUNS = 10
FULL_SCREEN_IDLE_SECONDS = 60
ANSWER_WAIT = 5.0  # the program's wait for the answer to its first host open


class Panel:
    """Where things are on the panel of a screen size (station/key_layout.py)."""

    def __init__(self, width: int, height: int):
        self.width, self.height = width, height
        self.strip = key_layout.full_screen_strip_height(width, height)

    def key(self, key: key_layout.Key) -> tuple[int, int, int, int]:
        return key_layout.full_screen_key(key, self.width, self.height)

    def centre(self, key: key_layout.Key) -> tuple[int, int]:
        return key_layout.full_screen_centre(key, self.width, self.height)


@dataclass
class FullScreenFigures:
    """What one build measured full-screen on one screen."""

    empty_line: list[float] = field(default_factory=list)  # idle status to the empty line
    unlit: list[float] = field(default_factory=list)  # idle status to M1 unlit
    disconnected: float | None = None  # keyer-sim ended to the strip's words
    not_answering: float | None = None  # the answer wait's end to the strip's words
    idle: CpuTime | None = None
    keying: CpuTime | None = None
    keying_seconds: float = 0.0


class PanelPointer:
    def __init__(self, display: str, panel: Panel, keys: dict[str, key_layout.Key],
                 keyer: KeyerSim):
        self.xtest = XtestPointer(display)
        self.panel, self.keys, self.keyer = panel, keys, keyer

    def press(self, label: str) -> float:
        """The key pressed and let go; keyer-sim's clock at the release."""
        self.xtest.move(*self.panel.centre(self.keys[label]))
        self.xtest.button(True)
        time.sleep(0.01)
        released = self.keyer.clock()
        self.xtest.button(False)
        self.xtest.move(self.panel.width - 1, self.panel.height - 1)  # off every key
        return released

    def close(self) -> None:
        self.xtest.close()


@contextlib.contextmanager
def panel_run(build: Build, screen: tuple[int, int], keyer_options: list[str], text: str):
    with work_directory() as workdir, KeyerSim(KEYER_SIM, ["--raw", *keyer_options]) as keyer:
        (Path(workdir) / "pelorin-touch.ini").write_text(text + "\r\n", encoding="ascii")
        with Station(build, Path(workdir), keyer_com=None, other_ports={KEYER_COM: keyer.path},
                     screen="%dx%dx24" % screen, arguments=("--fullscreen",)) as run, \
                contextlib.closing(XPixels(run.window.display)) as pixels:
            panel = Panel(*screen)
            keys = key_layout.by_label(run.layout)
            with contextlib.closing(PanelPointer(run.window.display, panel, keys,
                                                 keyer)) as pointer:
                yield keyer, run, panel, pixels, pointer
            if run.process.poll() is None:
                run.press("alt+F4")
                run.wait_exit()


def strip_row(pixels: XPixels, run: Station, panel: Panel) -> tuple[int, ...] | None:
    """The strip's middle row: the lamp, the words, the text being sent."""
    return pixels.row(run.window.id, 0, panel.strip // 2, panel.width - panel.strip)


def changed_from(read, before, deadline: float, what: str) -> float:
    """Reads until the value differs from `before`; the time.monotonic() of that read."""
    while True:
        now = read()
        if now is not None and now != before:
            return time.monotonic()
        if time.monotonic() > deadline:
            raise RuntimeError("no change of " + what)


def talking_panel(build: Build, screen: tuple[int, int], figures: FullScreenFigures) -> None:
    with panel_run(build, screen, [], "E") as (keyer, run, panel, pixels, pointer):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        m1 = key_layout.by_label(run.layout)["M1"]
        x, y, width, height = panel.key(m1)
        spot = (x + 7, y + height - 7)  # inside M1's face, clear of its label and frame
        pointer.xtest.move(panel.width - 1, panel.height - 1)
        time.sleep(2)  # Wine paints the window a while after it is shown
        empty = strip_row(pixels, run, panel)
        unlit = pixels.pixel(run.window.id, *spot)
        for number in range(UNLIT_RUNS):
            progress("%s %dx%d: the keyer's idle to the empty line and M1 unlit, %d of %d"
                     % (build.name, *screen, number + 1, UNLIT_RUNS))
            pressed = pointer.press("M1")
            wait_until(lambda: any(sent.byte == 0xC4 and sent.time > pressed
                                   for sent in keyer.sent()), 10, "busy status")
            line_back = m1_back = None
            deadline = time.monotonic() + 10
            while line_back is None or m1_back is None:
                if line_back is None and strip_row(pixels, run, panel) == empty:
                    line_back = keyer.clock()
                if m1_back is None and pixels.pixel(run.window.id, *spot) == unlit:
                    m1_back = keyer.clock()
                if time.monotonic() > deadline:
                    raise RuntimeError("the line or M1 did not come back")
            wait_until(lambda: any(sent.byte == 0xC0 and sent.time > pressed
                                   for sent in keyer.sent()), 10, "idle status")
            idle = next(sent.time for sent in keyer.sent()
                        if sent.byte == 0xC0 and sent.time > pressed)
            figures.empty_line.append(line_back - idle)
            figures.unlit.append(m1_back - idle)
            time.sleep(0.3)

        progress("%s %dx%d: CPU time, idle, %d s" % (build.name, *screen,
                                                     FULL_SCREEN_IDLE_SECONDS))
        figures.idle = idle_cpu_time(run.process.pid, build.server_pid(), settle=1,
                                     seconds=FULL_SCREEN_IDLE_SECONDS)

        before = strip_row(pixels, run, panel)
        keyer.stop()
        ended = time.monotonic()
        if build.name == "windows":
            pointer.press("Q")  # under Wine only a write finds the loss
            ended = time.monotonic()
        figures.disconnected = changed_from(lambda: strip_row(pixels, run, panel), before,
                                            ended + 10, "the strip's words") - ended


def keyed_text_cpu(build: Build, screen: tuple[int, int], figures: FullScreenFigures) -> None:
    with panel_run(build, screen, [], CONTEST_TEXT) as (keyer, run, panel, pixels, pointer):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        for _ in range(9):
            pointer.press("+2")
        wait_until(lambda: transcript_has(keyer, "speed 30 wpm"), 10, "speed 30 wpm")
        time.sleep(1)
        progress("%s %dx%d: CPU time while %d characters are keyed at 30 wpm"
                 % (build.name, *screen, len(CONTEST_TEXT)))
        server = build.server_pid()
        program_before = cpu_seconds(run.process.pid)
        server_before = cpu_seconds(server) if server else 0.0
        pressed = pointer.press("M1")
        started = time.monotonic()
        wait_until(lambda: any(sent.byte == 0xC0 and sent.time > pressed + 1
                               for sent in keyer.sent()), 300, "the text's end")
        figures.keying = (cpu_seconds(run.process.pid) - program_before,
                          cpu_seconds(server) - server_before if server else None)
        figures.keying_seconds = time.monotonic() - started


def silent_keyer(build: Build, screen: tuple[int, int], figures: FullScreenFigures) -> None:
    with panel_run(build, screen, ["--silent"], "E") as (keyer, run, panel, pixels, pointer):
        wait_until(lambda: keyer.received(), 30, "host open")
        wait_at = keyer.received()[0].time + ANSWER_WAIT
        time.sleep(max(0.0, wait_at - 1 - keyer.clock()))
        before = strip_row(pixels, run, panel)
        changed_from(lambda: strip_row(pixels, run, panel), before, time.monotonic() + 10,
                     "the strip's words")
        figures.not_answering = keyer.clock() - wait_at


def measure_full_screen(build: Build) -> dict[tuple[int, int], FullScreenFigures]:
    measured = {}
    for screen in SCREENS:
        figures = measured[screen] = FullScreenFigures()
        talking_panel(build, screen, figures)
        keyed_text_cpu(build, screen, figures)
        silent_keyer(build, screen, figures)
    return measured


def print_full_screen_figures(measured: dict[tuple[int, int], FullScreenFigures]) -> None:
    for (width, height), figures in measured.items():
        print("  Full-screen at %d x %d, against keyer-sim" % (width, height))
        for what, times in (("the strip's empty sending line", figures.empty_line),
                            ("M1's unlit look", figures.unlit)):
            if times:
                print("    the keyer's idle status to %s (%d times): median %.1f ms, max %.1f "
                      "ms (goal 20 ms)" % (what, len(times), statistics.median(times) * 1000,
                                           max(times) * 1000))
        if figures.disconnected is not None:
            print("    keyer-sim ended to the strip's words: %.1f ms" % (
                figures.disconnected * 1000))
        if figures.not_answering is not None:
            print("    a keyer that never answers, to the strip's words (\"Keyer antwortet "
                  "nicht\"): %+.0f ms from 5 s after the first host open reached keyer-sim "
                  "(which is a byte time or more after the program wrote it)" % (
                      figures.not_answering * 1000))
        if figures.idle:
            print("    CPU time over %d s idle: %s" % (FULL_SCREEN_IDLE_SECONDS,
                                                      cpu_time_text(figures.idle)))
        if figures.keying:
            print("    CPU time while %d characters are keyed at 30 wpm (%.0f s): %s" % (
                len(CONTEST_TEXT), figures.keying_seconds, cpu_time_text(figures.keying)))
