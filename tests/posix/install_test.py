#!/usr/bin/env python3
"""cmake --install of the Linux build into a temporary prefix puts the program, keyer-sim, the
desktop entry that starts the program, the program's icon and the software centres' metadata in
place: install_test.py BUILD_DIR
"""

import argparse
import configparser
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import test_run  # noqa: E402


class Install(unittest.TestCase):
    build_dir: Path  # the build tree to install

    def test_the_program_and_its_desktop_entry_are_installed(self):
        with tempfile.TemporaryDirectory(prefix="pelorin-install-") as prefix:
            subprocess.run(["cmake", "--install", str(self.build_dir), "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            root = Path(prefix)
            for program in ("bin/pelorin-touch", "bin/keyer-sim"):
                self.assertTrue(os.access(root / program, os.X_OK), program)

            entry_file = root / "share/applications/pelorin-touch.desktop"
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(entry_file, encoding="utf-8")
            desktop = entry["Desktop Entry"]
            self.assertEqual(desktop["Type"], "Application")
            self.assertEqual(desktop["Name"], "Pelorin-Tastatur")
            self.assertEqual(desktop["Terminal"], "false")
            self.assertEqual(desktop["Exec"], "pelorin-touch")
            self.assertTrue(desktop["Categories"].endswith(";"))
            # The desktop matches the window to its entry by the instance name of WM_CLASS.
            self.assertEqual(desktop["StartupWMClass"], "pelorin-touch")
            validation = subprocess.run(["desktop-file-validate", str(entry_file)],
                                        capture_output=True, text=True)
            self.assertEqual(validation.returncode, 0, validation.stdout + validation.stderr)
            self.assertEqual(validation.stdout + validation.stderr, "", "no hints either")

            # The icon theme's scalable size holds the icon that the entry names.
            icon = root / "share/icons/hicolor/scalable/apps" / (desktop["Icon"] + ".svg")
            self.assertTrue(icon.is_file(), icon)
            svg = ElementTree.parse(icon).getroot()
            self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

            # The software centres find the program by its metadata, which names the entry.
            metainfo = list((root / "share/metainfo").glob("*.metainfo.xml"))
            self.assertEqual(len(metainfo), 1, metainfo)
            component = ElementTree.parse(metainfo[0]).getroot()
            self.assertEqual(component.findtext("launchable[@type='desktop-id']"),
                             entry_file.name)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=Path)
    return test_run.run(sys.modules[__name__], build_dir=parser.parse_args().build_dir)


if __name__ == "__main__":
    sys.exit(main())
