#!/usr/bin/env python3
"""The run command's demo keeps working: scripts/run-program without a display drives the
real program against keyer-sim, saves the transcript and a screenshot of the window, and
leaves no COM1 behind.

    run_demo_test.py --build linux|windows --program PATH --keyer-sim PATH

Runs in a private mount namespace with a new, empty home directory in the password database,
where keyer-sim makes the native build's COM1 link; the Windows build uses the tests' Wine
prefix. Exits with 77 (skipped) when keyer-sim has not been built.
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import REPO_ROOT  # noqa: E402
from station.masked_namespace import enter_masked_namespace  # noqa: E402
from station.password_database import home_in_password_database  # noqa: E402
from station.wine_prefix import default_prefix  # noqa: E402

RUN_PROGRAM = REPO_ROOT / "scripts" / "run-program"
# What the demo has the program send, as keyer-sim words it, in this order. The memory key
# sends "M1": the settings file is new.
DEMO_STEPS = ["host open", "speed 12 wpm", "keying C", "keying Q", "speed 14 wpm", "keying M",
              "clear buffer", "host close"]
SKIPPED = 77

OPTIONS = None  # set by main()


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


class Demo(unittest.TestCase):
    def test_the_demo_keys_its_letters_and_commands_and_photographs_the_window(self):
        workdir = Path(tempfile.mkdtemp(prefix="pelorin-run-"))
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        prefix = default_prefix()
        environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        with tempfile.TemporaryDirectory(prefix="pelorin-home-") as home, \
                home_in_password_database(home):
            run = subprocess.run(
                [sys.executable, str(RUN_PROGRAM), "--build", OPTIONS.build,
                 "--program", str(OPTIONS.program), "--keyer-sim", str(OPTIONS.keyer_sim),
                 "--workdir", str(workdir), "--prefix", str(prefix)],
                env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                timeout=180)
            links = Path(home) / ".config" / "pelorin-touch" / "ports"
            links_left = sorted(p.name for p in links.iterdir()) if links.exists() else []
        self.assertEqual(run.returncode, 0, run.stdout)

        transcript = workdir / "demo-transcript.txt"
        texts = [line[11:] for line in transcript.read_text(encoding="utf-8").splitlines()]
        steps = iter(texts)
        for step in DEMO_STEPS:
            self.assertTrue(any(text.startswith(step) for text in steps),
                            "no %r in its place; the transcript:\n%s" % (step, "\n".join(texts)))

        screenshot = workdir / "demo.png"
        self.assertEqual(png_size(screenshot), (810, 330))  # the window, not the screen
        self.assertIn(str(screenshot), run.stdout)
        self.assertIn(str(transcript), run.stdout)

        self.assertEqual(links_left, [])
        if OPTIONS.build == "windows":
            self.assertEqual(prefix_port_mappings(prefix), [])


def main() -> int:
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", choices=["linux", "windows"], required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--keyer-sim", type=Path, required=True)
    OPTIONS, rest = parser.parse_known_args()
    if not OPTIONS.keyer_sim.exists():
        print("skipped: no keyer-sim at %s; build the linux preset first" % OPTIONS.keyer_sim)
        return SKIPPED
    enter_masked_namespace()
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
