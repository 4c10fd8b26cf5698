#!/usr/bin/env python3
"""End-to-end scenarios: the real program on a virtual display, driven through its window
as an operator would, with a keyer terminal that the test owns.

    scenarios.py --build NAME --program PATH [--window-tool PATH] [unittest arguments]

The scenarios hold for every build; the build objects of the station toolkit (tools/station)
say how a build starts, how its ports are mapped and how another program asks it to close.
Each scenario class is one CTest test (tests/e2e/CMakeLists.txt), for example
`... --build windows ... Closing`.
"""

from __future__ import annotations

import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import builds, key_layout  # noqa: E402
from station.program_run import Station, settle  # noqa: E402

STARTUP = bytes.fromhex("00 02 0e 12 09 0c 02 0c")  # host open, mode, pins, speed 12
HOST_CLOSE = bytes.fromhex("00 03")
# Above 1: the probe passes COM1, which the hidden serial device of the machine makes
# refuse its line settings.
KEYER_COM = 3
SETTINGS_FILE = "pelorin-touch.ini"
DEFAULT_SETTINGS = b"M1\r\nM2\r\nM3\r\nM4\r\n"

BUILD = None  # set by main()


def wait_for_file(path: Path, size: int, timeout: float = 10.0) -> bytes:
    """The file's bytes once it holds at least `size` of them (or when the time is up)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.stat().st_size >= size:
            break
        settle(0.05)
    return path.read_bytes() if path.exists() else b""


class Scenario(unittest.TestCase):
    def station(self, keyer_com: int | None = KEYER_COM, settings: bytes | None = None
                ) -> Station:
        self.workdir = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        if settings is not None:
            (self.workdir / SETTINGS_FILE).write_bytes(settings)
        return Station(BUILD, self.workdir, keyer_com=keyer_com)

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


class StartUp(Scenario):
    def test_a_first_start_puts_the_keyer_into_host_mode_before_the_window_appears(self):
        with self.station() as run:
            self.assertEqual(run.window.title(), "Pelorin-Tastatur (COM%d)" % KEYER_COM)
            self.assertEqual(run.received_before_window, STARTUP)
            self.assertEqual(run.window.geometry().width, 810)
            self.assertEqual(run.window.geometry().height, 330)
            # Created during the start-up with the default texts.
            self.assertEqual(wait_for_file(self.workdir / SETTINGS_FILE, len(DEFAULT_SETTINGS)),
                             DEFAULT_SETTINGS)
            self.assertSendsNothingMore(run, STARTUP)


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
        with self.station(settings=self.SETTINGS) as run:
            received = self.assertSends(run, STARTUP)
            for key_id, expected in [
                    (51, b"CQ CQ DE N0CALL"),
                    (52, b"M2"),  # an empty line gives the key's own label
                    (53, "Grüße 73".encode("cp1252")),
                    (54, b"TU " + b"PARIS " * 60),  # a tab is sent as a space
            ]:
                with self.subTest(key=key_id):
                    run.click_key(key_id)
                    received = self.assertSends(run, expected, after=received)
            self.assertLabel(run, 51, "M1")
        self.assertEqual((self.workdir / SETTINGS_FILE).read_bytes(), self.SETTINGS)


class FastClicks(Scenario):
    def test_two_hundred_clicks_arrive_complete_and_in_order(self):
        layout = key_layout.for_program(BUILD.program)
        # Character keys in a fixed order with runs of the same key (fast double presses).
        characters = [key_id for key_id in sorted(layout) if key_id <= 41 or key_id == 44]
        keys = [characters[(i * 7) % len(characters)] for i in range(150)]
        keys += [12, 12, 13, 13, 13, 44, 44] * 7 + [1]
        expected = "".join(layout[key_id].label for key_id in keys).encode("ascii")
        self.assertEqual(len(keys), 200)
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            run.click_keys(keys)
            received = run.keyer.wait_for(len(STARTUP) + len(expected), timeout=60)
            self.assertEqual(received[len(STARTUP):].decode("latin-1"),
                             expected.decode("latin-1"))
            self.assertSendsNothingMore(run, received)


class Closing(Scenario):
    def check_close(self, close) -> None:
        with self.station() as run:
            received = self.assertSends(run, STARTUP)
            run.click_key(12)
            received = self.assertSends(run, b"Q", after=received)
            received, code = self.close_with(run, close)
            self.assertEqual(received, STARTUP + b"Q" + HOST_CLOSE)
            self.assertEqual(code, 0)
            self.assertFalse(run.window.exists())

    def test_alt_f4(self):
        self.check_close(lambda run: run.press("alt+F4"))

    def test_a_close_request_from_another_program(self):
        self.check_close(lambda run: run.send_close_request())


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


def main() -> int:
    global BUILD
    BUILD, rest = builds.build_from_arguments(sys.argv[1:])
    BUILD.prepare_process()
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
