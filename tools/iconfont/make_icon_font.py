#!/usr/bin/python3
"""Builds the gallery's icon font "kwb-icons" (TTF, WOFF, SVG; the EOT is made
from the TTF by mkeot) from glyphs drawn here as polygons.

usage: make_icon_font.py OUTPUT_DIR
"""
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

EM = 1000
ASCENT = 850
DESCENT = 150
# Glyphs are drawn in a 1000 x 1000 box with y growing upwards from the
# baseline at -150, so the box is centred on the text line.
LOW, HIGH = -150, 850


def circle(cx, cy, r, clockwise=True, steps=64):
    pts = [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
           for i in range(steps)]
    return pts[::-1] if clockwise else pts


def ring(cx, cy, r_out, r_in):
    return [circle(cx, cy, r_out, True), circle(cx, cy, r_in, False)]


def rect(x0, y0, x1, y1, clockwise=True):
    pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    return pts if clockwise else pts[::-1]


def orient(points, clockwise=True):
    """Returns the polygon with the wanted turning direction (y up)."""
    area = 0.0
    for i, (x0, y0) in enumerate(points):
        x1, y1 = points[(i + 1) % len(points)]
        area += x0 * y1 - x1 * y0
    is_clockwise = area < 0
    return points if is_clockwise == clockwise else points[::-1]


def rotate(points, angle, cx=500, cy=350):
    a = math.radians(angle)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


def stadium(cx, cy, length, radius, clockwise=True, steps=24):
    """A horizontal rounded bar: two half circles joined by straight sides."""
    half = length / 2 - radius
    pts = []
    for i in range(steps + 1):
        a = -math.pi / 2 + math.pi * i / steps
        pts.append((cx + half + radius * math.cos(a), cy + radius * math.sin(a)))
    for i in range(steps + 1):
        a = math.pi / 2 + math.pi * i / steps
        pts.append((cx - half + radius * math.cos(a), cy + radius * math.sin(a)))
    return orient(pts, clockwise)


def thick_line(points, width):
    """A polyline of the given width as one polygon (mitred joins)."""
    left, right = [], []
    n = len(points)
    for i in range(n):
        x, y = points[i]
        dirs = []
        if i > 0:
            px, py = points[i - 1]
            d = math.hypot(x - px, y - py)
            dirs.append(((x - px) / d, (y - py) / d))
        if i < n - 1:
            nx, ny = points[i + 1]
            d = math.hypot(nx - x, ny - y)
            dirs.append(((nx - x) / d, (ny - y) / d))
        dx = sum(d[0] for d in dirs)
        dy = sum(d[1] for d in dirs)
        length = math.hypot(dx, dy)
        dx, dy = dx / length, dy / length
        nxv, nyv = -dy, dx
        scale = width / 2
        if len(dirs) == 2:
            cos_half = nxv * -dirs[0][1] + nyv * dirs[0][0]
            scale = width / 2 / max(cos_half, 0.3)
        left.append((x + nxv * scale, y + nyv * scale))
        right.append((x - nxv * scale, y - nyv * scale))
    return orient(left + right[::-1], True)


def magnifier():
    return ring(420, 420, 300, 215) + [orient(rotate(rect(630, 380, 930, 460), -45, 420, 420), True)]


def check():
    return [thick_line([(170, 380), (400, 150), (840, 620)], 150)]


def arrow_down():
    return [thick_line([(170, 530), (500, 200), (830, 530)], 140)]


def arrow_up():
    return [thick_line([(170, 170), (500, 500), (830, 170)], 140)]


def order_arrow():
    # An arrow pointing up; the page turns it for the descending order.
    return [orient([(430, -100), (430, 520), (220, 520), (500, 800), (780, 520), (570, 520), (570, -100)], True)]


def bin_glyph():
    lid = rect(120, 620, 880, 700)
    knob = rect(390, 700, 610, 790)
    body = orient([(200, 560), (800, 560), (740, -120), (260, -120)], True)
    slots = [rect(x, -40, x + 70, 470, False) for x in (330, 465, 600)]
    return [lid, knob, body] + slots


def link():
    out = []
    for cx in (330, 670):
        outer = rotate(stadium(cx, 350, 520, 150, True), 45, 500, 350)
        inner = rotate(stadium(cx, 350, 400, 80, False), 45, 500, 350)
        out += [outer, inner]
    return out


def cloud_upload():
    # The cloud's outline: the union of four circles and a base, traced by rays
    # from its centre, with an arrow cut out of it.
    blobs = [(300, 330, 170), (480, 470, 230), (690, 360, 170), (500, 280, 160)]
    base = (150, 160, 850, 300)
    cx, cy = 500, 320
    outline = []
    steps = 180
    for i in range(steps):
        a = 2 * math.pi * i / steps
        dx, dy = math.cos(a), math.sin(a)
        best = 0.0
        for bx, by, r in blobs:
            # Farthest crossing of the ray with the circle.
            ox, oy = cx - bx, cy - by
            b = ox * dx + oy * dy
            c = ox * ox + oy * oy - r * r
            disc = b * b - c
            if disc >= 0:
                best = max(best, -b + math.sqrt(disc))
        x0, y0, x1, y1 = base
        for t in (abs((x1 - cx) / dx) if dx else 1e9, abs((x0 - cx) / dx) if dx else 1e9,
                  abs((y1 - cy) / dy) if dy else 1e9, abs((y0 - cy) / dy) if dy else 1e9):
            px, py = cx + dx * t, cy + dy * t
            if x0 - 0.01 <= px <= x1 + 0.01 and y0 - 0.01 <= py <= y1 + 0.01:
                best = max(best, t)
        outline.append((cx + dx * best, cy + dy * best))
    arrow = [(460, 170), (460, 370), (370, 370), (500, 530), (630, 370), (540, 370), (540, 170)]
    return [orient(outline, True), orient(arrow, False)]


def eye():
    def almond(w, h, steps=48):
        top = [(500 - w + 2 * w * i / steps, 350 + h * math.sin(math.pi * i / steps)) for i in range(steps + 1)]
        bottom = [(500 + w - 2 * w * i / steps, 350 - h * math.sin(math.pi * i / steps)) for i in range(1, steps)]
        return top + bottom
    return [orient(almond(460, 300), True), orient(almond(380, 220), False), circle(500, 350, 140, True)]


def pencil():
    # A slanted pencil: body, a gap, the eraser end, and the point.
    body = [(250, 260), (700, 260), (880, 350), (700, 440), (250, 440)]
    end = [(60, 260), (200, 260), (200, 440), (60, 440)]
    return [orient(rotate(body, 135, 470, 350), True), orient(rotate(end, 135, 470, 350), True)]


GLYPHS = [
    ("magnifier", 0xE61D, magnifier),
    ("check", 0xE01C, check),
    ("arrow-down", 0xE60C, arrow_down),
    ("arrow-up", 0xE60D, arrow_up),
    ("order", 0xE92D, order_arrow),
    ("bin", 0xE605, bin_glyph),
    ("link", 0xE013, link),
    ("cloud-upload", 0xE608, cloud_upload),
    ("eye", 0xE017, eye),
    ("pencil", 0xE617, pencil),
]


def draw(pen, contours):
    for contour in contours:
        pts = [(round(x), round(y)) for x, y in contour]
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()


def svg_path(contours):
    parts = []
    for contour in contours:
        pts = [(round(x), round(y)) for x, y in contour]
        parts.append("M" + " L".join("%d %d" % p for p in pts) + "Z")
    return "".join(parts)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    order = [".notdef"] + [name for name, _, _ in GLYPHS]
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name for name, code, _ in GLYPHS})
    glyphs = {}
    empty = TTGlyphPen(None)
    glyphs[".notdef"] = empty.glyph()
    for name, _, make in GLYPHS:
        pen = TTGlyphPen(None)
        draw(pen, make())
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    metrics = {}
    glyf = fb.font["glyf"]
    for name in order:
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        metrics[name] = (EM, getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({"familyName": "kwb-icons", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT, usWinDescent=DESCENT)
    fb.setupPost()
    ttf = os.path.join(out, "kwb-icons.ttf")
    fb.save(ttf)

    woff = TTFont(ttf)
    woff.flavor = "woff"
    woff.save(os.path.join(out, "kwb-icons.woff"))

    with open(os.path.join(out, "kwb-icons.svg"), "w", encoding="utf-8") as svg:
        svg.write('<?xml version="1.0" standalone="no"?>\n'
                  '<svg xmlns="http://www.w3.org/2000/svg"><defs>\n'
                  '<font id="kwb-icons" horiz-adv-x="%d">\n'
                  '<font-face font-family="kwb-icons" units-per-em="%d" ascent="%d" descent="-%d"/>\n'
                  '<missing-glyph horiz-adv-x="%d"/>\n' % (EM, EM, ASCENT, DESCENT, EM))
        for name, code, make in GLYPHS:
            svg.write('<glyph glyph-name="%s" unicode="&#x%X;" d="%s"/>\n' % (name, code, svg_path(make())))
        svg.write('</font></defs></svg>\n')


if __name__ == "__main__":
    main()
