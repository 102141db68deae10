#!/usr/bin/env python3
"""The wiring pictures against what they claim to show.

    check_pictures.py SOURCE labels      every pin label and wire against docs/wiring.md's tables
                                          and the bridge firmware's pins; a mutated copy must fail
    check_pictures.py SOURCE render      each picture renders with rsvg-convert (exit 77 without it)
    check_pictures.py SOURCE regenerate  tools/wiring-pictures writes the committed files, byte
                                          for byte, and no others
"""

import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
SIGNALS = ("RST", "SCK", "MOSI", "MISO")
BOARD_TABLE = {"serial-3": "serial", "serial-4": "serial", "ft232r": "ft232r", "uno": "bridge",
               "nano": "bridge"}


class Failure(Exception):
    pass


# --- docs/wiring.md -------------------------------------------------------------------------

def sections(markdown):
    """Heading text to the lines under it, up to the next heading of any level."""
    out, current = {}, None
    for line in markdown.splitlines():
        m = re.match(r"#{1,6}\s+(.*)", line)
        if m:
            current = m.group(1).strip()
            out[current] = []
        elif current is not None:
            out[current].append(line)
    return out


def table_rows(lines, where):
    rows = [[c.strip() for c in line.strip().strip("|").split("|")]
            for line in lines if line.strip().startswith("|")]
    rows = [r for r in rows if not all(re.fullmatch(r":?-+:?", c) for c in r)]
    if len(rows) < 2:
        raise Failure(f"docs/wiring.md: no table under \"{where}\"")
    return rows[1:]


def section_starting(secs, prefix):
    for title, lines in secs.items():
        if title.startswith(prefix):
            return title, lines
    raise Failure(f"docs/wiring.md: no section \"{prefix}...\"")


def chip_cell(cell):
    """'SCK, P1.7 (8)' -> ('SCK', 8); None for a cell with no DIP pin number."""
    m = re.search(r"\((\d+)\)", cell)
    if not m:
        return None
    word = re.match(r"[A-Z]+", cell.replace("*", "").strip())
    return (word.group(0) if word else ""), int(m.group(1))


def wiring_tables(text):
    """For each back end: signal -> (the programmer's pin as labelled, the chip's pin number);
    and the chip's own pins: number -> the datasheet's name."""
    secs = sections(text)
    tables = {}

    title, lines = section_starting(secs, "A PC serial port")
    three, four = {}, {}
    for row in table_rows(lines, title):
        signal = chip_cell(row[1])
        if not signal:
            continue
        four[signal[0]] = (row[0], signal[1])
        if "not connected" not in row[2]:
            three[signal[0]] = (row[0], signal[1])
    tables["serial-3"], tables["serial-4"] = three, four

    title, lines = section_starting(secs, "An FT232R in synchronous bit-bang mode")
    ft = {}
    for row in table_rows(lines, title):
        signal = chip_cell(row[2])
        if signal:
            ft[signal[0]] = (f"{row[0]} ({row[1]})" if row[1] else row[0], signal[1])
    tables["ft232r"] = ft

    title, lines = section_starting(secs, "A bridge board")
    bridge = {}
    for row in table_rows(lines, title):
        signal = chip_cell(row[1])
        if signal:
            bridge[signal[0]] = (row[0], signal[1])
    tables["uno"] = tables["nano"] = bridge

    title, lines = section_starting(secs, "The chip's pins")
    chip = {}
    for row in table_rows(lines, title):
        if not re.fullmatch(r"\d+", row[0]):
            raise Failure(f"docs/wiring.md, \"{title}\": \"{row[0]}\" is not a pin number")
        chip[int(row[0])] = row[1].strip("`")
    return tables, chip


# --- the bridge firmware --------------------------------------------------------------------

def firmware_pins(source):
    """signal -> 'D13 (PB5)', from firmware/chip.h's description and chip.c's definitions, which
    must agree with each other and with the board's numbering (D8..D13 are PB0..PB5)."""
    with open(os.path.join(source, "firmware", "chip.h"), encoding="utf-8") as f:
        header = f.read()
    described = {m.group(3): (int(m.group(1)), int(m.group(2)))
                 for m in re.finditer(r"D(\d+) \(PB(\d)\) its (SCK|MOSI|MISO|RST)", header)}
    if set(described) != set(SIGNALS):
        raise Failure(f"firmware/chip.h: found pins for {sorted(described)}, not for all of "
                      f"{list(SIGNALS)}")
    with open(os.path.join(source, "firmware", "chip.c"), encoding="utf-8") as f:
        body = f.read()
    defined = {m.group(1): int(m.group(2))
               for m in re.finditer(r"#define\s+(SCK|MOSI|MISO|RST)_BIT\s+PB(\d)", body)}
    pins = {}
    for signal, (d, pb) in described.items():
        if defined.get(signal) != pb:
            raise Failure(f"firmware/chip.h says {signal} is PB{pb}; chip.c defines "
                          f"PB{defined.get(signal)}")
        if d != 8 + pb:
            raise Failure(f"firmware/chip.h: D{d} is not PB{pb} on an Uno or Nano "
                          f"(D{8 + pb} is)")
        pins[signal] = f"D{d} (PB{pb})"
    return pins


# --- a picture ------------------------------------------------------------------------------

def texts(element, cls):
    return [t for t in element.iter(SVG + "text") if t.get("class") == cls]


def check_picture(name, path, tables, chip, firmware, colours):
    errors = []
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return [f"{name}: not well-formed XML: {e}"]
    board = root.get("data-board")
    if board not in tables:
        return [f"{name}: data-board \"{board}\" is none of {sorted(tables)}"]
    table = tables[board]

    pin_names = {int(t.get("data-pin")): (t.text or "") for t in texts(root, "chip-pin")}
    pin_numbers = {int(t.get("data-pin")): t for t in texts(root, "chip-pin-number")}
    if sorted(pin_names) != list(range(1, 41)) or sorted(pin_numbers) != list(range(1, 41)):
        errors.append(f"{name}: the DIP-40 does not label each of its 40 pins once")
    for n, label in chip.items():
        if pin_names.get(n) != label:
            errors.append(f"{name}: pin {n} is labelled \"{pin_names.get(n)}\"; docs/wiring.md "
                          f"names it \"{label}\"")
    for n, t in pin_numbers.items():
        if t.text != str(n):
            errors.append(f"{name}: pin {n}'s number reads \"{t.text}\"")

    wires = {}
    for g in root.iter(SVG + "g"):
        if g.get("class") == "wire":
            signal = g.get("data-signal")
            if signal in wires:
                errors.append(f"{name}: two wires for {signal}")
            wires[signal] = g

    def ends_on(g, n):
        """The wire's last point is the outer end of pin n's stub, by the drawn pin number."""
        line = g.find(SVG + "polyline")
        number = pin_numbers.get(n)
        if line is None or number is None:
            return False
        x, y = (float(v) for v in line.get("points").split()[-1].split(","))
        nx, ny = float(number.get("x")), float(number.get("y"))
        return abs(y - (ny + 3)) < 1 and abs(abs(x - nx) - 10) < 1

    for signal in SIGNALS:
        g = wires.get(signal)
        if signal not in table:
            if g is not None:
                errors.append(f"{name}: a {signal} wire, which docs/wiring.md's table for this "
                              f"layout does not have")
            continue
        label, n = table[signal]
        if g is None:
            errors.append(f"{name}: no {signal} wire")
            continue
        source = texts(g, "source-pin")
        shown = source[0].text if source else None
        if shown != label:
            errors.append(f"{name}: {signal} comes from \"{shown}\"; docs/wiring.md says "
                          f"\"{label}\"")
        if board in ("uno", "nano") and shown != firmware[signal]:
            errors.append(f"{name}: {signal} comes from \"{shown}\"; the firmware drives it on "
                          f"{firmware[signal]}")
        if g.get("data-pin") != str(n) or not ends_on(g, n):
            errors.append(f"{name}: the {signal} wire does not end on pin {n}, as docs/wiring.md "
                          f"says")
        if signal not in pin_names.get(n, ""):
            errors.append(f"{name}: pin {n} is labelled \"{pin_names.get(n)}\", which is not "
                          f"{signal}")
        colours.setdefault(signal, {})[name] = g.find(SVG + "polyline").get("stroke")

    # The chip's own pins: each supply, crystal and ground wire on the pin docs/wiring.md gives it.
    for signal, label in (("VCC", "VCC"), ("EA", "EA/VPP"), ("XTAL1", "XTAL1"),
                          ("XTAL2", "XTAL2"), ("GND", "GND")):
        wanted = [n for n, named in chip.items() if named == label]
        g = wires.get(signal)
        if not wanted:
            errors.append(f"docs/wiring.md: the chip's pins do not name {label}")
        elif g is None:
            errors.append(f"{name}: no {signal} wire")
        elif g.get("data-pin") != str(wanted[0]) or not ends_on(g, wanted[0]):
            errors.append(f"{name}: the {signal} wire does not end on pin {wanted[0]} ({label})")

    # The sketch of the board's header: each pin marked for a signal is the pin the table gives
    # it, by its number as printed on the board ("13" on an Uno, "D13" on a Nano, "4" on a DE-9).
    for t in texts(root, "header-pin"):
        signal = t.get("data-signal")
        if signal not in SIGNALS:
            continue
        if signal not in table:
            errors.append(f"{name}: the board sketch marks {t.text} for {signal}, which this "
                          f"layout does not wire")
            continue
        number = re.search(r"\d+", table[signal][0]).group(0)
        printed = {"nano": f"D{number}"}.get(board, number)
        if t.text != printed:
            errors.append(f"{name}: the board sketch marks \"{t.text}\" for {signal}; "
                          f"docs/wiring.md puts it on {table[signal][0]}")
    marked = {t.get("data-signal") for t in texts(root, "header-pin")}
    if texts(root, "header-pin") and not set(table) & set(SIGNALS) <= marked:
        errors.append(f"{name}: the board sketch leaves out "
                      f"{sorted(set(table) & set(SIGNALS) - marked)}")

    gnd = [t.text for g in root.iter(SVG + "g")
           if g.get("class") == "supply" and g.get("data-signal") == "GND"
           for t in texts(g, "source-pin")]
    if "GND" in table and gnd != [table["GND"][0]]:
        errors.append(f"{name}: the programmer's ground reads {gnd}; docs/wiring.md says "
                      f"\"{table['GND'][0]}\"")
    return errors


def check_all(source, pictures):
    with open(os.path.join(source, "docs", "wiring.md"), encoding="utf-8") as f:
        tables, chip = wiring_tables(f.read())
    firmware = firmware_pins(source)
    errors = []
    for signal in SIGNALS:
        if tables["uno"].get(signal, (None,))[0] != firmware[signal]:
            errors.append(f"docs/wiring.md: the bridge table gives {signal} on "
                          f"\"{tables['uno'].get(signal, (None,))[0]}\"; the firmware drives it "
                          f"on {firmware[signal]}")
    names = sorted(n for n in os.listdir(pictures) if n.endswith(".svg"))
    boards = set()
    colours = {}
    for name in names:
        errors += check_picture(name, os.path.join(pictures, name), tables, chip, firmware,
                                colours)
        boards.add(ET.parse(os.path.join(pictures, name)).getroot().get("data-board"))
    missing = set(tables) - boards
    if missing:
        errors.append(f"docs/pictures: no picture for {sorted(missing)}")
    for signal, by_picture in colours.items():
        if len(set(by_picture.values())) > 1:
            errors.append(f"{signal} has more than one colour: {by_picture}")
    return errors


# Faults the label check must catch, each in a copy of the pictures: (file, text, replacement).
MUTATIONS = [
    ("arduino-uno.svg", ">D13 (PB5)<", ">D12 (PB5)<"),
    ("ft232r.svg", ">RTS (D2)<", ">RTS (D3)<"),
    ("serial-four-wire.svg", 'data-pin="7">(MISO) P1.6<', 'data-pin="7">(MOSI) P1.6<'),
    ("arduino-nano.svg", 'data-signal="SCK" data-pin="8"', 'data-signal="SCK" data-pin="7"'),
    ("serial-three-wire.svg", ">GND (5)<", ">GND (4)<"),
    ("arduino-uno.svg", 'data-signal="MISO">12<', 'data-signal="MISO">11<'),
    ("ft232r.svg", 'data-signal="XTAL1" data-pin="19"', 'data-signal="XTAL1" data-pin="18"'),
]


def labels(source):
    pictures = os.path.join(source, "docs", "pictures")
    errors = check_all(source, pictures)
    for e in errors:
        print(e)
    if errors:
        return 1
    print(f"{len(os.listdir(pictures))} pictures: every label matches docs/wiring.md and the "
          f"firmware")
    caught = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, old, new in MUTATIONS:
            copy = os.path.join(tmp, "pictures")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(pictures, copy)
            path = os.path.join(copy, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if text.count(old) != 1:
                print(f"mutation: \"{old}\" is not in {name} once; the check's own table is stale")
                return 1
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new))
            found = check_all(source, copy)
            if not found:
                print(f"mutation not caught: {name}: {old} -> {new}")
                return 1
            caught += 1
    print(f"{caught} wrong labels, each caught")
    return 0


def render(source):
    tool = shutil.which("rsvg-convert")
    if not tool:
        print("rsvg-convert is not installed (Debian's librsvg2-bin: tools/install-deps): "
              "the pictures were not rendered")
        return 77
    pictures = os.path.join(source, "docs", "pictures")
    names = sorted(n for n in os.listdir(pictures) if n.endswith(".svg"))
    if not names:
        print("docs/pictures holds no picture")
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            out = os.path.join(tmp, name + ".png")
            run = subprocess.run([tool, "-o", out, os.path.join(pictures, name)],
                                 capture_output=True, text=True)
            if run.returncode != 0 or run.stderr.strip():
                print(f"{name}: rsvg-convert failed ({run.returncode}): {run.stderr.strip()}")
                return 1
            with open(out, "rb") as f:
                head = f.read(24)
            width = int.from_bytes(head[16:20], "big")
            height = int.from_bytes(head[20:24], "big")
            if head[:8] != b"\x89PNG\r\n\x1a\n" or width < 400 or height < 300:
                print(f"{name}: rendered to no usable picture ({width} x {height})")
                return 1
            print(f"{name}: {width} x {height}")
    return 0


def regenerate(source):
    pictures = os.path.join(source, "docs", "pictures")
    with tempfile.TemporaryDirectory() as tmp:
        run = subprocess.run([sys.executable, os.path.join(source, "tools", "wiring-pictures"),
                              "--out", tmp], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"tools/wiring-pictures failed: {run.stderr.strip()}")
            return 1
        made = sorted(os.listdir(tmp))
        committed = sorted(os.listdir(pictures))
        if made != committed:
            print(f"tools/wiring-pictures writes {made}; docs/pictures holds {committed}")
            return 1
        _, mismatch, errors = filecmp.cmpfiles(tmp, pictures, made, shallow=False)
        if mismatch or errors:
            print(f"docs/pictures differs from what tools/wiring-pictures writes: "
                  f"{mismatch + errors}; run tools/wiring-pictures and commit the result")
            return 1
    print(f"{len(made)} pictures, each as tools/wiring-pictures writes it")
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("labels", "render", "regenerate"):
        print(__doc__)
        return 2
    source, what = sys.argv[1], sys.argv[2]
    try:
        return {"labels": labels, "render": render, "regenerate": regenerate}[what](source)
    except Failure as e:
        print(e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
