#!/usr/bin/env python3
"""The command lines of the scripts that people start by hand: --help prints the usage to
standard output and exits 0 without building or installing anything (the scripts run with
only a shell, Python and a few basic tools on PATH); a wrong command line prints the usage
to standard error and exits 2."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))  # the station toolkit
from station import test_run  # noqa: E402

# Enough for the scripts' own lines; no cmake, apt-get, dpkg or wine.
BASIC_TOOLS = ("bash", "env", "dirname", "cat", "sed", "grep", "python3")

CASES = [
    # command, exit code, where the usage goes
    (["scripts/run", "--help"], 0, "stdout"),
    (["scripts/run", "--no-such-option"], 2, "stderr"),
    (["scripts/screenshot-window", "--help"], 0, "stdout"),
    (["scripts/screenshot-window", "shot.png", "COM3", "surplus"], 2, "stderr"),
    (["scripts/install-packages"], 2, "stderr"),
    (["scripts/install-packages", "no-such-purpose"], 2, "stderr"),
]


class CommandLines(unittest.TestCase):
    def test_help_and_wrong_command_lines(self):
        with tempfile.TemporaryDirectory(prefix="pelorin-path-") as tools:
            for tool in BASIC_TOOLS:
                os.symlink(shutil.which(tool), Path(tools) / tool)
            environment = dict(os.environ, PATH=tools)
            for command, code, usage_stream in CASES:
                with self.subTest(command=" ".join(command)):
                    done = subprocess.run(command, cwd=ROOT, env=environment,
                                          capture_output=True, text=True, timeout=60)
                    streams = {"stdout": done.stdout, "stderr": done.stderr}
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertIn("usage", streams.pop(usage_stream).lower())
                    if code == 0:
                        self.assertEqual(streams["stderr"], "")


if __name__ == "__main__":
    sys.exit(test_run.run(sys.modules[__name__], sys.argv[1:]))
