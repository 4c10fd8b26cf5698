#!/usr/bin/env python3
"""The program against keyer-sim at the pace of a 1200 baud line and with its buffer of 128
characters, as against a real keyer that talks back: its answer to host open, its status
bytes ("stop sending"), a keyer that reboots whenever its port opens, one that never says a
word, and one behind a slow network; and what the operator sees of it: the full-screen
panel's keys, the memory texts read again when their file changes, what the keys show
(their pixels): inactive while the keyer's line is gone, lit while a memory text is being sent;
and a memory key held down that calls with --repeat-pause.

    keyer_at_line_pace.py --build NAME --program PATH --keyer-sim PATH [SCENARIO...]

Each scenario class is one CTest test (tests/e2e/CMakeLists.txt). What the times show is
checked by what reaches the keyer (RX ahead of the text still held, the text dropped when a stop
signal ends the program); the times themselves, against their goals (RX at the keyer within
30 ms of the touch, a stop signal acted on within 100 ms), are printed, and bench/run measures
them properly.
Exits with 77 (skipped) when keyer-sim has not been built or the serial devices cannot be
hidden (no private mount namespace).
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import builds, key_contrast, test_run  # noqa: E402
from station.key_layout import full_screen_centre  # noqa: E402
from station.device_link import DeviceLink  # noqa: E402
from station.keyer_sim import KeyerSim, Summary  # noqa: E402
from station.program_run import Station, running_program, settle  # noqa: E402
from station.virtual_display import ResizableDisplay, VirtualDisplay  # noqa: E402
from station.x_window import find_window  # noqa: E402

HOST_OPEN = bytes.fromhex("00 02")
STARTUP = HOST_OPEN + bytes.fromhex("0e 12 09 0c 02 0c")  # host open, mode, pins, speed 12
CLEAR_BUFFER = bytes.fromhex("0a")
SPEED_14 = bytes.fromhex("02 0e")
HOST_CLOSE = bytes.fromhex("00 03")
# Above 1: the probe passes COM1, which the hidden serial device of the machine makes no
# terminal for the native build, and under Wine a port that refuses its line settings.
KEYER_COM = 3
# A number above the serial devices of any machine (the devices take COM1 upwards).
UNCLAIMED_COM = 200
# 300 characters with a Morse code, as a contest operator's memory might hold.
CONTEST_TEXT = ("CQ CQ TEST DE N0CALL N0CALL TEST " * 10)[:300]
# 300 characters of the shortest signs, so that keying them all at 30 wpm takes under a
# minute, in lower case, which the keyer ignores.
QUICK_TEXT = ("eeeee ieie " * 28)[:300]
SETTINGS_FILE = "pelorin-touch.ini"
RX_GOAL = 0.030  # seconds from the touch to the 0A at the keyer
BYTE_TIME = 11 / 1200  # seconds: one byte on the keyer's line
STOP_GOAL = 0.100  # seconds from a stop signal to the host close at the keyer


class KeyerScenario(unittest.TestCase):
    build: builds.Build  # the build under test
    keyer_sim: Path  # the keyer-sim program

    def keyer(self, *options: str) -> KeyerSim:
        """keyer-sim at the line's pace with its buffer of 128, showing every byte received;
        stopped after the test (Wine's server may hold its terminal until then)."""
        keyer = KeyerSim(self.keyer_sim, ["--raw", "--exit-on-close", *options])
        self.addCleanup(keyer.stop)
        return keyer

    def station(self, keyer: KeyerSim, memory_text: str = "M1", device: str | None = None,
                arguments: tuple[str, ...] = (), **options) -> Station:
        """A run with the keyer as COM3, or with whatever `device` leads to as COM3; options
        go to Station (screen, display)."""
        workdir = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        (workdir / SETTINGS_FILE).write_text(memory_text + "\r\n", encoding="ascii")
        return Station(self.build, workdir, keyer_com=None,
                       other_ports={KEYER_COM: device or keyer.path}, arguments=arguments,
                       **options)

    def shown(self, keyer: KeyerSim) -> str:
        """The transcript without the lines of each byte and sign, for failure messages."""
        return "keyer-sim's transcript without its byte and keying lines:\n" + "\n".join(
            "%9.3f  %s" % (e.time, e.text) for e in keyer.entries()
            if not e.text.startswith(("received", "keying")))

    def start_window_manager(self, display: str) -> None:
        """Starts openbox on the display, ended with the test, and waits until it has
        announced itself on the root window."""
        manager = subprocess.Popen(["openbox", "--sm-disable"],
                                   env=dict(os.environ, DISPLAY=display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.terminate)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            announced = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                       env=dict(os.environ, DISPLAY=display),
                                       capture_output=True, text=True)
            if "window id" in announced.stdout:
                return
            settle(0.05)
        self.fail("openbox did not start")

    def wait_received(self, keyer: KeyerSim, count: int, timeout: float) -> bytes:
        """Waits until keyer-sim has received `count` bytes in all; returns them."""
        return self.wait_until(keyer, lambda received: len(received) >= count, timeout)

    def key_quick_text_at_30(self, keyer: KeyerSim) -> tuple[Summary, float]:
        """M1 with QUICK_TEXT at 30 wpm: checks that every byte of it reaches the keyer, then
        ends the run; keyer-sim's summary, and the seconds from M1 to the text's last byte."""
        with self.station(keyer, QUICK_TEXT) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            self.press_speed_to_30(run, keyer)
            pressed = keyer.clock()
            run.click_key(run.key("M1"))
            before = len(STARTUP) + 9 * 2
            received = self.wait_received(keyer, before + len(QUICK_TEXT), timeout=180)
            self.assertEqual(received[before:], QUICK_TEXT.upper().encode("ascii"),
                             self.shown(keyer))
            arrived = keyer.clock()
            self.end_run(run, keyer, key_out=False)
        return keyer.summary(), arrived - pressed

    def press_speed_to_30(self, run: Station, keyer: KeyerSim) -> None:
        run.click_keys([run.key("+2")] * 9)
        self.assertIsNotNone(keyer.wait_for("speed 30 wpm"), self.shown(keyer))

    def end_run(self, run: Station, keyer: KeyerSim, key_out: bool = True) -> None:
        """Closes the window; keyer-sim keys out its buffer and ends after the host close, or
        without key_out is stopped at once (its summary then counts what it still held)."""
        run.press("alt+F4")
        self.assertEqual(run.wait_exit(), 0)
        if key_out:
            self.assertEqual(keyer.wait_exit(quiet_for=20.0), 0, self.shown(keyer))
        else:
            self.assertIsNotNone(keyer.wait_for("host close"), self.shown(keyer))
            keyer.stop()

    def assertTitle(self, run: Station, title: str, timeout: float = 10.0) -> None:
        """The window shows the title within the time."""
        deadline = time.monotonic() + timeout
        while run.window.title() != title and time.monotonic() < deadline:
            settle(0.05)
        self.assertEqual(run.window.title(), title)

    def wait_until(self, keyer: KeyerSim, condition, timeout: float) -> bytes:
        """Waits until condition(the bytes keyer-sim has received) holds; returns them."""
        deadline = time.monotonic() + timeout
        received = keyer.bytes_received()
        while not condition(received) and time.monotonic() < deadline:
            settle(0.05)
            received = keyer.bytes_received()
        return received


class LongText(KeyerScenario):
    def test_a_300_character_memory_text_reaches_the_keyer_whole_with_nothing_dropped(self):
        # A keyer that says stop above 8 characters, before the program's own bound on what
        # is ahead of the keying it models: its status holds the text, as for a keyer that
        # keys slower than it was told.
        keyer = self.keyer("--xoff", "8")
        summary, took = self.key_quick_text_at_30(keyer)
        keyed = QUICK_TEXT.upper()[:len(summary.keyed)]
        self.assertEqual(summary.keyed, keyed, self.shown(keyer))
        self.assertEqual(len(summary.keyed) + summary.not_keyed, len(QUICK_TEXT))
        self.assertEqual((summary.full, summary.dropped, summary.lower_case), (0, 0, 0))
        stops = [sent for sent in keyer.sent() if sent.meaning == "busy, stop sending"]
        self.assertTrue(stops, "the keyer never said stop: " + self.shown(keyer))
        print("\n%s build: a %d-character memory text at 30 wpm, stop above 8: keyed whole, "
              "its last byte at the keyer %.1f s after M1; the keyer said stop %d times"
              % (self.build.name, len(QUICK_TEXT), took, len(stops)), flush=True)


class KeyerFarAway(KeyerScenario):
    """keyer-sim behind a slow network (--line-delay 250): its "stop sending" comes back half
    a second late, by when the line would have brought it more than its buffer holds."""

    def test_a_300_character_memory_text_over_250_ms_is_keyed_whole(self):
        keyer = self.keyer("--line-delay", "250")
        summary, took = self.key_quick_text_at_30(keyer)
        self.assertEqual(summary.keyed, QUICK_TEXT.upper()[:len(summary.keyed)], self.shown(keyer))
        self.assertEqual(len(summary.keyed) + summary.not_keyed, len(QUICK_TEXT))
        self.assertEqual((summary.full, summary.dropped), (0, 0), self.shown(keyer))
        print("\n%s build: a %d-character memory text at 30 wpm over a line of 250 ms: keyed "
              "whole, its last byte at the keyer %.1f s after M1, %d characters still to key"
              % (self.build.name, len(QUICK_TEXT), took, summary.not_keyed),
              flush=True)


class ClearKey(KeyerScenario):
    # What may still arrive once the keyer has said stop: the bytes that were on their way (the
    # program keeps BytesAheadOfTheLine, 2, ahead of the line), and one written as the status
    # came. Counted, not timed, so that it holds on a loaded machine.
    AFTER_STOP = 3

    def test_rx_goes_ahead_of_the_text_held_and_the_text_is_dropped_with_the_buffer(self):
        # Stop above 8, before the program's own bound: the line is still while the keyer
        # says stop (until fewer than 4 wait, some seconds of keying at 12 wpm).
        keyer = self.keyer("--xoff", "8")
        with self.station(keyer, CONTEST_TEXT) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            run.click_key(run.key("M1"))
            stop = keyer.wait_for("sent C5")
            self.assertIsNotNone(stop, self.shown(keyer))
            # The keyer keys on while the program holds the rest of the text.
            self.assertIsNotNone(keyer.wait_for("keying", after=stop), self.shown(keyer))
            held = keyer.bytes_received()
            # The click acts on the release, which xdotool makes last: the touch is timed
            # as xdotool starts, so the time measured is if anything too long.
            touched = keyer.clock()
            run.click_key(run.key("RX"))
            received = self.wait_until(keyer, lambda received: CLEAR_BUFFER in received[len(held):],
                                       timeout=10)
            self.assertIn(CLEAR_BUFFER, received[len(held):], self.shown(keyer))
            self.end_run(run, keyer)

        # Nothing but what was on its way arrived after the stop, up to the 0A.
        arrivals = keyer.received()
        cleared_at = next(n for n in range(len(held), len(arrivals))
                          if arrivals[n].byte == CLEAR_BUFFER[0])
        stopped = next(sent.time for sent in keyer.sent() if sent.meaning == "busy, stop sending")
        after_stop = [arrival for arrival in arrivals[:cleared_at] if arrival.time > stopped]
        self.assertLessEqual(len(after_stop), self.AFTER_STOP,
                             "text went out after the stop: " + self.shown(keyer))
        cleared_by = arrivals[cleared_at]
        arrived = cleared_by.time - touched
        # The text the program still held is dropped with the keyer's buffer: after 0A only
        # the host close.
        self.assertEqual(keyer.bytes_received()[cleared_at:], CLEAR_BUFFER + HOST_CLOSE,
                         self.shown(keyer))
        cleared = next(entry.text for entry in keyer.entries()[cleared_by.entry:]
                       if entry.text.startswith("clear"))
        self.assertRegex(cleared, r"clear buffer: \d+ characters? dropped")
        print("\n%s build: RX at the keyer %.1f ms after the touch (goal %.0f ms), %d characters "
              "of the text sent before it, %d of them after the stop"
              % (self.build.name, arrived * 1000, RX_GOAL * 1000, cleared_at - len(STARTUP),
                 len(after_stop)), flush=True)


class SpeedKeyDuringText(KeyerScenario):
    def test_a_speed_key_goes_ahead_of_the_text_still_held(self):
        # A buffer of 1000 never says "stop sending" for the text: nothing but the program's
        # order could hold the command back.
        keyer = self.keyer("--buffer", "1000")
        with self.station(keyer, CONTEST_TEXT) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            run.click_key(run.key("M1"))
            self.wait_received(keyer, len(STARTUP) + 10, timeout=10)
            touched = keyer.clock()
            run.click_key(run.key("+2"))
            self.assertIsNotNone(keyer.wait_for("speed 14 wpm"), self.shown(keyer))
            # The text goes on behind it, as fast as the keyer keys it.
            speed = self.wait_until(keyer, lambda received: SPEED_14 in received[len(STARTUP):],
                                    timeout=10).index(SPEED_14, len(STARTUP))
            self.wait_received(keyer, speed + len(SPEED_14) + 1, timeout=10)
            self.end_run(run, keyer, key_out=False)

        # The command between two bytes of the text, most of which the program still held:
        # dropped by the end.
        received = keyer.bytes_received()
        text = CONTEST_TEXT.encode("ascii")
        ahead = speed - len(STARTUP)
        behind = len(received) - len(HOST_CLOSE) - speed - len(SPEED_14)
        self.assertGreater(behind, 0, received.hex(" "))
        self.assertEqual(received, STARTUP + text[:ahead] + SPEED_14
                         + text[ahead:ahead + behind] + HOST_CLOSE, received.hex(" "))
        self.assertLess(ahead, len(text) // 2, received.hex(" "))
        arrived = keyer.received()[speed].time - touched
        print("\n%s build: +2 at the keyer %.1f ms after the touch, %d characters of the text "
              "before it and %d after it by the end" % (self.build.name, arrived * 1000, ahead,
                                                        behind), flush=True)


class RebootingKeyer(KeyerScenario):
    def test_the_touches_are_keyed_by_a_keyer_that_reboots_on_every_open(self):
        keyer = self.keyer("--reset-on-open", "1000")
        with self.station(keyer) as run:
            # At once: the keyer is still booting, so the keys wait for its answer.
            run.click_keys([run.key("Q"), run.key("R"), run.key("V")])
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm", timeout=20), self.shown(keyer))
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM%d)" % KEYER_COM)
            self.wait_until(keyer, lambda received: received.endswith(b"QRV"), timeout=10)
            self.end_run(run, keyer)

        summary = keyer.summary()
        self.assertEqual(summary.keyed, "QRV", self.shown(keyer))
        self.assertGreater(summary.lost_while_booting, 0, self.shown(keyer))
        received = keyer.bytes_received()
        # Host open once or more until the keyer answers, then the whole start-up once more.
        self.assertTrue(received.endswith(STARTUP + b"QRV" + HOST_CLOSE), received.hex(" "))
        opens = received[:-len(STARTUP + b"QRV" + HOST_CLOSE)]
        self.assertEqual(opens, HOST_OPEN * (len(opens) // 2), received.hex(" "))
        self.assertGreaterEqual(len(opens) // 2, 1)


class SilentKeyer(KeyerScenario):
    def test_a_keyer_that_never_answers_gets_the_start_up_and_then_the_keys(self):
        keyer = self.keyer("--silent")
        with self.station(keyer) as run:
            run.click_keys([run.key("Q"), run.key("+2")])
            received = self.wait_received(keyer, 5 * 2 + 6 + 1 + 2, timeout=20)
            self.assertEqual(run.window.title(),
                             "Pelorin-Tastatur (COM%d, Keyer antwortet nicht)" % KEYER_COM)
            # Once the wait has given up, a key goes out at once.
            run.click_key(run.key("A"))
            received = self.wait_received(keyer, len(received) + 1, timeout=10)
            self.end_run(run, keyer)

        received = keyer.bytes_received()
        # Host open five times, about a second apart; then the rest of the start-up and the
        # keys touched meanwhile, the speed ahead of the text.
        self.assertEqual(received, HOST_OPEN * 4 + STARTUP + SPEED_14 + b"Q" + b"A" + HOST_CLOSE,
                         received.hex(" "))
        arrivals = [arrival.time for arrival in keyer.received()]
        opened = [arrivals[2 * n] for n in range(5)]
        gaps = [later - earlier for earlier, later in zip(opened, opened[1:])]
        # About a second apart: not at once, and not only at the give-up (a loaded machine
        # may run the timer late).
        self.assertTrue(all(0.5 < gap < 2.5 for gap in gaps), gaps)
        print("\n%s build, a silent keyer: host open at %s s, the rest %.2f s after the first"
              % (self.build.name, ", ".join("%.2f" % (t - opened[0]) for t in opened),
                 arrivals[10] - opened[0]), flush=True)


class LowerCaseText(KeyerScenario):
    def test_a_memory_text_in_lower_case_is_keyed(self):
        keyer = self.keyer()
        with self.station(keyer, "cq de n0call") as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            self.press_speed_to_30(run, keyer)
            run.click_key(run.key("M1"))
            self.wait_received(keyer, len(STARTUP) + 9 * 2 + 12, timeout=10)
            self.end_run(run, keyer)

        summary = keyer.summary()
        self.assertEqual(summary.keyed, "CQ DE N0CALL", self.shown(keyer))
        self.assertEqual(summary.lower_case, 0)


class EndDuringText(KeyerScenario):
    """The program ends at once while a long text goes out, and the keyer leaves host mode."""

    def end_while_sending(self, end) -> tuple[float, bytes, KeyerSim]:
        """Presses M1, and ends the program by end(run) while the text is being sent;
        returns the seconds from the end's start to the host close at the keyer."""
        keyer = self.keyer()
        with self.station(keyer, CONTEST_TEXT) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            run.click_key(run.key("M1"))
            self.wait_received(keyer, len(STARTUP) + 10, timeout=10)
            ended = keyer.clock()
            end(run)
            self.assertEqual(run.wait_exit(), 0)
            exited = keyer.clock()
            # What the keyer holds then would take most of a minute to key at 12 wpm.
            self.assertIsNotNone(keyer.wait_for("host close"), self.shown(keyer))
            keyer.stop()
        received = keyer.bytes_received()
        self.assertTrue(received.endswith(HOST_CLOSE), received.hex(" "))
        text = received[len(STARTUP):-len(HOST_CLOSE)]
        self.assertTrue(CONTEST_TEXT.encode("ascii").startswith(text), received.hex(" "))
        self.assertLess(len(text), len(CONTEST_TEXT), "the text still held was dropped")
        host_closed = keyer.received()[-1].time - ended
        print("\n%s build: host close at the keyer %.0f ms after the end began, the program "
              "gone after %.0f ms" % (self.build.name, host_closed * 1000, (exited - ended) * 1000),
              flush=True)
        return host_closed, received, keyer

    def test_a_close_request_during_a_long_text(self):
        self.end_while_sending(lambda run: run.press("alt+F4"))

    def test_sigterm_during_a_long_text_ends_the_program_with_host_close(self):
        if self.build.name != "linux":
            self.skipTest("stop signals are the Linux build's")
        host_closed, _, _ = self.end_while_sending(
            lambda run: run.process.send_signal(signal.SIGTERM))
        print("%s build: SIGTERM acted on %.0f ms after it was sent (goal %.0f ms)"
              % (self.build.name, host_closed * 1000, STOP_GOAL * 1000), flush=True)


class KeyerComesBack(KeyerScenario):
    """keyer-sim ends under the program, as a USB adapter pulled out, and a new one starts
    behind the same port: a link that stays (DeviceLink) is pointed at its terminal."""

    def test_the_program_picks_the_keyer_up_again_with_the_speed_shown(self):
        self.check_comes_back("COM%d" % KEYER_COM)

    def test_a_pinned_port_is_picked_up_again(self):
        # The Windows build pins COM3; the native one the link's path itself.
        pinned = "COM%d" % KEYER_COM if self.build.name == "windows" else None
        self.check_comes_back(pinned, pinned=True)

    def test_a_pinned_com_port_linked_after_the_start_is_taken(self):
        if self.build.name != "linux":
            self.skipTest("a COMn link is the native build's (keyer-sim's Wine mapping restarts "
                          "the Wine server, and the program with it)")
        workdir = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        # No serial device of any machine takes the number at the start: it has no device.
        port = "COM%d" % UNCLAIMED_COM
        with Station(self.build, workdir, keyer_com=None, arguments=("--port", port)) as run:
            self.assertTitle(run, "Pelorin-Tastatur (%s: nicht vorhanden)" % port)
            keyer = self.keyer("--com", str(UNCLAIMED_COM))
            linked = keyer.clock()
            self.assertTitle(run, "Pelorin-Tastatur (%s)" % port)
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            run.click_key(run.key("Q"))
            received = self.wait_received(keyer, len(STARTUP) + 1, timeout=10)
            self.assertEqual(received, STARTUP + b"Q", self.shown(keyer))
            self.end_run(run, keyer)
        host_open = keyer.received()[0].time
        print("\n%s build, --port %s: host open at keyer-sim --com %d %.0f ms after its link "
              "was made" % (self.build.name, port, UNCLAIMED_COM, (host_open - linked) * 1000),
              flush=True)

    def check_comes_back(self, port: str | None, pinned: bool = False) -> None:
        """The keyer goes and comes back behind COM3, or behind the pinned port (None: the
        link's path)."""
        first = self.keyer()
        link = self.enterContext(DeviceLink(first.path))
        port = port or str(link.path)
        arguments = ("--port", port) if pinned else ()
        with self.station(first, device=str(link.path), arguments=arguments) as run:
            self.assertIsNotNone(first.wait_for("speed 12 wpm"), self.shown(first))
            run.click_key(run.key("+2"))
            self.assertIsNotNone(first.wait_for("speed 14 wpm"), self.shown(first))
            # Gone while nothing is sent: shown without a touch.
            first.stop()
            ended = time.monotonic()
            self.assertTitle(run, "Pelorin-Tastatur (%s getrennt)" % port)
            shown = time.monotonic() - ended
            run.click_key(run.key("W"))  # dropped: nobody is there

            second = self.keyer()
            link.point_at(second.path)
            returned = second.clock()
            self.assertTitle(run, "Pelorin-Tastatur (%s)" % port)
            # The start-up again, with the speed that key 48 shows.
            self.assertIsNotNone(second.wait_for("speed 14 wpm"), self.shown(second))
            startup = STARTUP[:-1] + bytes([14])
            self.assertEqual(self.wait_received(second, len(startup), timeout=10), startup,
                             self.shown(second))
            run.click_key(run.key("Q"))
            received = self.wait_received(second, len(startup) + 1, timeout=10)
            self.assertEqual(received, startup + b"Q", self.shown(second))
            self.end_run(run, second)

        self.assertEqual(second.summary().keyed, "Q", self.shown(second))
        self.assertNotIn("W", first.summary().keyed)
        host_open = next(arrival.time for arrival in second.received() if arrival.byte == 0x00)
        print("\n%s build, %s: the start-up's answer taken %.1f ms after it was sent (one byte "
              "time: 9.2 ms); \"getrennt\" seen %.0f ms after keyer-sim ended (goal 1000 ms); "
              "host open at the returned keyer %.0f ms after its terminal was ready behind the "
              "link, its answer taken %.1f ms after it was sent"
              % (self.build.name, " ".join(arguments) or port, answer_taken(first) * 1000,
                 shown * 1000, (host_open - returned) * 1000, answer_taken(second) * 1000),
              flush=True)


class KeyCues(KeyerScenario):
    """What the keys show: inactive while the keyer's line is gone, M1 and RX lit while M1's
    text is being sent; each time the same pixels as before once it is over. The pointer rests
    off the window for every look compared, as a hovered key looks otherwise."""

    def wait_for_pixels(self, run: Station, key: int, condition, what: str,
                        timeout: float = 10.0) -> bytes:
        """The key's pixels once condition(pixels) holds; fails when it does not in time."""
        deadline = time.monotonic() + timeout
        while True:
            pixels = run.key_pixels(key)
            if condition(pixels):
                return pixels
            if time.monotonic() > deadline:
                self.fail("the key %s did not look %s within %.0f s" % (
                    run.layout[key].label, what, timeout))
            settle(0.02)

    def painted_pixels(self, run: Station, key: int) -> bytes:
        """The key's pixels once it is painted (Wine paints the window a while after it is
        shown) and they hold still."""
        painted = lambda pixels: len(set(pixels[i:i + 3] for i in range(0, len(pixels), 3))) > 1
        last = self.wait_for_pixels(run, key, painted, "painted")
        while True:
            settle(0.1)
            pixels = self.wait_for_pixels(run, key, painted, "painted")
            if pixels == last:
                return pixels
            last = pixels

    def test_the_keys_look_inactive_while_the_keyer_is_gone_and_as_before_once_it_is_back(self):
        first = self.keyer()
        link = self.enterContext(DeviceLink(first.path))
        with self.station(first, device=str(link.path)) as run:
            self.assertIsNotNone(first.wait_for("speed 12 wpm"), self.shown(first))
            run.window.point_away()
            # "P" is never touched here, so that its focus stays as it was.
            key = run.key("P")
            connected = self.painted_pixels(run, key)
            first.stop()  # while nothing is sent: shown without a touch
            self.assertTitle(run, "Pelorin-Tastatur (COM%d getrennt)" % KEYER_COM)
            self.wait_for_pixels(run, key, lambda pixels: pixels != connected, "inactive")

            second = self.keyer()
            link.point_at(second.path)
            self.assertTitle(run, "Pelorin-Tastatur (COM%d)" % KEYER_COM)
            self.wait_for_pixels(run, key, lambda pixels: pixels == connected, "as before")
            self.end_run(run, second)

    def test_m1_and_rx_are_lit_while_m1_is_sent_and_look_as_before_after(self):
        keyer = self.keyer()
        # About 2 s of Morse at 12 wpm.
        with self.station(keyer, "TEST") as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            run.window.point_away()
            m1, rx = run.key("M1"), run.key("RX")
            before = {key: self.painted_pixels(run, key) for key in (m1, rx)}
            run.click_key(m1)
            run.window.point_away()
            for key in (m1, rx):
                self.wait_for_pixels(run, key, lambda pixels, key=key: pixels != before[key],
                                     "lit")
            # Lit while the keyer keys the text: its last character is not keyed yet.
            self.assertIsNone(keyer.wait_for("sent C0", timeout=0), self.shown(keyer))

            self.assertIsNotNone(keyer.wait_for("sent C0", timeout=10), self.shown(keyer))
            self.wait_for_pixels(run, rx, lambda pixels: pixels == before[rx], "as before")
            # M1 has the focus now, which a touch elsewhere takes: then it looks as before.
            run.click_key(run.key("E"))
            run.window.point_away()
            self.wait_for_pixels(run, m1, lambda pixels: pixels == before[m1], "as before")
            self.end_run(run, keyer)


CALL_TEXT = b"TEST"  # 2.4 s of Morse at 12 wpm
REPEAT_PAUSE = 2.0  # seconds, as --repeat-pause 2 gives it
PAUSE_TOLERANCE = 0.100  # seconds either way, from the keyer's idle to the next first byte


class Calling(KeyerScenario):
    """--repeat-pause 2: M1 held for a second calls, each pause from the keyer's idle after
    the text to the next call's first byte at the keyer; a speed key in a pause changes the
    speed and not the pause, a letter in a pause ends calling and is sent, RX during a call
    ends it. Without the option a press held for a second sends the text once."""

    def calls(self, keyer: KeyerSim, after: int) -> list:
        """The first byte of each call that reached keyer-sim from byte `after` on."""
        received = keyer.received()
        text = bytes(arrival.byte for arrival in received)
        starts, at = [], text.find(CALL_TEXT, after)
        while at >= 0:
            starts.append(received[at])
            at = text.find(CALL_TEXT, at + len(CALL_TEXT))
        return starts

    def wait_calls(self, keyer: KeyerSim, count: int, after: int, timeout: float = 30.0) -> list:
        deadline = time.monotonic() + timeout
        while len(self.calls(keyer, after)) < count and time.monotonic() < deadline:
            settle(0.05)
        calls = self.calls(keyer, after)
        self.assertGreaterEqual(len(calls), count, self.shown(keyer))
        return calls

    def idle_after(self, keyer: KeyerSim, since: float, timeout: float = 20.0) -> float:
        """When keyer-sim said idle first after the time (its clock), waiting for it."""
        deadline = time.monotonic() + timeout
        while True:
            idles = [sent.time for sent in keyer.sent()
                     if sent.meaning == "idle" and sent.time > since]
            if idles:
                return idles[0]
            if time.monotonic() > deadline:
                self.fail("keyer-sim did not go idle: " + self.shown(keyer))
            settle(0.02)

    def pause_before(self, keyer: KeyerSim, call) -> float:
        """From the keyer's last idle before the call's first byte to that byte."""
        idle = max(sent.time for sent in keyer.sent()
                   if sent.meaning == "idle" and sent.time < call.time)
        return call.time - idle

    def assertPause(self, pause: float) -> None:
        self.assertAlmostEqual(pause, REPEAT_PAUSE, delta=PAUSE_TOLERANCE)

    def assertQuiet(self, keyer: KeyerSim, received: bytes, seconds: float) -> None:
        """Nothing more reaches keyer-sim for the seconds."""
        settle(seconds)
        self.assertEqual(keyer.bytes_received(), received, self.shown(keyer))

    def wait_label(self, run: Station, key: int, pattern: str) -> None:
        """The key's label matches within a few seconds, where the build can tell."""
        deadline = time.monotonic() + 5
        shown = run.key_label(key)
        while shown is not None and not re.fullmatch(pattern, shown):
            if time.monotonic() > deadline:
                self.fail("label %r, not %r" % (shown, pattern))
            settle(0.05)
            shown = run.key_label(key)

    def test_a_held_key_calls_until_a_letter_or_rx_and_a_speed_key_leaves_it(self):
        keyer = self.keyer()
        with self.station(keyer, CALL_TEXT.decode(), arguments=("--repeat-pause", "2")) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"),
                                 "%s\nthe window's title: %s" % (self.shown(keyer),
                                                                  run.window.title()))
            m1 = run.key("M1")
            start = len(keyer.bytes_received())
            run.hold_key(m1, 1.0)
            calls = self.wait_calls(keyer, 3, start)
            pauses = [self.pause_before(keyer, call) for call in calls[1:3]]
            for pause in pauses:
                self.assertPause(pause)

            # +2 in the third pause: the speed changes, the pause does not.
            self.idle_after(keyer, calls[2].time)
            settle(0.3)
            run.click_key(run.key("+2"))
            self.assertIsNotNone(keyer.wait_for("speed 14 wpm"), self.shown(keyer))
            self.wait_label(run, m1, r"(M1 )?[12]")
            calls = self.wait_calls(keyer, 4, start)
            pauses.append(self.pause_before(keyer, calls[3]))
            self.assertPause(pauses[-1])

            # A letter in the fourth pause ends calling and is sent.
            idle = self.idle_after(keyer, calls[3].time)
            settle(0.5)
            touched = keyer.clock()
            run.click_key(run.key("Q"))
            received = self.wait_until(keyer, lambda got: got.endswith(b"Q"), timeout=10)
            self.assertTrue(received.endswith(CALL_TEXT + b"Q"), self.shown(keyer))
            letter = keyer.received()[-1].time - touched
            self.wait_label(run, m1, "M1")
            self.assertQuiet(keyer, received, REPEAT_PAUSE + 1.5)
            self.assertLess(idle + REPEAT_PAUSE, keyer.clock())

            # RX during the second call of a new calling ends it, and nothing more is sent.
            start = len(received)
            run.hold_key(m1, 1.0)
            calls = self.wait_calls(keyer, 2, start)
            settle(0.5)
            run.click_key(run.key("RX"))
            received = self.wait_until(keyer, lambda got: got.endswith(CLEAR_BUFFER),
                                       timeout=10)
            self.assertTrue(received.endswith(CLEAR_BUFFER), self.shown(keyer))
            self.wait_label(run, m1, "M1")
            self.assertQuiet(keyer, received, 5.0)
            self.end_run(run, keyer, key_out=False)
        print("\n%s build, --repeat-pause 2: from the keyer's idle to the next call's first "
              "byte %s s; a letter touched in a pause at the keyer after %.0f ms"
              % (self.build.name, ", ".join("%.3f" % pause for pause in pauses),
                 letter * 1000), flush=True)

    def test_without_the_option_a_held_key_sends_its_text_once(self):
        keyer = self.keyer()
        with self.station(keyer, CALL_TEXT.decode()) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"),
                                 "%s\nthe window's title: %s" % (self.shown(keyer),
                                                                  run.window.title()))
            run.hold_key(run.key("M1"), 1.0)
            received = self.wait_until(keyer, lambda got: got.endswith(CALL_TEXT), timeout=10)
            self.assertEqual(received, STARTUP + CALL_TEXT, self.shown(keyer))
            self.assertQuiet(keyer, received, 2.4 + REPEAT_PAUSE + 1.0)
            self.end_run(run, keyer, key_out=False)


def answer_taken(keyer: KeyerSim) -> float:
    """Seconds from keyer-sim's answer to host open to the start of the program's next byte
    on the line (its arrival less one byte time): how late the program read the answer."""
    answer = next(sent for sent in keyer.sent() if sent.meaning.startswith("version"))
    following = next(arrival for arrival in keyer.received() if arrival.time > answer.time)
    return following.time - BYTE_TIME - answer.time


class KeyContrast(KeyerScenario):
    """How strongly the keys' looks stand out, measured on screenshots, windowed and full-screen
    (station/key_contrast.py): a lit key's label at least 7:1 against its face, and that face at
    least 3:1 against a normal key's; with no port open every key flat (its face in the window's
    colour, no edge) and its label at least 3:1 against it. A touched key shows no focus
    rectangle; Tab then shows one. The figures are printed before they are checked."""

    def check_looks(self, arguments: tuple[str, ...] = (), **options) -> None:
        keyer = self.keyer()
        link = self.enterContext(DeviceLink(keyer.path))
        with self.station(keyer, key_contrast.LOOKS_TEXT, device=str(link.path),
                          arguments=arguments, **options) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            size = run.window.geometry()
            centre = ((lambda key: full_screen_centre(key, size.width, size.height))
                      if arguments else (lambda key: key.centre))
            looks = key_contrast.measure_looks(run, keyer, link, centre)
            mode = "full-screen %d x %d" % (size.width, size.height) if arguments else "windowed"
            print("\n%s build, %s: %s" % (self.build.name, mode,
                                         "; ".join(looks.figures)), flush=True)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(looks.problems, [])

    def test_windowed(self):
        self.check_looks()

    def test_full_screen_on_a_7_inch_panel_of_800_x_480(self):
        self.check_looks(("--fullscreen",), screen="800x480x24")

    def test_full_screen_on_a_screen_of_1920_x_1080(self):
        self.check_looks(("--fullscreen",), screen="1920x1080x24")


# The full-screen panel as its screenshots show it: at 800 x 480 a strip 49 pixels high across
# the top and the keys below it, and at 640 x 400 a strip of 40. The centres of a few keys
# there, with what they send, and of the close mark at the strip's right end.
PANEL_KEYS = {
    (800, 480): [((44, 107), b"\x0a"), ((755, 421), b"("), ((400, 421), b" "), ((133, 186), b"Q")],
    (640, 400): [((35, 89), b"\x0a"), ((604, 351), b"("), ((320, 351), b" "), ((106, 154), b"Q")],
}
PANEL_M1 = (755, 107)  # at 800 x 480
PANEL_STRIP_HEIGHT = 49  # at 800 x 480
CLOSE_MARK = {(800, 480): (775, 24), (640, 400): (620, 20)}


class FullScreen(KeyerScenario):
    """--fullscreen on a 7-inch panel's 800 x 480: the strip tells the link's state (its
    pixels differ between a keyer that talks, one that never answers and a line gone; the
    keys' do not between the first two) and the text being sent (the strip changes while M1
    is keyed and is as before once it is); a touch at a key's centre sends its bytes, also
    once the screen has changed to 640 x 400 (Xvnc resized through RandR; under Wine, which
    tells its windows of no change, WM_DISPLAYCHANGE with that size); the close mark ends the
    program when held for 2 s, with host close sent and exit code 0, and a short touch on it
    does nothing."""

    def panel(self, keyer: KeyerSim, display: str | None, device: str | None = None) -> Station:
        return self.station(keyer, "TEST", device=device, arguments=("--fullscreen",),
                            screen="800x480x24", display=display)

    def regions(self, run: Station) -> tuple[bytes, bytes]:
        """The strip's pixels and the keys', once they hold still (Wine paints a while after
        the window is shown)."""
        def grab():
            return (run.window.pixels(0, 0, 800, PANEL_STRIP_HEIGHT),
                    run.window.pixels(0, PANEL_STRIP_HEIGHT, 800, 480 - PANEL_STRIP_HEIGHT))
        last = grab()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            settle(0.2)
            now = grab()
            if now == last and len(set(now[0])) > 1:
                return now
            last = now
        self.fail("the panel did not hold still")

    def click_panel_keys(self, run: Station, keyer: KeyerSim, size: tuple[int, int]) -> None:
        received = keyer.bytes_received()
        for point, sent in PANEL_KEYS[size]:
            with self.subTest(size=size, point=point):
                run.window.click(*point)
                now = self.wait_received(keyer, len(received) + len(sent), timeout=10)
                self.assertEqual(now[len(received):], sent, self.shown(keyer))
                received = now

    def test_the_strip_the_keys_a_change_of_the_screen_and_the_close_mark(self):
        display = None
        if self.build.name == "linux":
            try:
                screen = ResizableDisplay(800, 480)
            except RuntimeError as error:
                self.skipTest(str(error))
            self.addCleanup(screen.close)
            display = screen.name

        # Both keyers' terminals made first: the silent one ends with its run, and a terminal
        # made after it could get its number, which the program may still hold.
        silent = self.keyer("--silent")
        first = self.keyer()
        link = self.enterContext(DeviceLink(first.path))
        with self.panel(silent, display) as run:
            self.assertTitle(run, "Pelorin-Tastatur (COM%d, Keyer antwortet nicht)" % KEYER_COM,
                             timeout=20)
            run.window.point_away()
            silent_strip, silent_keys = self.regions(run)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)

        with self.panel(first, display, device=str(link.path)) as run:
            geometry = run.window.geometry()
            self.assertEqual((geometry.x, geometry.y, geometry.width, geometry.height),
                             (0, 0, 800, 480))
            self.assertIsNotNone(first.wait_for("speed 12 wpm"), self.shown(first))
            run.window.point_away()
            talking_strip, talking_keys = self.regions(run)
            self.assertNotEqual(talking_strip, silent_strip, "the strip tells the states apart")
            self.assertEqual(talking_keys, silent_keys, "the keys look the same in both")

            # "TEST" takes 2.4 s at 12 wpm: the strip shows it and the mark moving on.
            touched = len(first.lines)
            run.window.click(*PANEL_M1)
            run.window.point_away()
            strips = set()
            deadline = time.monotonic() + 10
            while (first.wait_for("sent C0", after=touched, timeout=0) is None
                   and time.monotonic() < deadline):
                strips.add(run.window.pixels(0, 0, 800, PANEL_STRIP_HEIGHT))
                settle(0.05)
            self.assertGreaterEqual(len(strips - {talking_strip}), 2,
                                    "the sending line changes while M1 is keyed")
            deadline = time.monotonic() + 5
            while (run.window.pixels(0, 0, 800, PANEL_STRIP_HEIGHT) != talking_strip
                   and time.monotonic() < deadline):
                settle(0.05)
            self.assertEqual(run.window.pixels(0, 0, 800, PANEL_STRIP_HEIGHT), talking_strip,
                             "the sending line is empty once M1 is keyed")

            self.click_panel_keys(run, first, (800, 480))

            first.stop()
            if self.build.name == "windows":
                run.window.click(*PANEL_KEYS[(800, 480)][3][0])  # a write finds the loss
                run.window.point_away()
            self.assertTitle(run, "Pelorin-Tastatur (COM%d getrennt)" % KEYER_COM)
            gone_strip, _ = self.regions(run)
            self.assertNotIn(gone_strip, (talking_strip, silent_strip))

            second = self.keyer()
            link.point_at(second.path)
            self.assertIsNotNone(second.wait_for("speed 12 wpm"), self.shown(second))
            if self.build.name == "linux":
                screen.resize(640, 400)
            else:
                self.build.change_screen_size(run.window, 640, 400)
            deadline = time.monotonic() + 10
            while ((run.window.geometry().width, run.window.geometry().height) != (640, 400)
                   and time.monotonic() < deadline):
                settle(0.05)
            self.assertEqual((run.window.geometry().width, run.window.geometry().height),
                             (640, 400))
            settle(0.2)  # laid out in the turn that took the change
            self.click_panel_keys(run, second, (640, 400))

            # A short touch on the close mark does nothing; held for 2 s, it ends the program.
            run.window.click(*CLOSE_MARK[(640, 400)])
            settle(2.5)
            self.assertIsNone(run.process.poll(), "a short touch ended the program")
            self.assertIsNone(second.wait_for("host close", timeout=0), self.shown(second))
            pressed = second.clock()
            run.window.press(*CLOSE_MARK[(640, 400)])
            try:
                self.assertEqual(run.wait_exit(timeout=10), 0)
            finally:
                run.window.release()
            self.assertIsNotNone(second.wait_for("host close"), self.shown(second))
            closed = next(e.time for e in second.entries() if e.text == "host close")
            self.assertGreaterEqual(closed - pressed, 1.9, "host close before 2 s of holding")
            print("\n%s build: host close at the keyer %.2f s after the close mark was pressed"
                  % (self.build.name, closed - pressed), flush=True)
            second.stop()


class EditedMemoryText(KeyerScenario):
    """The memory texts follow their file while the program runs: M1 sends the new text of
    a file written and closed, or replaced by a rename; a removed file keeps the last one."""

    def press_until(self, run: Station, keyer: KeyerSim, byte: bytes,
                    timeout: float = 20.0) -> bytes:
        """Presses M1 every fifth of a second until the byte reaches the keyer; returns what
        M1 sent meanwhile, up to and with that byte."""
        m1 = run.key("M1")
        before = len(keyer.bytes_received())
        deadline = time.monotonic() + timeout
        while byte not in keyer.bytes_received()[before:] and time.monotonic() < deadline:
            run.click_key(m1)
            self.wait_until(keyer, lambda received: byte in received[before:], timeout=0.2)
        sent = keyer.bytes_received()[before:]
        self.assertIn(byte, sent, self.shown(keyer))
        return sent[:sent.index(byte) + 1]

    def test_written_replaced_and_removed(self):
        keyer = self.keyer()
        with self.station(keyer, "E") as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            settings = run.workdir / SETTINGS_FILE
            self.assertEqual(self.press_until(run, keyer, b"E"), b"E")

            # Written in place and closed, as an editor saves.
            with open(settings, "w", encoding="ascii", newline="") as file:
                file.write("T\r\n")
            sent = self.press_until(run, keyer, b"T")
            self.assertEqual(sent.strip(b"E"), b"T", "the old text, then the new one")

            # A new file renamed onto it.
            (run.workdir / "pelorin-touch.new").write_text("I\r\n", encoding="ascii")
            os.replace(run.workdir / "pelorin-touch.new", settings)
            self.assertEqual(self.press_until(run, keyer, b"I").strip(b"T"), b"I")

            # Removed: the last text stays, and no file is made again.
            settings.unlink()
            self.assertEqual(self.press_until(run, keyer, b"I"), b"I")
            self.end_run(run, keyer, key_out=False)
        self.assertFalse(settings.exists(), "the program made the file again")

    def test_a_file_still_open_for_writing_is_read_once_it_is_closed(self):
        if self.build.name != "linux":
            self.skipTest("Wine cannot see that a Linux program has the file open")
        keyer = self.keyer()
        with self.station(keyer, "E") as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), self.shown(keyer))
            self.assertEqual(self.press_until(run, keyer, b"E"), b"E")
            with open(run.workdir / SETTINGS_FILE, "w", encoding="ascii", newline="") as file:
                file.write("T")
                file.flush()
                # Written, not closed: the text read last still goes out.
                self.assertEqual(self.press_until(run, keyer, b"E"), b"E")
                file.write("EST\r\n")
            self.assertEqual(self.press_until(run, keyer, b"T").strip(b"E"), b"T")
            self.end_run(run, keyer, key_out=False)


class SecondStart(KeyerScenario):
    """A start without --port while the program runs on the display (the session) opens no port:
    it brings the running window forward and ends with 0. One with --port runs beside it."""

    REBOOTED = "reboot (the line was opened)"

    def check_second_starts(self, display: str | None = None) -> None:
        """The first run on keyer A (COM3) by the probe, keyer B as COM4 (which a second probe
        would take: A's port is held); on the display given, else on a virtual one."""
        first_keyer = self.keyer()
        # B tells every open of its line by a reboot.
        second_keyer = self.keyer("--reset-on-open", "200")
        workdir = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        with Station(self.build, workdir, keyer_com=None, display=display,
                     other_ports={KEYER_COM: first_keyer.path,
                                  KEYER_COM + 1: second_keyer.path}) as run:
            first_title = "Pelorin-Tastatur (COM%d)" % KEYER_COM
            self.assertTitle(run, first_title)
            self.assertIsNotNone(first_keyer.wait_for("speed 12 wpm"), self.shown(first_keyer))
            self.assertEqual(first_keyer.bytes_received(), STARTUP)

            # A start from the menu: no port, exit code 0, the same keyer bytes.
            out, err, code = self.run_to_end(run)
            settle()
            self.assertEqual(first_keyer.bytes_received(), STARTUP, self.shown(first_keyer))
            self.assertEqual(second_keyer.bytes_received(), b"", self.shown(second_keyer))
            self.assertIsNone(second_keyer.wait_for(self.REBOOTED, timeout=0),
                              self.shown(second_keyer))
            self.assertEqual(code, 0)
            self.assertReport(out, err, run.display, "its window was brought forward")

            # A pinned start runs beside it: two keyers, two ports; its window takes the focus.
            with running_program(self.build, workdir, arguments=("--port", "COM%d" % (
                    KEYER_COM + 1))) as pinned:
                pinned_title = "Pelorin-Tastatur (COM%d)" % (KEYER_COM + 1)
                pinned_window = find_window(run.display, pinned_title)
                after_open = second_keyer.wait_for(self.REBOOTED)
                self.assertIsNotNone(after_open, self.shown(second_keyer))
                self.assertIsNotNone(second_keyer.wait_for("speed 12 wpm"),
                                     self.shown(second_keyer))
                pinned_window.activate()
                self.assertFocus(pinned_title)

                # Another start from the menu brings the first run's window forward.
                received = second_keyer.bytes_received()
                out, err, code = self.run_to_end(run)
                settle()
                self.assertEqual(first_keyer.bytes_received(), STARTUP)
                self.assertEqual(second_keyer.bytes_received(), received)
                self.assertIsNone(second_keyer.wait_for(self.REBOOTED, after=after_open,
                                                        timeout=0), self.shown(second_keyer))
                self.assertEqual(code, 0)
                self.assertReport(out, err, run.display, "its window was brought forward")
                self.assertFocus(first_title)

                self.build.send_close_request(pinned_window)
                self.assertEqual(pinned.wait(timeout=30), 0)
                self.assertEqual(second_keyer.bytes_received()[-2:], HOST_CLOSE)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)

    def run_to_end(self, run: Station) -> tuple[str, str, int | None]:
        """Starts the program without arguments beside the run; its output and exit code, or
        None for a program that still ran after 20 s (and was ended then)."""
        start = self.build.start(run.workdir, output=builds.CAPTURE)
        try:
            out, err = start.communicate(timeout=20)
            code = start.returncode
        except subprocess.TimeoutExpired:
            start.kill()
            out, err = start.communicate()
            code = None
        return (out or b"").decode(), (err or b"").decode(), code

    def assertReport(self, out: str, err: str, display: str, outcome: str) -> None:
        if self.build.name == "linux":
            self.assertEqual((out, err), ("", "pelorin-touch: already running on display %s; %s\n"
                                          % (display, outcome)))

    def assertFocus(self, title: str, timeout: float = 10.0) -> None:
        deadline = time.monotonic() + timeout
        while self.build.focused_title() != title and time.monotonic() < deadline:
            settle(0.05)
        self.assertEqual(self.build.focused_title(), title)

    def test_without_a_window_manager(self):
        # The second start raises the window and gives it the focus itself.
        self.check_second_starts()

    def test_with_a_window_manager(self):
        if self.build.name != "linux":
            self.skipTest("Wine's windows on a virtual display have no window manager here")
        # The window manager is asked (_NET_ACTIVE_WINDOW) and does it.
        display = VirtualDisplay()
        self.addCleanup(display.close)
        self.start_window_manager(display.name)
        self.check_second_starts(display.name)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    builds.add_build_arguments(parser)
    parser.add_argument("--keyer-sim", type=Path, required=True)
    parser.add_argument("scenarios", nargs="*", help="scenario classes (default: all)")
    options = parser.parse_args()
    if not options.keyer_sim.exists():
        print("skipped: no keyer-sim at %s; build the linux preset first" % options.keyer_sim)
        return test_run.SKIPPED
    build = builds.build_from(options)
    test_run.skip_without_masked_namespace()
    build.prepare_process()
    return test_run.run(sys.modules[__name__], options.scenarios, build=build,
                        keyer_sim=options.keyer_sim.resolve())


if __name__ == "__main__":
    sys.exit(main())
