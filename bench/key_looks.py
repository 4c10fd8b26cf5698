"""The keys' looks measured on screenshots, windowed and full-screen at 800 x 480 and 1920 x 1080:
the contrast of a lit key's label against its face and of that face against a normal key's, of
an inactive label against its face, and whether the keys without a port are flat
(station/key_contrast.py, which the KeyContrast scenario checks against the goals)."""

from __future__ import annotations

from pathlib import Path

from station.builds import Build
from station.device_link import DeviceLink
from station.key_contrast import LOOKS_TEXT, Looks, measure_looks
from station.key_layout import full_screen_centre
from station.keyer_sim import KeyerSim
from station.program_run import Station

from measuring import KEYER_COM, progress, wait_until, work_directory
from programs import KEYER_SIM

SCREENS = [None, (800, 480), (1920, 1080)]  # None: the window without --fullscreen


def key_looks(build: Build) -> list[tuple[str, Looks]]:
    measured = []
    for screen in SCREENS:
        mode = "full-screen %d x %d" % screen if screen else "windowed"
        progress("%s: the keys' looks, %s" % (build.name, mode))
        with work_directory() as workdir, \
                KeyerSim(KEYER_SIM, ["--raw", "--exit-on-close"]) as keyer, \
                DeviceLink(keyer.path) as link:
            (Path(workdir) / "pelorin-touch.ini").write_text(LOOKS_TEXT + "\r\n",
                                                            encoding="ascii")
            options = {"arguments": ("--fullscreen",), "screen": "%dx%dx24" % screen} \
                if screen else {}
            with Station(build, Path(workdir), keyer_com=None,
                         other_ports={KEYER_COM: str(link.path)}, **options) as run:
                wait_until(lambda: keyer.wait_for("speed 12 wpm", timeout=0) is not None, 30,
                           "start-up")
                centre = ((lambda key: full_screen_centre(key, *screen)) if screen
                          else (lambda key: key.centre))
                measured.append((mode, measure_looks(run, keyer, link, centre)))
                run.press("alt+F4")
                run.wait_exit()
    return measured


def print_key_looks(measured: list[tuple[str, Looks]]) -> None:
    if measured:
        print("  The keys' looks on screenshots (goals: lit label 7:1, lit face 3:1 against a "
              "normal one, inactive label 3:1 and flat)")
    for mode, looks in measured:
        print("    %-22s %s" % (mode + ":", "; ".join(looks.figures)))
        for problem in looks.problems:
            print("      short of a goal: %s" % problem)
