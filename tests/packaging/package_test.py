#!/usr/bin/env python3
"""The release packages that cpack writes (scripts/test makes them): package_test.py PACKAGES_DIR

Each .deb is installed with dpkg into a scratch root whose package database holds only the
packages that it depends on, taken from this machine for the package's architecture, so the
install fails when a dependency is missing or of the wrong architecture. The installed files,
their owners and modes, the dependencies against the libraries the programs load, the documents
and lintian's verdict are checked; the packaged keyer-sim runs (the arm64 one under qemu-user).
The Windows .zip holds a stripped 64-bit GUI program that needs only system DLLs. Both kinds hold
the whole README, the operators' guide, with what its links lead to, the picture and the example
memory texts, beside it, and it names no path of the source tree as if it were there.
"""

import argparse
import gzip
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))  # the station toolkit
from station import test_run  # noqa: E402

VERSION = re.search(r"project\(pelorin-touch VERSION ([^ )]+)",
                    (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")).group(1)

PROGRAMS = {"usr/bin/pelorin-touch", "usr/bin/keyer-sim"}
DOCUMENTS = {
    "usr/share/applications/pelorin-touch.desktop",
    "usr/share/metainfo/org.example.pelorin_touch.metainfo.xml",
    "usr/share/icons/hicolor/scalable/apps/pelorin-touch.svg",
    "usr/share/doc/pelorin-touch/README.md",
    "usr/share/doc/pelorin-touch/docs/pelorin-touch.png",
    "usr/share/doc/pelorin-touch/docs/pelorin-touch-fullscreen.png",
    "usr/share/doc/pelorin-touch/examples/pelorin-touch.ini",
    "usr/share/doc/pelorin-touch/examples/pelorin-touch-autostart.desktop",
    "usr/share/doc/pelorin-touch/examples/pelorin-touch-socat.service",
    "usr/share/doc/pelorin-touch/copyright",
    "usr/share/doc/pelorin-touch/changelog.gz",
    "usr/share/man/man1/pelorin-touch.1.gz",
    "usr/share/man/man1/keyer-sim.1.gz",
}
MULTIARCH = {"amd64": "x86_64-linux-gnu", "arm64": "aarch64-linux-gnu"}
QEMU = {"amd64": "qemu-x86_64", "arm64": "qemu-aarch64"}
# What lintian may still say, and why it stays: the programs are built with
# -D_FORTIFY_SOURCE=2, but the only libc calls of pelorin-touch that fortification covers
# (read, memmove) get sizes the compiler cannot know, so no checked variant is linked in.
LINTIAN_ACCEPTED = {"hardening-no-fortify-functions"}

LINTIAN = {}  # .deb -> the running lintian, started once for both packages


def run(command):
    """The standard output of a command that has to succeed; its errors when it does not."""
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed with exit code %d:\n%s"
                           % (" ".join(command), done.returncode, done.stderr))
    return done.stdout


def licence_words(text):
    """The permission text of an MIT licence, as words (the layout differs between files)."""
    return text[text.index("Permission is hereby granted"):].replace(" .\n", "\n").split()


def deb_path(packages, architecture):
    return Path(packages) / f"pelorin-touch_{VERSION}_{architecture}.deb"


def start_lintian(packages):
    """Starts lintian on each .deb, once: it takes a while, and runs meanwhile."""
    for architecture in MULTIARCH:
        deb = deb_path(packages, architecture)
        if deb not in LINTIAN:
            LINTIAN[deb] = subprocess.Popen(
                ["lintian", "--display-info", "--pedantic", "--tag-display-limit", "0",
                 str(deb)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def tearDownModule():
    for process in LINTIAN.values():
        if process.poll() is None:
            process.kill()
        process.wait()


README = (ROOT / "README.md").read_bytes()
# The folders of the source tree, and the build folder in it, none of which a package installs.
SOURCE_TREE_FOLDERS = sorted({entry.name for entry in ROOT.iterdir()
                              if entry.is_dir() and not entry.name.startswith(".")} | {"build"})
SOURCE_TREE_PATH = re.compile(r"(?<![\w./~$-])(?:%s)/[\w.*/-]*"
                              % "|".join(map(re.escape, SOURCE_TREE_FOLDERS)))
INSTALLED_PATH = re.compile(r"(?<![\w./~$-])/usr/[\w.*/+-]*")
LINK_TARGET = re.compile(r"\]\(([^)\s]+)\)")
# A reference to another part of the README by its heading: see "Memory texts".
PART_REFERENCE = re.compile(r"\bsee \"([^\"]+)\"")


def readme_blocks(text):
    """(heading, block) for each paragraph, list or table of a Markdown text, under the
    heading it follows; a code block belongs to the paragraph before it."""
    heading, blocks = "", []
    for chunk in re.split(r"\n[ \t]*\n", text):
        if chunk.startswith("#"):
            heading = chunk
        elif (blocks and blocks[-1][0] == heading
              and all(line.startswith("    ") for line in chunk.splitlines())):
            blocks[-1] = (blocks[-1][0], blocks[-1][1] + "\n" + chunk)
        else:
            blocks.append((heading, chunk))
    return blocks


def paths_not_there(readme, folder, installed_root=None):
    """The paths that the README names as if they were beside it (or, given the root that the
    package was installed into, under /usr) but are not there; a heading or paragraph that
    says that it speaks of the source tree may name that tree's paths."""
    missing = []
    for heading, block in readme_blocks(readme):
        of_the_source_tree = "source tree" in " ".join((heading + " " + block).lower().split())
        for target in LINK_TARGET.findall(block):
            if "://" not in target and not (folder / target).exists():
                missing.append(target)
        if of_the_source_tree:
            continue
        for path in SOURCE_TREE_PATH.findall(block):
            if not (folder / path.rstrip(".")).exists():
                missing.append(path)
        if installed_root is not None:
            for path in INSTALLED_PATH.findall(block):
                if not (installed_root / path.rstrip(".").lstrip("/")).exists():
                    missing.append(path)
    return missing


class InstalledReadme:
    """The checks of the README that a package installs into `readme_folder`."""

    readme_folder = None
    installed_root = None

    def test_the_readme_is_the_whole_operators_guide_and_names_only_what_is_beside_it(self):
        installed = (self.readme_folder / "README.md").read_bytes()
        self.assertEqual(installed, README)
        text = installed.decode("utf-8")
        self.assertEqual(paths_not_there(text, self.readme_folder, self.installed_root), [])
        headings = set(re.findall(r"^#+ (.+)$", text, re.M))
        self.assertEqual({part for part in PART_REFERENCE.findall(" ".join(text.split()))
                          if part not in headings}, set())

    def test_the_picture_and_the_example_memory_texts_lie_beside_it(self):
        for name in ("docs/pelorin-touch.png", "docs/pelorin-touch-fullscreen.png",
                     "examples/pelorin-touch.ini"):
            with self.subTest(file=name):
                self.assertEqual((self.readme_folder / name).read_bytes(),
                                 (ROOT / name).read_bytes())
        # The example works as it is: four texts in capitals, then an empty line, after which
        # the program reads nothing.
        example = (self.readme_folder / "examples/pelorin-touch.ini").read_bytes()
        self.assertFalse(example.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
        lines = example.decode("utf-8").split("\r\n")
        self.assertEqual(lines[4], "", lines[:5])
        for text in lines[:4]:
            with self.subTest(text=text):
                self.assertTrue(text.strip())
                self.assertEqual(text, text.upper())
                self.assertNotRegex(text, r"^\[|^\w+=")


def depends_names(depends):
    """The package names of a Depends field (alternatives included, versions left out)."""
    return {re.match(r"\s*([^\s(:]+)", alternative).group(1)
            for part in depends.split(",") for alternative in part.split("|")}


class DebianPackage:
    """The checks of one .deb; the subclasses name its architecture."""

    architecture = None
    packages: Path  # the folder of the packages

    @classmethod
    def setUpClass(cls):
        start_lintian(cls.packages)
        cls.deb = deb_path(cls.packages, cls.architecture)
        scratch = tempfile.TemporaryDirectory(prefix="pelorin-deb-")
        cls.addClassCleanup(scratch.cleanup)
        cls.root = Path(scratch.name)
        cls.installed_root = cls.root
        cls.readme_folder = cls.root / "usr/share/doc/pelorin-touch"
        cls.fields = {
            name: run(["dpkg-deb", "-f", str(cls.deb), name]).strip()
            for name in ("Package", "Version", "Architecture", "Maintainer", "Section",
                         "Priority", "Depends", "Description")}
        cls.install()

    @classmethod
    def dpkg(cls, *arguments):
        return run(["dpkg", "--root", str(cls.root), "--force-not-root", "--log=/dev/null",
                    *arguments])

    @classmethod
    def install(cls):
        """dpkg -i into the scratch root, whose database holds this machine's packages of the
        package's architecture that it depends on."""
        admin = cls.root / "var/lib/dpkg"
        for folder in ("info", "updates", "triggers"):
            (admin / folder).mkdir(parents=True)
        (admin / "status").write_text("")
        cls.dpkg("--add-architecture", cls.architecture)
        stanzas = []
        for name in sorted(depends_names(cls.fields["Depends"])):
            # A dependency missing here stays out of the database and fails the install.
            for candidate in (f"{name}:{cls.architecture}", name):
                found = subprocess.run(["dpkg-query", "-s", candidate], capture_output=True,
                                       text=True)
                if found.returncode == 0:
                    stanzas.append(found.stdout.strip() + "\n")
                    listed = run(["dpkg-query", "-W", "-f=${binary:Package}", candidate])
                    (admin / "info" / f"{listed}.list").write_text("")
                    break
        (admin / "status").write_text("\n".join(stanzas))
        cls.dpkg("-i", str(cls.deb))

    def test_the_control_fields_say_what_it_is_and_where_it_belongs(self):
        expected = {"Package": "pelorin-touch", "Version": VERSION,
                    "Architecture": self.architecture, "Section": "hamradio",
                    "Priority": "optional"}
        for name, value in expected.items():
            self.assertEqual(self.fields[name], value, name)
        self.assertRegex(self.fields["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        synopsis, *extended = self.fields["Description"].splitlines()
        self.assertLessEqual(len(synopsis), 80)
        self.assertTrue(extended, "an extended description")

    def test_dpkg_installs_exactly_its_files_owned_by_root_with_the_usual_modes(self):
        listed = {line.lstrip("/") for line in self.dpkg("-L", "pelorin-touch").splitlines()}
        files = {path for path in listed if not (self.root / path).is_dir()}
        self.assertEqual(files, PROGRAMS | DOCUMENTS)

        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(self.deb)],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            for member in archive.getmembers():
                path = os.path.normpath(member.name)
                with self.subTest(path=path):
                    self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                     (0, 0, "root", "root"))
                    executable = member.isdir() or path in PROGRAMS
                    self.assertEqual(member.mode, 0o755 if executable else 0o644)

    def test_depends_names_the_package_of_every_library_that_the_programs_load(self):
        depends = depends_names(self.fields["Depends"])
        multiarch = MULTIARCH[self.architecture]
        for program in PROGRAMS:
            dynamic = run(["readelf", "-d", str(self.root / program)])
            for library in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic):
                owner = run(["dpkg-query", "-S", f"*/{multiarch}/{library}"])
                packages = {line.split(":")[0] for line in owner.splitlines()}
                with self.subTest(program=program, library=library):
                    self.assertTrue(packages & depends, f"{packages} not in {depends}")
        self.assertFalse({name for name in depends if name.endswith("-dev")
                          or name.startswith(("libasan", "libubsan"))})
        # Loaded by FLTK at run time, to follow a change of the screen's size.
        self.assertIn("libxrandr2", depends)

    def test_keyer_sim_runs_and_its_manual_page_lists_every_option_it_has(self):
        command = [str(self.root / "usr/bin/keyer-sim"), "--help"]
        if run(["dpkg", "--print-architecture"]).strip() != self.architecture:
            command = [QEMU[self.architecture], "-L", f"/usr/{MULTIARCH[self.architecture]}",
                       *command]
        options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", run(command)))
        manual = gzip.decompress(
            (self.root / "usr/share/man/man1/keyer-sim.1.gz").read_bytes()).decode()
        self.assertEqual(set(re.findall(r"\\-\\-[a-z][a-z\\-]*", manual)),
                         {option.replace("-", "\\-") for option in options})

    def test_the_documents_are_the_projects_own_and_in_debians_form(self):
        doc = self.root / "usr/share/doc/pelorin-touch"
        copyright_text = (doc / "copyright").read_text(encoding="utf-8")
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertEqual(licence_words(copyright_text),
                         licence_words((ROOT / "LICENSE").read_text(encoding="utf-8")))

        for compressed in ("usr/share/doc/pelorin-touch/changelog.gz",
                           "usr/share/man/man1/pelorin-touch.1.gz",
                           "usr/share/man/man1/keyer-sim.1.gz"):
            header = (self.root / compressed).read_bytes()[:10]
            with self.subTest(file=compressed):
                # gzip -n: no file name and no time stamp, so rebuilds give the same bytes.
                self.assertEqual(struct.unpack("<BBBBI", header[:8]), (0x1F, 0x8B, 8, 0, 0))
        changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
        self.assertTrue(changelog.startswith(f"pelorin-touch ({VERSION}) "), changelog[:40])

        entry = self.root / "usr/share/applications/pelorin-touch.desktop"
        run(["desktop-file-validate", str(entry)])
        program = re.search(r"^Exec=(\S+)", entry.read_text(encoding="utf-8"), re.M).group(1)
        self.assertIn(f"usr/bin/{program}", PROGRAMS)
        # The example for ~/.config/autostart: the same program, pinned and full-screen.
        autostart = doc / "examples/pelorin-touch-autostart.desktop"
        run(["desktop-file-validate", str(autostart)])
        self.assertEqual(autostart.read_bytes(),
                         (ROOT / "examples/pelorin-touch-autostart.desktop").read_bytes())
        command = re.search(r"^Exec=(.*)$", autostart.read_text(encoding="utf-8"), re.M)[1]
        # The desktop runs it without a shell or the shell's PATH: the program by its full path.
        program = re.fullmatch(r"/(\S+) --port /dev/serial/by-id/\S+ --fullscreen", command)
        self.assertTrue(program, command)
        self.assertIn(program[1], PROGRAMS)

    def test_the_example_user_service_runs_the_readmes_socat_loop(self):
        service = self.root / "usr/share/doc/pelorin-touch/examples/pelorin-touch-socat.service"
        self.assertEqual(service.read_bytes(),
                         (ROOT / "examples/pelorin-touch-socat.service").read_bytes())
        verified = subprocess.run(["systemd-analyze", "verify", str(service)],
                                  capture_output=True, text=True)
        self.assertEqual((verified.returncode, verified.stdout + verified.stderr), (0, ""))
        # The same socat as the loop that the README has one try by hand, the home folder
        # being %h for systemd; started again after every end, however often.
        loop = re.search(r"while true; do socat (.+?); sleep 1; done", README.decode())[1]
        unit = service.read_text(encoding="utf-8")
        self.assertEqual(re.search(r"^ExecStart=/usr/bin/socat (.*)$", unit, re.M)[1],
                         loop.replace("$HOME", "%h"))
        for setting in ("Restart=always", "RestartSec=1", "StartLimitIntervalSec=0"):
            self.assertRegex(unit, rf"(?m)^{setting}$")

    def test_the_software_centres_metadata_is_valid_and_tells_what_the_package_holds(self):
        metainfo = self.root / "usr/share/metainfo/org.example.pelorin_touch.metainfo.xml"
        # --strict: infos fail it as well as warnings and errors; pedantic hints do not.
        # validate-tree also checks what the metadata names in the tree: the desktop entry.
        for command in (["validate", str(metainfo)], ["validate-tree", str(self.root)]):
            with self.subTest(command=command[0]):
                checked = subprocess.run(["appstreamcli", *command, "--no-net", "--strict"],
                                         capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

        component = ElementTree.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id") + ".metainfo.xml", metainfo.name)
        entry = self.root / "usr/share/applications" / component.findtext(
            "launchable[@type='desktop-id']")
        categories = re.search(r"^Categories=(.*)$", entry.read_text(encoding="utf-8"), re.M)[1]
        self.assertEqual([category.text for category in component.iterfind("categories/")],
                         categories.rstrip(";").split(";"))
        self.assertEqual({"usr/bin/" + binary.text
                          for binary in component.iterfind("provides/binary")}, PROGRAMS)
        # The release is the package's, of the day of its changelog entry.
        changelog = (ROOT / "packaging/debian/changelog").read_text(encoding="utf-8")
        day = re.search(r"^ -- .*>  \w+, (\d+ \w+ \d+)", changelog, re.M)[1]
        release = component.find("releases/release")
        self.assertEqual((release.get("version"), release.get("date")),
                         (VERSION, time.strftime("%Y-%m-%d", time.strptime(day, "%d %b %Y"))))

    def test_lintian_finds_nothing_beyond_what_is_accepted(self):
        output = LINTIAN[self.deb].communicate()[0]
        tags = set(re.findall(r"^[EWIPX]: pelorin-touch[^:]*: (\S+)", output, re.M))
        self.assertLessEqual(tags, LINTIAN_ACCEPTED, output)


class Amd64Package(DebianPackage, InstalledReadme, unittest.TestCase):
    architecture = "amd64"


class Arm64Package(DebianPackage, InstalledReadme, unittest.TestCase):
    architecture = "arm64"


class WindowsZip(InstalledReadme, unittest.TestCase):
    FOLDER = f"pelorin-touch-{VERSION}-win64/"
    SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "uxtheme.dll",
                   "msvcrt.dll"}
    packages: Path  # the folder of the packages

    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(Path(cls.packages) / f"pelorin-touch-{VERSION}-win64.zip")
        cls.addClassCleanup(cls.zip.close)
        scratch = tempfile.TemporaryDirectory(prefix="pelorin-zip-")
        cls.addClassCleanup(scratch.cleanup)
        cls.zip.extractall(scratch.name)
        cls.folder = Path(scratch.name) / cls.FOLDER
        cls.readme_folder = cls.folder

    def test_one_folder_holds_the_program_its_readme_and_the_licences(self):
        self.assertEqual(
            {name for name in self.zip.namelist() if not name.endswith("/")},
            {self.FOLDER + name for name in ("pelorin-touch.exe", "README.md", "LICENSE.txt",
                                             "THIRD-PARTY-NOTICES.txt", "docs/pelorin-touch.png",
                                             "docs/pelorin-touch-fullscreen.png",
                                             "examples/pelorin-touch.ini")})
        self.assertEqual((self.folder / "LICENSE.txt").read_bytes(),
                         (ROOT / "LICENSE").read_bytes())

    def test_the_program_is_a_stripped_64_bit_gui_program_that_needs_only_system_dlls(self):
        program = self.folder / "pelorin-touch.exe"
        image = program.read_bytes()
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        self.assertEqual(image[pe:pe + 4], b"PE\0\0")
        machine, _, _, _, symbols = struct.unpack_from("<HHIII", image, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", image, optional)[0]
        subsystem = struct.unpack_from("<H", image, optional + 68)[0]
        self.assertEqual((machine, magic, subsystem, symbols), (0x8664, 0x20B, 2, 0))

        imports = run(["x86_64-w64-mingw32-objdump", "-p", str(program)])
        dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", imports)}
        self.assertTrue(dlls)
        self.assertLessEqual(dlls, self.SYSTEM_DLLS)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("packages", type=Path, help="the folder of the packages")
    parser.add_argument("tests", nargs="*", help="test case classes (default: all)")
    options = parser.parse_args()
    return test_run.run(sys.modules[__name__], options.tests, packages=options.packages)


if __name__ == "__main__":
    sys.exit(main())
