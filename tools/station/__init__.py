"""The station toolkit: runs pelorin-touch, either build, the way the tests, the run command and
the benchmark need it, and never near a real serial device.

  masked_namespace      a private mount namespace in which every serial device is /dev/null
  password_database     a home directory of one's own, in that namespace's /etc/passwd
  unwritable_directory  a directory on a read-only or a full mount, in that namespace
  virtual_display       Xvfb, or a display that somebody else runs
  wine_prefix           the Wine prefix, its COM mappings and its server; a Wine session
  x_window              finding the program's window and driving it with xdotool, or the
                        pointer with XTEST
  keyer_terminal        the keyer end: a pseudo-terminal that the caller owns
  open_watch            whether a file has been opened since a moment (inotify)
  keyer_sim             the keyer end served by keyer-sim, and its transcript as it comes
  device_link           a link to the keyer's device that stays while the device changes
  key_layout            the program's key layout, as its build printed it (key-layout.json)
  builds                Build: the Windows build under Wine and the native Linux build
  program_run           Station: one run of the program with its window and its keyer
  test_run              running a test script's cases with its command line's arguments

Every entry point (tests/e2e/*.py, tests/support/wine-run, scripts/run-program, bench/run, ...)
imports it as the package `station`, after one line that puts this repository's tools/
directory first on sys.path, computed from the script's own place in the tree. A line in the
script holds however the script is started (by CTest, as CMake's cross-compiling emulator, by
another script, from a shell), where an environment variable would have to be set by each of
them. Inside the package, modules import each other relatively.
"""

from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
