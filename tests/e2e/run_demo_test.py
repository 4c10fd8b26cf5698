#!/usr/bin/env python3
"""The run command: scripts/run-program drives the real program against keyer-sim, without a
display as its demo (a transcript and a screenshot of the window) and on a display of the
test's own, lets keyer-sim key out every character sent before the window closed, says so
when no window can appear, and leaves no COM1 behind.

    run_demo_test.py --build linux|windows --program PATH --keyer-sim PATH

Runs in a private mount namespace with a new, empty home directory in the password database,
where keyer-sim makes the native build's COM1 link; the Windows build uses the tests' Wine
prefix. Exits with 77 (skipped) when keyer-sim has not been built or no such namespace can
be made.
"""

from __future__ import annotations

import argparse
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import REPO_ROOT, key_layout, test_run  # noqa: E402
from station.builds import TITLE_PREFIX  # noqa: E402
from station.masked_namespace import enter_masked_namespace  # noqa: E402
from station.password_database import home_in_password_database  # noqa: E402
from station.virtual_display import VirtualDisplay  # noqa: E402
from station.wine_prefix import default_prefix  # noqa: E402
from station.x_window import find_window  # noqa: E402

RUN_PROGRAM = REPO_ROOT / "scripts" / "run-program"
# What the demo has the program send, as keyer-sim words it, in this order. The memory key
# sends "M1": the settings file is new.
DEMO_STEPS = ["host open", "speed 12 wpm", "keying C", "keying Q", "speed 14 wpm", "keying M",
              "clear buffer", "host close"]


def png_size(path: Path) -> tuple[int, int]:
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is no PNG file" % path)
    return struct.unpack(">II", header[16:24])


def prefix_port_mappings(prefix: Path) -> list[str]:
    """The COMn values under HKLM\\Software\\Wine\\Ports in the prefix's saved registry."""
    registry = (prefix / "system.reg").read_text(encoding="utf-8", errors="replace")
    section = re.search(r"^\[Software\\\\Wine\\\\Ports\][^\n]*\n(.*?)(?:\n\n|\n\[)", registry,
                        re.S | re.M)
    return re.findall(r'^"(COM\d+)"=', section.group(1), re.M) if section else []


class RunCommand(unittest.TestCase):
    """scripts/run-program in a working directory and a home directory of the test's own."""

    options: argparse.Namespace  # --build, --program and --keyer-sim

    def setUp(self):
        self.workdir = Path(tempfile.mkdtemp(prefix="pelorin-run-"))
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.home = Path(self.enterContext(tempfile.TemporaryDirectory(prefix="pelorin-home-")))
        self.enterContext(home_in_password_database(str(self.home)))
        self.prefix = default_prefix()

    def start(self, display: str | None = None, program: Path | None = None,
              options: tuple[str, ...] = ()) -> subprocess.Popen:
        environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        if display:
            environment["DISPLAY"] = display
        process = subprocess.Popen(
            [sys.executable, str(RUN_PROGRAM), "--build", self.options.build,
             "--program", str(program or self.options.program),
             "--keyer-sim", str(self.options.keyer_sim),
             "--workdir", str(self.workdir), "--prefix", str(self.prefix), *options],
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(end_process, process)
        return process

    def output(self, process: subprocess.Popen) -> str:
        """What the run printed, once it has ended."""
        return process.communicate(timeout=180)[0]

    def transcript(self, name: str) -> list[str]:
        """The texts of the saved transcript's lines (after the time)."""
        lines = (self.workdir / name).read_text(encoding="utf-8").splitlines()
        return [line[11:] for line in lines]

    def assertNothingLeftBehind(self) -> None:
        links = self.home / ".config" / "pelorin-touch" / "ports"
        self.assertEqual(sorted(p.name for p in links.iterdir()) if links.exists() else [], [])
        if self.options.build == "windows":
            self.assertEqual(prefix_port_mappings(self.prefix), [])


class Demo(RunCommand):
    def test_the_demo_keys_its_letters_and_commands_and_photographs_the_window(self):
        run = self.start()
        output = self.output(run)
        self.assertEqual(run.returncode, 0, output)

        texts = self.transcript("demo-transcript.txt")
        steps = iter(texts)
        for step in DEMO_STEPS:
            self.assertTrue(any(text.startswith(step) for text in steps),
                            "no %r in its place; the transcript:\n%s" % (step, "\n".join(texts)))

        screenshot = self.workdir / "demo.png"
        self.assertEqual(png_size(screenshot), (810, 330))  # the window, not the screen
        self.assertIn(str(screenshot), output)
        self.assertIn(str(self.workdir / "demo-transcript.txt"), output)
        self.assertNothingLeftBehind()


# A memory text that keyer-sim keys in 5.5 s at the start-up speed of 12 wpm (55 dots of
# 100 ms), longer than the program and, under Wine, its session take to end.
MEMORY_TEXT = "CQ TEST"
MEMORY_TEXT_SECONDS = 5.5


class RunOnADisplay(RunCommand):
    def test_every_character_sent_before_the_window_closed_is_keyed_and_recorded(self):
        (self.workdir / "pelorin-touch.ini").write_text(MEMORY_TEXT + "\r\n", encoding="utf-8")
        display = VirtualDisplay()
        self.addCleanup(display.close)
        run = self.start(display.name, options=("--wav",))
        window = find_window(display.name, TITLE_PREFIX, timeout=60,
                             alive=lambda: run.poll() is None)
        keys = key_layout.by_label(key_layout.for_program(self.options.program))
        window.click(*keys["M1"].centre)
        # The program sends the text at the line's pace: once the keyer keys its second
        # letter, all of it has arrived, and most of it is still to key.
        printed = printed_until(run, "keying Q", timeout=30)
        window.key("alt+F4")
        output = printed + self.output(run)
        self.assertEqual(run.returncode, 0, output)

        texts = self.transcript("transcript.txt")
        shown = "the transcript:\n" + "\n".join(texts)
        closed = next((i for i, text in enumerate(texts) if text.startswith("host close")),
                      len(texts))
        self.assertTrue(any(text.startswith("keying") for text in texts[closed:]), shown)
        self.assertEqual(texts[-2], "ending after the host close (--exit-on-close)", shown)
        self.assertTrue(texts[-1].startswith('end: keyed "%s" (%d characters)'
                                             % (MEMORY_TEXT, len(MEMORY_TEXT))), shown)
        self.assertGreaterEqual(wav_seconds(self.workdir / "keying.wav"), MEMORY_TEXT_SECONDS)
        self.assertNothingLeftBehind()


class NoWindow(RunCommand):
    def test_a_run_whose_window_cannot_appear_says_so_and_fails(self):
        display = VirtualDisplay()
        self.addCleanup(display.close)
        # A program that ends at once without a window, where the build can start one.
        ends_at_once = {"linux": Path("/bin/true"),
                        "windows": self.workdir / "no-such-program.exe"}[self.options.build]
        for case, display_name, program, message in [
                ("unreachable display", unreachable_display(), None,
                 "no window can appear: no X client can open the display"),
                ("program ends without a window", display.name, ends_at_once,
                 "no window appeared on the display %s" % display.name),
        ]:
            with self.subTest(case):
                run = self.start(display_name, program)
                output = self.output(run)
                self.assertEqual(run.returncode, 1, output)
                self.assertIn("run: " + message, output)
                self.assertNothingLeftBehind()


def unreachable_display() -> str:
    """A display name that no X server serves here."""
    number = 4000
    while (Path("/tmp/.X11-unix/X%d" % number).exists()
           or Path("/tmp/.X%d-lock" % number).exists()):
        number += 1
    return ":%d" % number


def wav_seconds(path: Path) -> float:
    """The length of a PCM WAV file's sound."""
    data = path.read_bytes()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError("%s is no WAV file" % path)
    chunks, offset = {}, 12
    while offset + 8 <= len(data):
        name, size = data[offset:offset + 4], struct.unpack("<I", data[offset + 4:offset + 8])[0]
        chunks[name] = data[offset + 8:offset + 8 + size]
        offset += 8 + size + (size & 1)
    rate, = struct.unpack("<I", chunks[b"fmt "][4:8])
    block, = struct.unpack("<H", chunks[b"fmt "][12:14])
    return len(chunks[b"data"]) / (rate * block)


def printed_until(process: subprocess.Popen, text: str, timeout: float) -> str:
    """What the run prints, read as it comes, until it has printed `text` (or the time is
    up, or it has ended)."""
    descriptor = process.stdout.fileno()
    printed = b""
    deadline = time.monotonic() + timeout
    while text.encode() not in printed:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([descriptor], [], [], left)[0]:
            break
        chunk = os.read(descriptor, 4096)
        if not chunk:
            break
        printed += chunk
    return printed.decode("utf-8", "replace")


def end_process(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.kill()
        process.communicate()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", choices=["linux", "windows"], required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--keyer-sim", type=Path, required=True)
    options = parser.parse_args()
    if not options.keyer_sim.exists():
        print("skipped: no keyer-sim at %s; build the linux preset first" % options.keyer_sim)
        return test_run.SKIPPED
    test_run.skip_without_masked_namespace()
    enter_masked_namespace()
    return test_run.run(sys.modules[__name__], options=options)


if __name__ == "__main__":
    sys.exit(main())
