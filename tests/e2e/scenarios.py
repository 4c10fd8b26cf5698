#!/usr/bin/env python3
"""End-to-end scenarios: the real program on a virtual display, driven through its window
as an operator would, with a keyer terminal that the test owns.

    scenarios.py --build NAME --program PATH [--window-tool PATH] [SCENARIO...]

The scenarios hold for every build; the build objects of the station toolkit (tools/station)
say how a build starts, how its ports are mapped and how another program asks it to close.
Each scenario class is one CTest test (tests/e2e/CMakeLists.txt), for example
`... --build windows ... Closing`. Exits with 77 (skipped) where the machine's serial devices
cannot be hidden (no private mount namespace).
"""

from __future__ import annotations

import argparse
import fcntl
import grp
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import builds, key_layout, test_run  # noqa: E402
from station.keyer_terminal import QUIET, KeyerTerminal  # noqa: E402
from station.program_run import Station, settle  # noqa: E402

HOST_OPEN = bytes.fromhex("00 02")
STARTUP = HOST_OPEN + bytes.fromhex("0e 12 09 0c 02 0c")  # host open, mode, pins, speed 12
# To a device that only listens: host open five times, a second apart, then the rest.
LISTENER_STARTUP = HOST_OPEN * 4 + STARTUP
HOST_CLOSE = bytes.fromhex("00 03")
# Above 1: the probe passes COM1, which the hidden serial device of the machine makes no
# terminal for the native build, and under Wine a port that refuses its line settings.
KEYER_COM = 3
SETTINGS_FILE = "pelorin-touch.ini"
DEFAULT_SETTINGS = b"M1\r\nM2\r\nM3\r\nM4\r\n"


def wait_for_file(path: Path, size: int, timeout: float = 10.0) -> bytes:
    """The file's bytes once it holds at least `size` of them (or when the time is up)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size >= size:
            break
        settle(0.05)
    return path.read_bytes() if path.exists() else b""


class Scenario(unittest.TestCase):
    build: builds.Build  # the build under test, from the command line

    def station(self, keyer_com: int | None = KEYER_COM, settings: bytes | None = None,
                **options) -> Station:
        """A Station in a new working directory; options go to Station (other_ports, ...)."""
        self.workdir = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        if settings is not None:
            (self.workdir / SETTINGS_FILE).write_bytes(settings)
        return Station(self.build, self.workdir, keyer_com=keyer_com, **options)

    def assertUntouched(self, terminal: KeyerTerminal) -> None:
        """Once the program has ended: nobody opened the terminal, and nothing was written to
        it."""
        self.assertEqual(terminal.drained(), b"")
        self.assertFalse(terminal.was_opened(), "the port was opened")

    def assertNoSettingsFile(self) -> None:
        self.assertFalse((self.workdir / SETTINGS_FILE).exists(), "the settings file was made")

    def assertSends(self, run: Station, expected: bytes, after: bytes = b"") -> bytes:
        """Waits for `expected` to follow what had arrived before (`after`); returns it all."""
        received = run.keyer.wait_for(len(after) + len(expected))
        self.assertEqual(received[len(after):], expected, "all received: %s; window title: %s"
                         % (received.hex(" "), run.window.title()))
        return received

    def assertSendsNothingMore(self, run: Station, so_far: bytes) -> None:
        settle()
        self.assertEqual(run.keyer.received(), so_far)

    def assertLabel(self, run: Station, key_id: int, label: str) -> None:
        """The key shows the label within a few seconds (where the build can tell)."""
        deadline = time.monotonic() + 5
        shown = run.key_label(key_id)
        while shown is not None and shown != label and time.monotonic() < deadline:
            settle(0.1)
            shown = run.key_label(key_id)
        if shown is not None:
            self.assertEqual(shown, label, "label of key %d" % key_id)

    def close_with(self, run: Station, close) -> tuple[bytes, int]:
        """Closes the window by close(run); returns all bytes received and the exit code."""
        before = run.keyer.received() if run.keyer else b""
        close(run)
        code = run.wait_exit()
        return (run.keyer.wait_for(len(before) + 2, timeout=2) if run.keyer else b""), code

    def check_close(self, close) -> None:
        """A run that sends Q and is then closed by close(run): the keyer hears the host close
        while the window is still shown, the window goes, and the exit code is 0."""
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(12)
            received = self.assertSends(run, b"Q", after=received)
            received, code = self.close_with(run, close)
            self.assertEqual(received, STARTUP + b"Q" + HOST_CLOSE)
            self.assertEqual(code, 0)
            self.assertFalse(run.window.exists())


class StartUp(Scenario):
    def test_a_first_start_opens_host_mode_before_the_window_appears(self):
        with self.station() as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM%d)" % KEYER_COM)
            # Host open before the window; the rest follows the keyer's answer, which the
            # window does not wait for.
            before = run.received_before_window
            self.assertTrue(before.startswith(HOST_OPEN) and STARTUP.startswith(before), before)
            self.assertSends(run, STARTUP)
            self.assertEqual(run.window.geometry().width, 810)
            self.assertEqual(run.window.geometry().height, 330)
            # Created during the start-up with the default texts.
            self.assertEqual(wait_for_file(self.workdir / SETTINGS_FILE, len(DEFAULT_SETTINGS)),
                             DEFAULT_SETTINGS)
            self.assertSendsNothingMore(run, STARTUP)


    def test_a_byte_waiting_in_the_terminal_before_the_start_is_no_answer(self):
        # A silent keyer whose terminal holds what a previous program left unread: the very
        # byte a keyer answers host open with.
        terminal = KeyerTerminal(answer=None)
        self.addCleanup(terminal.close)
        os.write(terminal.master, bytes([23]))
        with self.station(keyer_com=None, other_ports={KEYER_COM: terminal.path}) as run:
            title = "Pelorin-Tastatur (COM%d, Keyer antwortet nicht)" % KEYER_COM
            deadline = time.monotonic() + 20
            while run.window.title() != title and time.monotonic() < deadline:
                settle(0.1)
            self.assertEqual(run.window.title(), title,
                             "received: %s" % terminal.received().hex(" "))
            # Host open five times, then the rest of the start-up, as to any silent keyer.
            self.assertEqual(terminal.wait_for(5 * 2 + 6), HOST_OPEN * 4 + STARTUP)

    def test_an_echoing_terminal_is_no_keyer_also_after_a_key(self):
        # A loopback plug: host open comes back as it went, and so does a key touched later,
        # "Q" (51), which is no late answer either.
        terminal = KeyerTerminal(answer=None, echo=True)
        self.addCleanup(terminal.close)
        with self.station(keyer_com=None, other_ports={KEYER_COM: terminal.path}) as run:
            title = "Pelorin-Tastatur (COM%d, Keyer antwortet nicht)" % KEYER_COM
            deadline = time.monotonic() + 20
            while run.window.title() != title and time.monotonic() < deadline:
                settle(0.1)
            self.assertEqual(run.window.title(), title,
                             "received: %s" % terminal.received().hex(" "))
            self.assertEqual(terminal.wait_for(len(LISTENER_STARTUP)), LISTENER_STARTUP)
            run.click_key(run.key("Q"))
            received = terminal.wait_for(len(LISTENER_STARTUP) + 1)
            self.assertEqual(received, LISTENER_STARTUP + b"Q")
            # An answer would bring the whole start-up again, and the title without the words.
            settle(0.5)
            self.assertEqual(terminal.received(), received)
            self.assertEqual(run.window.title(), title)


# Clicks and what each sends; the label of key 48 after a speed key.
CLICKS = [
    (1, b"1", None), (10, b"0", None), (11, b"?", None), (12, b"Q", None), (17, b"Z", None),
    (21, b"P", None), (23, b"A", None), (31, b"L", None), (34, b"Y", None), (40, b"M", None),
    (41, b"/", None),
    (43, b">", None), (44, b" ", None), (45, b"=", None), (50, b"[", None), (55, b"(", None),
    (46, b"\x0a", None),
    (47, b"\x02\x0e", "14"), (47, b"\x02\x10", "16"), (49, b"\x02\x0e", "14"),
    (48, b"\x02\x0c", "12"), (49, b"\x02\x0a", "10"), (49, b"\x02\x08", "8"),
    (49, b"\x02\x08", "8"), (48, b"\x02\x0c", "12"),
    (51, b"M1", None), (54, b"M4", None),
]


class Keys(Scenario):
    def test_each_click_sends_its_keys_bytes(self):
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            for key_id, expected, label in CLICKS:
                with self.subTest(key=key_id):
                    run.click_key(key_id)
                    received = self.assertSends(run, expected, after=received)
                    if label is not None:
                        self.assertLabel(run, 48, label)
            self.assertSendsNothingMore(run, received)


class Keyboard(Scenario):
    def test_space_presses_the_focused_key_and_tab_moves_the_focus(self):
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(12)
            received = self.assertSends(run, b"Q", after=received)
            # The clicked key keeps the focus.
            run.press("space")
            received = self.assertSends(run, b"Q", after=received)
            run.press("Tab")
            self.assertSendsNothingMore(run, received)
            run.press("space")
            received = self.assertSends(run, b"W", after=received)
            run.press("shift+Tab", "shift+Tab")
            self.assertSendsNothingMore(run, received)
            run.press("space")
            received = self.assertSends(run, b"?", after=received)

    def test_other_keys_of_the_keyboard_send_nothing(self):
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(47)
            received = self.assertSends(run, b"\x02\x0e", after=received)
            run.press("Return", "KP_Enter", "Escape", "a", "q", "5", "KP_5", "Down", "F1")
            self.assertSendsNothingMore(run, received)
            self.assertLabel(run, 48, "14")


class MemoryKeys(Scenario):
    SETTINGS = ("CQ CQ DE N0CALL\r\n"
                "\r\n"
                "Grüße 73\r\n"
                "TU\t" + "PARIS " * 60 + "\r\n").encode("utf-8")

    def test_the_memory_keys_send_the_lines_of_the_settings_file(self):
        # A keyer that talks gets text no faster than it keys it; a device that only listens
        # gets it at the line's pace.
        with self.station(settings=self.SETTINGS, keyer_answers=False) as run:
            received = self.assertSends(run, LISTENER_STARTUP)
            for key_id, expected in [
                    (51, b"CQ CQ DE N0CALL"),
                    (52, b"M2"),  # an empty line gives the key's own label
                    (53, "GRÜßE 73".encode("cp1252")),  # in capitals; ß has none
                    (54, b"TU " + b"PARIS " * 60),  # a tab is sent as a space
            ]:
                with self.subTest(key=key_id):
                    run.click_key(key_id)
                    received = self.assertSends(run, expected, after=received)
            self.assertLabel(run, 51, "M1")
        self.assertEqual((self.workdir / SETTINGS_FILE).read_bytes(), self.SETTINGS)


class FastClicks(Scenario):
    def test_two_hundred_clicks_arrive_complete_and_in_order(self):
        layout = key_layout.for_program(self.build.program)
        # Character keys in a fixed order with runs of the same key (fast double presses).
        characters = [key_id for key_id in sorted(layout) if key_id <= 41 or key_id == 44]
        keys = [characters[(i * 7) % len(characters)] for i in range(150)]
        keys += [12, 12, 13, 13, 13, 44, 44] * 7 + [1]
        expected = "".join(layout[key_id].label for key_id in keys).encode("ascii")
        self.assertEqual(len(keys), 200)
        # At the line's pace: to a device that only listens (MemoryKeys).
        with self.station(keyer_answers=False) as run:
            received = self.assertSends(run, LISTENER_STARTUP)
            run.click_keys(keys)
            received = run.keyer.wait_for(len(LISTENER_STARTUP) + len(expected), timeout=60)
            self.assertEqual(received[len(LISTENER_STARTUP):].decode("latin-1"),
                             expected.decode("latin-1"))
            self.assertSendsNothingMore(run, received)


class Closing(Scenario):
    def test_alt_f4(self):
        self.check_close(lambda run: run.press("alt+F4"))

    def test_a_close_request_from_another_program(self):
        self.check_close(lambda run: run.send_close_request())

    def test_alt_f4_after_the_keyers_terminal_hung_up_under_a_pinned_port(self):
        # The keyer's terminal goes, both its sides closed, as a USB adapter pulled out; a key
        # a moment later, then Alt+F4: the program ends as ever, whatever its line does.
        published = Path(tempfile.mkdtemp(prefix="pelorin-keyer-"))
        self.addCleanup(shutil.rmtree, published, ignore_errors=True)
        terminal = KeyerTerminal(publish_dir=published)
        self.addCleanup(terminal.close)
        with self.station(keyer_com=None, other_ports={6: terminal.path},
                          arguments=("--port", "COM6")) as run:
            self.assertEqual(terminal.wait_for(len(STARTUP)), STARTUP)
            (published / "hang-up").touch()
            deadline = time.monotonic() + 10
            while not (published / "hung-up").exists() and time.monotonic() < deadline:
                settle(0.01)
            settle(1.5)  # the operator touches a key a moment later
            run.click_key(run.key("Q"))
            title = "Pelorin-Tastatur (COM6 getrennt)"
            deadline = time.monotonic() + 10
            while run.window.title() != title and time.monotonic() < deadline:
                settle(0.05)
            self.assertEqual(run.window.title(), title)
            closed = time.monotonic()
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
            print("\n%s build: ended %.0f ms after Alt+F4 on a hung-up line"
                  % (self.build.name, (time.monotonic() - closed) * 1000), flush=True)


class StopSignals(Scenario):
    """Linux: the signals of a shutdown, a logout and Ctrl-C end the run as a close does."""

    def test_sigterm(self):
        self.check_close(lambda run: run.process.send_signal(signal.SIGTERM))

    def test_sigint(self):
        self.check_close(lambda run: run.process.send_signal(signal.SIGINT))

    def test_sighup(self):
        self.check_close(lambda run: run.process.send_signal(signal.SIGHUP))

    def test_a_signal_during_the_start_up_still_ends_with_the_host_close(self):
        with self.station(window_title=None) as run:
            run.keyer.wait_for(1)  # the host open: the port is open, the window not yet seen
            run.process.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait_exit(), 0)
            settle()
            # Host open, as much of the rest as had gone out, whole commands, and host close.
            received = run.keyer.received()
            self.assertTrue(received.startswith(HOST_OPEN) and received.endswith(HOST_CLOSE),
                            received.hex(" "))
            begun = received[:-len(HOST_CLOSE)]
            self.assertTrue(STARTUP.startswith(begun) and len(begun) % 2 == 0,
                            received.hex(" "))


class DisplayGone(Scenario):
    """Linux: without an X display the keyer still leaves host mode, or is never touched."""

    def test_the_x_server_ending_under_the_window(self):
        with self.station(capture=True) as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(12)
            received = self.assertSends(run, b"Q", after=received)
            self.build.lose_display()
            self.assertEqual(run.wait_exit(), 1)
            self.assertEqual(run.keyer.wait_for(len(received) + 2, timeout=2),
                             STARTUP + b"Q" + HOST_CLOSE)
            out, err = run.output()
            self.assertEqual(err, "pelorin-touch: lost the connection to display %s\n"
                             % run.display)
            self.assertEqual(out, "")

    def test_no_display_at_the_start(self):
        # DISPLAY unset; a display without a server.
        for display, named in [("", "(DISPLAY is not set)"), (":64999", ":64999")]:
            with self.subTest(display=display), \
                    self.station(display=display, window_title=None, capture=True) as run:
                self.assertEqual(run.wait_exit(), 1)
                out, err = run.output()
                self.assertEqual(err, "pelorin-touch: cannot open display %s\n" % named)
                self.assertEqual(out, "")
                self.assertUntouched(run.keyer)
                self.assertNoSettingsFile()


class SessionEnd(Scenario):
    """Windows: at the end of the session the keyer leaves host mode before the window has
    answered WM_ENDSESSION, after which Windows may end the process at any moment."""

    def test_the_keyer_leaves_host_mode_before_the_answer(self):
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(12)
            received = self.assertSends(run, b"Q", after=received)
            # The process is ended the moment the answer is in; it has no Close to end by
            # itself. (Under load Wine reports the end now and then as exit code 0, not 99.)
            self.build.end_session(run.window)
            run.wait_exit()
            self.assertEqual(run.keyer.drained(), STARTUP + b"Q" + HOST_CLOSE)


class PinnedPort(Scenario):
    """--port opens that port and no other, with the probe's open steps and settings."""

    def test_a_pinned_port_is_the_only_one_opened(self):
        decoy = KeyerTerminal()  # where the probe would find a keyer first
        self.addCleanup(decoy.close)
        with self.station(keyer_com=5, other_ports={KEYER_COM: decoy.path},
                          arguments=("--port", "COM5")) as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM5)")
            received = self.assertSends(run, STARTUP)
            self.assertEqual(run.keyer.line()["ospeed"], 1200)
            run.click_key(12)
            received = self.assertSends(run, b"Q", after=received)
            received, code = self.close_with(run, lambda run: run.press("alt+F4"))
            self.assertEqual((received, code), (STARTUP + b"Q" + HOST_CLOSE, 0))
            self.assertUntouched(decoy)

    def test_a_pinned_port_that_is_not_there_says_so_and_opens_no_other(self):
        with self.station(arguments=("--port=COM7",)) as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM7: nicht vorhanden)")
            run.click_key(12)
            _, code = self.close_with(run, lambda run: run.press("alt+F4"))
            self.assertEqual(code, 0)
            self.assertUntouched(run.keyer)

    def test_a_device_path_is_opened_as_it_is_and_named_in_the_title(self):
        if self.build.name != "linux":
            self.skipTest("a device path is the Linux build's")
        terminal = KeyerTerminal()
        self.addCleanup(terminal.close)
        by_id_folder = Path(tempfile.mkdtemp(prefix="pelorin-by-id-"))
        self.addCleanup(shutil.rmtree, by_id_folder, ignore_errors=True)
        by_id = by_id_folder / "usb-Keyer_A1B2C3-if00-port0"
        by_id.symlink_to(terminal.path)
        with self.station(keyer_com=KEYER_COM, arguments=("--port", str(by_id))) as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (%s)" % by_id)
            self.assertEqual(terminal.wait_for(len(STARTUP)), STARTUP)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
            self.assertEqual(terminal.wait_for(len(STARTUP) + 2), STARTUP + HOST_CLOSE)
            self.assertUntouched(run.keyer)


class CommandLine(Scenario):
    """--help and --version as the platform shows texts (standard output on Linux, a message
    box on Windows); anything else is a usage error that touches no port."""

    def run_texts(self, *arguments: str) -> tuple[int, str, str, Station]:
        """Runs the program with the arguments to its end; its exit code, its standard output
        and error on Linux, or the message box's text on Windows (as its 'output'). The run's
        keyer terminal lasts until the end of the test."""
        run = self.enterContext(self.station(arguments=arguments, window_title=None,
                                             capture=self.build.name == "linux"))
        if self.build.name == "windows":
            text = self.build.answer_message_box()
            return run.wait_exit(), text, "", run
        code = run.wait_exit()
        out, err = run.output()
        return code, out, err, run

    def test_help(self):
        code, out, err, run = self.run_texts("--help")
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith("Usage: pelorin-touch [--port PORT] [--fullscreen]\n"),
                        out)
        self.assertIn("--version", out)
        self.assertEqual("/dev/serial/by-id/" in out, self.build.name == "linux", out)
        # A terminal shows the options in columns; a message box, in its proportional font,
        # one a line.
        self.assertEqual("\n--port PORT\n" in out, self.build.name == "windows", out)
        self.assertEqual(err, "")
        self.assertUntouched(run.keyer)
        self.assertNoSettingsFile()

    def test_version(self):
        code, out, err, run = self.run_texts("--version")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^pelorin-touch [0-9]+\.[0-9]+\.[0-9]+\n")
        self.assertEqual(err, "")
        self.assertUntouched(run.keyer)

    def test_an_unknown_option_is_a_usage_error_that_touches_no_port(self):
        code, out, err, run = self.run_texts("--bogus", "--port", "COM3")
        self.assertEqual(code, 2)
        if self.build.name == "linux":
            self.assertEqual(out, "")
            self.assertTrue(err.startswith("pelorin-touch: unknown option '--bogus'\nUsage: "),
                            err)
        else:
            self.assertTrue(out.startswith("unknown option '--bogus'\n"), out)
            self.assertIn("Usage: pelorin-touch [--port PORT] [--fullscreen]", out)
        self.assertUntouched(run.keyer)
        self.assertNoSettingsFile()


class NoPort(Scenario):
    def test_without_a_port_every_key_works_and_the_run_ends_as_usual(self):
        with self.station(keyer_com=None) as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM-Port nicht gefunden)")
            run.click_keys([12, 44, 46, 51])
            for key_id, label in [(47, "14"), (47, "16"), (49, "14")]:
                run.click_key(key_id)
                self.assertLabel(run, 48, label)
            _, code = self.close_with(run, lambda run: run.press("alt+F4"))
            self.assertEqual(code, 0)


class ControlledTerminal:
    """A pseudo-terminal that a process in a session of its own has as its controlling
    terminal, as a shell has its own; a context manager."""

    HOLDER = ("import fcntl, os, sys, termios\n"
              "terminal = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
              "fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)\n"
              "print('ready', flush=True)\n"
              "sys.stdin.read()\n")

    def __enter__(self) -> "ControlledTerminal":
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.holder = subprocess.Popen([sys.executable, "-c", self.HOLDER, self.path],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       start_new_session=True)
        if self.holder.stdout.readline() != b"ready\n":
            self.__exit__()
            raise RuntimeError("the holder did not take the terminal")
        return self

    def __exit__(self, *exc) -> None:
        self.holder.stdin.close()
        self.holder.wait(timeout=10)
        self.holder.stdout.close()
        os.close(self.master)
        os.close(self.slave)

    def is_controlling_terminal(self) -> bool:
        """Whether /proc shows the terminal as the holder's (tty_nr, the stat line's 7th)."""
        stat = Path("/proc/%d/stat" % self.holder.pid).read_text()
        tty_nr = int(stat[stat.rindex(")") + 2:].split()[4])
        device = os.stat(self.path).st_rdev
        return ((tty_nr >> 8) & 0xFFF, (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00)) == (
            os.major(device), os.minor(device))

    def drained(self) -> bytes:
        """What arrived, once nothing more can come (the program has ended)."""
        received = b""
        while select.select([self.master], [], [], QUIET)[0]:
            received += os.read(self.master, 4096)
        return received


class NativeScenario(Scenario):
    """A scenario of the native build alone (the Windows build's ports are Wine's)."""

    def setUp(self) -> None:
        if self.build.name != "linux":
            self.skipTest("the native build's")


class OtherProgramsTerminals(NativeScenario):
    def test_a_port_link_to_a_shells_terminal_is_passed_over(self):
        # A COMn link left by a keyer-sim that was killed, whose pseudo-terminal number the
        # system has given to a shell since.
        with ControlledTerminal() as shell:
            self.assertTrue(shell.is_controlling_terminal())
            found = termios.tcgetattr(shell.slave)
            with self.station(other_ports={1: shell.path}) as run:
                self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM%d)" % KEYER_COM)
                self.assertSends(run, STARTUP)
                received, code = self.close_with(run, lambda run: run.press("alt+F4"))
                self.assertEqual((received, code), (STARTUP + HOST_CLOSE, 0))
            self.assertEqual(shell.drained(), b"")
            self.assertEqual(termios.tcgetattr(shell.slave), found)


def tree_state(folder: Path) -> dict[str, tuple[int, bytes]]:
    """Every file and folder beneath the folder, with its change time and its bytes."""
    state = {}
    for path in sorted(folder.rglob("*")) if folder.exists() else []:
        status = path.lstat()
        state[str(path.relative_to(folder))] = (
            status.st_mtime_ns, path.read_bytes() if path.is_file() else b"")
    return state


class NoStrayFiles(NativeScenario):
    """The program writes no file but its settings file: FLTK's preferences (the user's in
    $HOME/.fltk, the system's in /etc/fltk) are neither made nor rewritten."""

    def test_a_run_with_clicks_and_the_keyboard_leaves_only_the_settings_file(self):
        home = Path(tempfile.mkdtemp(prefix="pelorin-fresh-home-"))
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        system = Path("/etc/fltk")  # rewritten by a root run where FLTK is asked
        before = tree_state(system)
        with self.station(environment={"HOME": str(home)}) as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(12)
            run.press("Tab", "space", "shift+Tab", "ctrl")
            received = self.assertSends(run, b"QW", after=received)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(sorted(p.name for p in home.rglob("*")), [])
        self.assertEqual(sorted(p.name for p in self.workdir.rglob("*")), [SETTINGS_FILE])
        if os.geteuid() == 0:
            self.assertEqual(tree_state(system), before)


# An ordinary user for the runs that must not be root's; only root can become it.
SOME_USER = 48601
NOT_FOUND_TITLE = "Pelorin-Tastatur (COM-Port nicht gefunden)"


class WhyNoPortOpened(NativeScenario):
    """Linux: when no port opens, standard error says why: one line for a pinned port, one line
    for each device that the probe passed over. The title says why in a few words for a
    pinned port, and only that none was found for the probe."""

    def reasons(self, *arguments: str, title: str = NOT_FOUND_TITLE, user: int | None = None,
                **options) -> str:
        """Runs the program with the arguments until its window shows `title` and closes it;
        its standard error."""
        with self.station(arguments=arguments, capture=True, user=user, **options) as run:
            if user is not None:  # the settings file goes into the working directory
                os.chmod(self.workdir, 0o777)
            self.assertEqual(run.window.title(), title)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
            out, err = run.output()
            self.assertEqual(out, "")
            if run.keyer:
                self.assertUntouched(run.keyer)
            return err

    def folder(self) -> Path:
        folder = Path(tempfile.mkdtemp(prefix="pelorin-ports-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def test_a_pinned_port_that_is_missing(self):
        gone = self.folder() / "usb-Keyer-if00"
        self.assertEqual(self.reasons("--port", str(gone),
                                      title="Pelorin-Tastatur (%s: nicht vorhanden)" % gone),
                         "pelorin-touch: %s: No such file or directory\n" % gone)

    def test_a_pinned_port_that_another_program_holds(self):
        holder = KeyerTerminal()
        self.addCleanup(holder.close)
        fcntl.flock(holder.slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.assertEqual(self.reasons("--port", holder.path,
                                      title="Pelorin-Tastatur (%s: belegt)" % holder.path),
                         "pelorin-touch: %s: held by another program\n" % holder.path)

    def test_a_pinned_port_that_the_user_may_not_open(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user")
        device = KeyerTerminal()
        self.addCleanup(device.close)
        os.chown(device.path, 0, grp.getgrnam("dialout").gr_gid)
        os.chmod(device.path, 0o660)
        home = self.folder()
        os.chmod(home, 0o777)
        self.assertEqual(
            self.reasons("--port", device.path, user=SOME_USER, environment={"HOME": str(home)},
                         title="Pelorin-Tastatur (%s: kein Zugriff)" % device.path),
            "pelorin-touch: %s: Permission denied; is the user in the group dialout?\n"
            % device.path)
        self.assertFalse(device.was_opened())

    def test_a_pinned_shells_terminal(self):
        with ControlledTerminal() as shell:
            self.assertEqual(self.reasons("--port", shell.path,
                                          title="Pelorin-Tastatur (%s: belegt)" % shell.path),
                             "pelorin-touch: %s: the controlling terminal of process %d\n"
                             % (shell.path, shell.holder.pid))
            self.assertEqual(shell.drained(), b"")

    def test_the_probe_names_each_device_it_passed_over_once(self):
        plain = self.folder() / "plain"
        plain.write_text("not a terminal")
        with ControlledTerminal() as shell:
            err = self.reasons(keyer_com=None, other_ports={1: shell.path, 2: str(plain)})
        lines = err.splitlines()
        self.assertEqual(lines[0], "pelorin-touch: no port of COM1 to COM256 opened; the "
                         "devices passed over:", err)
        links = r"/.*/\.config/pelorin-touch/ports"
        self.assertRegex(lines[1], r"^pelorin-touch: COM1 \(%s/COM1 -> %s\): the controlling "
                         r"terminal of process %d$" % (links, re.escape(shell.path),
                                                      shell.holder.pid))
        self.assertRegex(lines[2], r"^pelorin-touch: COM2 \(%s/COM2 -> %s\): not a terminal$"
                         % (links, re.escape(str(plain))))
        # The machine's own serial devices, covered by /dev/null here.
        for line in lines[3:]:
            self.assertRegex(line, r"^pelorin-touch: COM\d+ \(/dev/tty(S|USB|ACM)\d+\): not a "
                             r"terminal$")
        self.assertEqual(len(set(lines)), len(lines), "one line per device")


class NeverTheWrongDevice(NativeScenario):
    """Linux: a pinned path opens the device it names, as its bytes name it, and never one that
    stands for another terminal."""

    def folder(self) -> Path:
        folder = Path(tempfile.mkdtemp(prefix="pelorin-paths-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def test_dev_tty_dev_console_dev_tty0_and_dev_ptmx_are_refused(self):
        reasons = {"/dev/tty": "stands for another terminal, not a line of its own",
                   "/dev/console": "a console, never a keyer's line",
                   "/dev/tty0": "a console, never a keyer's line",
                   "/dev/ptmx": "makes a new pseudo-terminal, not a line"}
        for device, reason in reasons.items():
            if not os.path.exists(device):
                continue
            # A link (a container's /dev/ptmx leads to pts/ptmx) is named with its target.
            named = ("%s -> %s" % (device, os.path.realpath(device)) if os.path.islink(device)
                     else device)
            with self.subTest(device=device), \
                    self.station(arguments=("--port", device), capture=True) as run:
                self.assertEqual(run.window.title(), NOT_FOUND_TITLE)
                run.press("alt+F4")
                self.assertEqual(run.wait_exit(), 0)
                self.assertEqual(run.output()[1], "pelorin-touch: %s: %s\n" % (named, reason))

    def check_pinned_path(self, name: bytes, title: str, decoy: bytes | None = None) -> None:
        """--port FOLDER/NAME, a link to the keyer's terminal, opens it and shows the title;
        a link DECOY beside it, to another terminal, is never opened."""
        folder = os.fsencode(self.folder())
        other = KeyerTerminal()
        self.addCleanup(other.close)
        if decoy is not None:
            os.symlink(other.path, os.path.join(folder, decoy))
        keyer = KeyerTerminal()
        self.addCleanup(keyer.close)
        path = os.path.join(folder, name)
        os.symlink(keyer.path, path)
        with self.station(keyer_com=None, arguments=("--port", os.fsdecode(path))) as run:
            self.assertEqual(run.window.title(),
                             "Pelorin-Tastatur (%s)" % (os.fsdecode(folder) + "/" + title))
            self.assertEqual(keyer.wait_for(len(STARTUP)), STARTUP)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
            self.assertEqual(keyer.wait_for(len(STARTUP) + 2), STARTUP + HOST_CLOSE)
        self.assertUntouched(other)

    def test_a_path_that_is_no_utf8_opens_what_its_bytes_name(self):
        # Through UTF-16 and back it would have been bad\xef\xbf\xbdname, the decoy.
        self.check_pinned_path(b"bad\xffname", "bad\ufffdname", decoy=b"bad\xef\xbf\xbdname")

    def test_a_path_with_a_line_end_keeps_the_title_one_line(self):
        self.check_pinned_path(b"new\nline", "new?line")


class ClosedStandardStreams(NativeScenario):
    """Started by a launcher that closed descriptors 0, 1 and 2: what the program reports to
    its standard error reaches neither its X connection nor its stop-signal pipe."""

    def test_the_window_opens_and_the_program_outlives_its_keyer(self):
        with self.station(keyer_com=None, arguments=("--port", "COM7"),
                          streams_closed=True) as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM7: nicht vorhanden)")
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
        # The keyer's terminal goes: each attempt to open it again is reported.
        published = Path(tempfile.mkdtemp(prefix="pelorin-keyer-"))
        self.addCleanup(shutil.rmtree, published, ignore_errors=True)
        terminal = KeyerTerminal(publish_dir=published)
        self.addCleanup(terminal.close)
        with self.station(keyer_com=None, other_ports={6: terminal.path},
                          arguments=("--port", "COM6"), streams_closed=True) as run:
            self.assertEqual(terminal.wait_for(len(STARTUP)), STARTUP)
            (published / "hang-up").touch()
            title = "Pelorin-Tastatur (COM6 getrennt)"
            deadline = time.monotonic() + 10
            while run.window.title() != title and time.monotonic() < deadline:
                settle(0.05)
            self.assertEqual(run.window.title(), title)
            settle(2.5)  # the program tries the port again once a second
            self.assertIsNone(run.process.poll(), "the program ended")
            self.assertEqual(run.window.title(), title)
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)


class ForeignLockFolder(NativeScenario):
    """Linux, without $XDG_RUNTIME_DIR, in a /tmp where another user has made the folder that
    the program's lock would go in: a second start without --port still opens no port."""

    def test_a_second_start_brings_the_first_ones_window_forward(self):
        if os.geteuid() != 0 or os.getuid() != 0:
            self.skipTest("needs root to give a folder to another user")
        foreign = Path(tempfile.mkdtemp(prefix="pelorin-foreign-"))
        self.addCleanup(shutil.rmtree, foreign, ignore_errors=True)
        os.chown(foreign, SOME_USER, SOME_USER)
        os.chmod(foreign, 0o777)
        # Seen so only in this namespace: the program's own folder would be made with 0700.
        taken = Path("/tmp/pelorin-touch-%d" % os.getuid())
        taken.mkdir(mode=0o700, exist_ok=True)
        subprocess.run(["mount", "--bind", str(foreign), str(taken)], check=True)
        self.addCleanup(subprocess.run, ["umount", str(taken)], check=False)
        cache = Path(tempfile.mkdtemp(prefix="pelorin-cache-"))
        self.addCleanup(shutil.rmtree, cache, ignore_errors=True)
        runtime = os.environ.pop("XDG_RUNTIME_DIR", None)
        if runtime is not None:
            self.addCleanup(os.environ.__setitem__, "XDG_RUNTIME_DIR", runtime)
        environment = {"XDG_CACHE_HOME": str(cache)}
        second = KeyerTerminal()  # where a second probe would find a keyer
        self.addCleanup(second.close)
        with self.station(other_ports={KEYER_COM + 1: second.path},
                          environment=environment) as run:
            self.assertSends(run, STARTUP)
            start = self.build.start(run.workdir, environment=environment,
                                     output=builds.CAPTURE)
            try:
                out, err = start.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                start.kill()
                start.communicate()
                self.fail("the second start ran; the other keyer got: %s"
                          % second.received().hex(" "))
            self.assertEqual((start.returncode, out.decode()), (0, ""))
            self.assertEqual(err.decode(), "pelorin-touch: already running on display %s; its "
                             "window was brought forward\n" % run.display)
            self.assertTrue((cache / "pelorin-touch").is_dir())
            self.assertEqual(list(foreign.iterdir()), [])
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
        self.assertUntouched(second)


class FileSystemWithoutLocks(NativeScenario):
    def test_the_memory_keys_send_the_files_lines_where_flock_is_refused(self):
        # The program with no-file-locks preloaded, which makes flock fail as on some NFS
        # mounts; AddressSanitizer must then be told that its runtime comes second.
        environment = {
            "LD_PRELOAD": os.environ["PELORIN_NO_FILE_LOCKS"],
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                   "verify_asan_link_order=0"])),
        }
        with self.station(settings=b"CQ DE N0CALL\r\n", environment=environment) as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(51)
            self.assertSends(run, b"CQ DE N0CALL", after=received)


def main() -> int:
    parser = argparse.ArgumentParser(description="End-to-end scenarios of one build.")
    builds.add_build_arguments(parser)
    parser.add_argument("scenarios", nargs="*", help="scenario classes (default: all)")
    options = parser.parse_args()
    build = builds.build_from(options)
    test_run.skip_without_masked_namespace()
    build.prepare_process()
    return test_run.run(sys.modules[__name__], options.scenarios, build=build)


if __name__ == "__main__":
    sys.exit(main())
