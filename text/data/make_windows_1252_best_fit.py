#!/usr/bin/env python3
"""Writes text/windows_1252_best_fit.cpp from the published Windows best-fit table of code
page 1252 (text/data/bestfit1252.txt): the WCTABLE section as an array sorted by UTF-16 code
unit, and the default byte of CPINFO.

    python3 text/data/make_windows_1252_best_fit.py           # rewrites the C++ file
    python3 text/data/make_windows_1252_best_fit.py --check   # fails if it is out of date

The table's format is described by the readme.txt beside the published files: sections start
with a tag (CODEPAGE, CPINFO, MBTABLE n, WCTABLE n, ENDCODEPAGE), a ";" starts a comment, and
the fields of a record are separated by spaces or tabs.
"""

import argparse
import difflib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "bestfit1252.txt"
OUTPUT = HERE.parent / "windows_1252_best_fit.cpp"
PER_LINE = 6


class TableError(Exception):
    pass


def records(text):
    """Yields (line number, fields) for each line that holds more than a comment."""
    for number, line in enumerate(text.splitlines(), start=1):
        fields = line.split(";", 1)[0].split()
        if fields:
            yield number, fields


def read_table(text):
    """Returns (default byte, {byte: unit} of MBTABLE, {unit: byte} of WCTABLE)."""
    default_byte = None
    sections = {"MBTABLE": {}, "WCTABLE": {}}
    declared = {}
    section = None
    for number, fields in records(text):
        tag = fields[0]
        if tag == "CODEPAGE":
            if fields[1:] != ["1252"]:
                raise TableError(f"line {number}: not code page 1252: {fields}")
            section = None
        elif tag == "CPINFO":
            if len(fields) != 4 or fields[1] != "1":
                raise TableError(f"line {number}: not a single-byte code page: {fields}")
            default_byte = int(fields[2], 16)
            section = None
        elif tag in sections:
            section = tag
            declared[tag] = int(fields[1])
        elif tag == "ENDCODEPAGE":
            break
        elif section is None or len(fields) != 2:
            raise TableError(f"line {number}: unexpected record {fields}")
        else:
            key, value = (int(field, 16) for field in fields)
            limits = (0xFF, 0xFFFF) if section == "MBTABLE" else (0xFFFF, 0xFF)
            if key > limits[0] or value > limits[1]:
                raise TableError(f"line {number}: out of range: {fields}")
            if key in sections[section]:
                raise TableError(f"line {number}: {fields[0]} appears twice in {section}")
            sections[section][key] = value
    else:
        raise TableError("no ENDCODEPAGE")
    if default_byte is None:
        raise TableError("no CPINFO")
    for tag, entries in sections.items():
        if declared.get(tag) != len(entries):
            raise TableError(f"{tag} declares {declared.get(tag)} records and has {len(entries)}")
    mb, wc = sections["MBTABLE"], sections["WCTABLE"]
    for byte, unit in mb.items():
        if wc.get(unit) != byte:
            raise TableError(f"byte {byte:#04x} gives U+{unit:04X}, which does not give it back")
    return default_byte, mb, wc


def cpp_source(default_byte, wc):
    entries = [f"{{0x{unit:04X}, 0x{byte:02X}}}," for unit, byte in sorted(wc.items())]
    rows = [" ".join(entries[i:i + PER_LINE]) for i in range(0, len(entries), PER_LINE)]
    table = "\n".join("    " + row for row in rows)
    return f"""\
// Generated from text/data/bestfit1252.txt, the published Windows best-fit table of code page
// 1252, by text/data/make_windows_1252_best_fit.py. Do not edit: change the generator and run
//   python3 text/data/make_windows_1252_best_fit.py
// The test windows_1252_best_fit_table_is_current fails when this file is out of date.

#include "text/windows_1252_best_fit.h"

#include <array>

namespace pelorin {{
namespace {{

// WCTABLE: {len(wc)} code units with the byte that each is written as, sorted by unit.
constexpr std::array<CodePageMapping, {len(wc)}> Mappings = {{{{
{table}
}}}};

}}  // namespace

std::span<const CodePageMapping> windows1252BestFitMappings() {{ return Mappings; }}

std::uint8_t windows1252DefaultByte() {{ return 0x{default_byte:02X}; }}

}}  // namespace pelorin
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", type=pathlib.Path, default=SOURCE)
    parser.add_argument("--output", type=pathlib.Path, default=OUTPUT)
    parser.add_argument("--check", action="store_true",
                        help="compare with the output file instead of writing it")
    args = parser.parse_args()

    try:
        default_byte, _, wc = read_table(args.source.read_text(encoding="cp1252"))
    except TableError as error:
        sys.exit(f"{args.source}: {error}")
    source = cpp_source(default_byte, wc)

    if not args.check:
        args.output.write_text(source, encoding="ascii", newline="\n")
        return 0
    current = args.output.read_text(encoding="ascii") if args.output.exists() else ""
    if current == source:
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        current.splitlines(keepends=True), source.splitlines(keepends=True),
        str(args.output), "generated"))
    print(f"{args.output} is out of date: run python3 text/data/make_windows_1252_best_fit.py",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
