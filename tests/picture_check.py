#!/usr/bin/env python3
"""The picture of a one-line wave file as a person looks at it.

Usage: picture_check.py PICTURE RECORDS OUTPUT_DIRECTORY

PICTURE must parse as XML and hold the three series (height, period,
direction) with RECORDS points each; it is then drawn by a real browser
engine (headless Chromium, a screenshot of the page) and by rsvg-convert,
into OUTPUT_DIRECTORY/chromium.png and rsvg.png, and neither drawing may
be blank: more than a few colours, and in each panel's area pixels of
that panel's own colour (the series' line, the rose's wedges).
Python's standard library only: the PNG files are read with zlib.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"
SERIES = ("height", "period", "direction")


def fail(message):
    print("picture check: " + message, file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG,
    composed on white."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("%s: depth %d, colour type %d, interlace %d not read here" % (path, depth, colour, interlace))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        pixels = []
        for x in range(width):
            r, g, b = line[x * channels:x * channels + 3]
            if channels == 4:
                a = line[x * channels + 3]
                r, g, b = ((c * a + 255 * (255 - a)) // 255 for c in (r, g, b))
            pixels.append((r, g, b))
        rows.append(pixels)
    return width, height, rows


def colour_of(text):
    return tuple(int(text[k:k + 2], 16) for k in (1, 3, 5))


def near(pixel, colour, distance=30):
    return sum(abs(a - b) for a, b in zip(pixel, colour)) <= distance


def check_drawing(path, areas, page_width):
    width, height, rows = read_png(path)
    scale = width / page_width
    colours = {pixel for row in rows for pixel in row}
    if len(colours) <= 16:
        fail("%s shows only %d colours" % (path, len(colours)))
    for name, (left, top, right, bottom), wanted in areas:
        found = 0
        for y in range(max(0, int(top * scale)), min(height, int(bottom * scale))):
            for x in range(max(0, int(left * scale)), min(width, int(right * scale))):
                if any(near(rows[y][x], colour) for colour in wanted):
                    found += 1
        if found < 20:
            fail("%s: the %s area holds %d pixels of its colour" % (path, name, found))
        print("%s: %s area, %d pixels of its colour" % (path, name, found))
    print("%s: %dx%d, %d colours" % (path, width, height, len(colours)))


def main():
    if len(sys.argv) != 4:
        fail("usage: picture_check.py PICTURE RECORDS OUTPUT_DIRECTORY")
    picture, records, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    root = ElementTree.parse(picture).getroot()
    if root.tag != SVG + "svg":
        fail("the root element is " + root.tag)
    if root.findall(".//" + SVG + "script") or root.findall(".//" + SVG + "image"):
        fail("the picture holds a script or an image")
    page_width = float(root.get("width"))
    areas = []
    for name in SERIES:
        line = root.find(".//%spolyline[@id='%s-series']" % (SVG, name))
        if line is None:
            fail("no %s series" % name)
        points = re.findall(r"-?[0-9.]+,-?[0-9.]+", line.get("points"))
        if len(points) != records:
            fail("the %s series has %d points, not %d" % (name, len(points), records))
        frame = root.find(".//%sg[@id='%s-panel']/%srect[@class='frame']" % (SVG, name, SVG))
        x, y = float(frame.get("x")), float(frame.get("y"))
        box = (x, y, x + float(frame.get("width")), y + float(frame.get("height")))
        areas.append((name, box, [colour_of(line.get("stroke"))]))
        print("%s series: %d points" % (name, len(points)))
    rose = root.find(".//%sg[@id='rose']/%scircle" % (SVG, SVG))
    cx, cy, r = (float(rose.get(k)) for k in ("cx", "cy", "r"))
    wedges = {colour_of(w.get("fill")) for w in root.iter(SVG + "path") if w.get("class") == "wedge"}
    if not wedges:
        fail("the rose has no wedge")
    areas.append(("rose", (cx - r, cy - r, cx + r, cy + r), sorted(wedges)))

    os.makedirs(output, exist_ok=True)
    shot = os.path.join(output, "chromium.png")
    drawn = os.path.join(output, "rsvg.png")
    for stale in (shot, drawn):
        if os.path.exists(stale):
            os.remove(stale)
    profile = tempfile.mkdtemp(prefix="picture-check-")
    try:
        command = [shutil.which("chromium") or "chromium", "--headless", "--disable-gpu",
                   "--disable-quic", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   "--user-data-dir=" + profile,
                   "--window-size=%d,%d" % (int(page_width), int(float(root.get("height")))),
                   "--screenshot=" + shot]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command.append("file://" + os.path.abspath(picture))
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        if result.returncode != 0 or not os.path.exists(shot):
            sys.stderr.write(result.stderr.decode(errors="replace"))
            fail("chromium did not make its screenshot (status %d)" % result.returncode)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    result = subprocess.run(["rsvg-convert", "--format=png", "--output=" + drawn, picture],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if result.returncode != 0 or result.stderr:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        fail("rsvg-convert failed (status %d)" % result.returncode)
    check_drawing(shot, areas, page_width)
    check_drawing(drawn, areas, page_width)


if __name__ == "__main__":
    main()
