#!/usr/bin/env python3
"""Draws the console's own icons into a folder (the program folder's images/).

    python3 tools/render_icons.py --font /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf \
        --out DIR

Writes, all drawn here from simple shapes (the same inputs give the same files):
  report icons, 100 x 25 GIF, normal and selected:
      event.gif event2.gif host.gif host2.gif port.gif port2.gif
      country.gif country2.gif time.gif time2.gif
  the report window's back icon, 100 x 25 GIF:         back.gif
  the main window's three icons, 50 x 50 GIF:          icon_quit.gif icon_read.gif icon_report.gif
  the toolbar's five images, 32 x 32 PNG with alpha:   toolbar_snort.png toolbar_excel.png
                                                       toolbar_report.png toolbar_plot.png
                                                       toolbar_realtime.png toolbar_history.png
  the application icon, PNG with alpha:                orvanta.png (256) orvanta_32.png (32)
Shapes are drawn at four times the size and scaled down for smooth edges.
Needs Pillow.
"""

import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFont

S = 4  # supersampling factor

INK = (40, 52, 70)
BLUE = (38, 104, 190)
RED = (200, 45, 45)
GREEN = (40, 140, 70)
ORANGE = (230, 120, 20)
FORM = (240, 240, 240)


class Canvas:
    """A drawing in unit coordinates of the final picture, rendered at S times."""

    def __init__(self, w, h, background=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.image = Image.new("RGBA", (w * S, h * S), background)
        self.d = ImageDraw.Draw(self.image)

    def xy(self, *pts):
        return [(x * S, y * S) for x, y in pts]

    def box(self, x0, y0, x1, y1):
        return [x0 * S, y0 * S, x1 * S, y1 * S]

    def rrect(self, x0, y0, x1, y1, r, fill=None, outline=None, width=1.0):
        self.d.rounded_rectangle(self.box(x0, y0, x1, y1), radius=r * S, fill=fill,
                                 outline=outline, width=max(1, round(width * S)))

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0):
        self.d.rectangle(self.box(x0, y0, x1, y1), fill=fill, outline=outline,
                         width=max(1, round(width * S)))

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0):
        self.d.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline,
                       width=max(1, round(width * S)))

    def arc(self, x0, y0, x1, y1, start, end, fill, width=1.0):
        self.d.arc(self.box(x0, y0, x1, y1), start, end, fill=fill, width=max(1, round(width * S)))

    def line(self, pts, fill, width=1.0):
        self.d.line(self.xy(*pts), fill=fill, width=max(1, round(width * S)), joint="curve")

    def poly(self, pts, fill, outline=None):
        self.d.polygon(self.xy(*pts), fill=fill, outline=outline)

    def text(self, x, y, s, font_path, size, fill, anchor="lm"):
        font = ImageFont.truetype(font_path, round(size * S))
        self.d.text((x * S, y * S), s, font=font, fill=fill, anchor=anchor)

    def result(self):
        return self.image.resize((self.w, self.h), Image.LANCZOS)


def save_gif(image, path, background):
    flat = Image.new("RGB", image.size, background)
    flat.paste(image, mask=image.split()[3])
    flat.quantize(colors=128, method=Image.MEDIANCUT, dither=Image.Dither.NONE).save(path, "GIF")


# --- pictograms, drawn into a box (x, y, size) ---------------------------------

def pict_event(c, x, y, s, col, inner):
    """Warning triangle with an exclamation mark."""
    c.poly([(x + s / 2, y), (x + s, y + s), (x, y + s)], fill=col)
    c.line([(x + s / 2, y + s * 0.35), (x + s / 2, y + s * 0.68)], fill=inner, width=s * 0.12)
    c.ellipse(x + s * 0.44, y + s * 0.77, x + s * 0.56, y + s * 0.89, fill=inner)


def pict_host(c, x, y, s, col, inner):
    """A monitor on a stand."""
    c.rrect(x, y + s * 0.05, x + s, y + s * 0.7, s * 0.08, fill=col)
    c.rect(x + s * 0.1, y + s * 0.15, x + s * 0.9, y + s * 0.6, fill=inner)
    c.rect(x + s * 0.42, y + s * 0.7, x + s * 0.58, y + s * 0.85, fill=col)
    c.rect(x + s * 0.25, y + s * 0.85, x + s * 0.75, y + s * 0.95, fill=col)


def pict_port(c, x, y, s, col, inner):
    """A network socket."""
    c.rrect(x, y, x + s, y + s, s * 0.12, fill=col)
    w = inner
    c.poly([(x + s * 0.2, y + s * 0.3), (x + s * 0.8, y + s * 0.3), (x + s * 0.8, y + s * 0.7),
            (x + s * 0.65, y + s * 0.7), (x + s * 0.65, y + s * 0.82), (x + s * 0.35, y + s * 0.82),
            (x + s * 0.35, y + s * 0.7), (x + s * 0.2, y + s * 0.7)], fill=w)
    for i in range(4):
        px = x + s * (0.28 + 0.13 * i)
        c.rect(px, y + s * 0.3, px + s * 0.05, y + s * 0.42, fill=col)


def pict_globe(c, x, y, s, col, inner=None, width=None):
    """A globe: outline, equator, two parallels and a meridian ellipse."""
    w = width or s * 0.08
    c.ellipse(x, y, x + s, y + s, outline=col, width=w)
    c.ellipse(x + s * 0.28, y, x + s * 0.72, y + s, outline=col, width=w)
    c.line([(x, y + s / 2), (x + s, y + s / 2)], fill=col, width=w)
    c.line([(x + s * 0.1, y + s * 0.27), (x + s * 0.9, y + s * 0.27)], fill=col, width=w * 0.8)
    c.line([(x + s * 0.1, y + s * 0.73), (x + s * 0.9, y + s * 0.73)], fill=col, width=w * 0.8)


def pict_time(c, x, y, s, col, inner):
    """A clock at ten past ten."""
    c.ellipse(x, y, x + s, y + s, fill=col)
    c.ellipse(x + s * 0.1, y + s * 0.1, x + s * 0.9, y + s * 0.9, fill=inner)
    cx, cy = x + s / 2, y + s / 2
    c.line([(cx, cy), (cx - s * 0.18, cy - s * 0.12)], fill=col, width=s * 0.09)
    c.line([(cx, cy), (cx + s * 0.22, cy - s * 0.25)], fill=col, width=s * 0.07)


REPORTS = [("event", "イベント", pict_event), ("host", "ホスト", pict_host),
           ("port", "ポート", pict_port), ("country", "国別", pict_globe),
           ("time", "時間別", pict_time)]


def report_icon(label, pict, selected, font):
    c = Canvas(100, 25, FORM + (255,))
    if selected:
        face = (30, 84, 160)
        c.rrect(0.5, 0.5, 99.5, 24.5, 4, fill=face, outline=(16, 52, 110), width=1)
        fg, pc = (255, 255, 255), (255, 255, 255)
    else:
        face = (252, 252, 252)
        c.rrect(0.5, 0.5, 99.5, 24.5, 4, fill=face, outline=(160, 168, 180), width=1)
        fg, pc = INK, BLUE
    pict(c, 7, 4.5, 16, pc, face)
    c.text(30, 12.8, label, font, 12.5, fg)
    return c.result()


def back_icon(font):
    c = Canvas(100, 25, FORM + (255,))
    c.rrect(0.5, 0.5, 99.5, 24.5, 4, fill=(252, 252, 252), outline=(160, 168, 180), width=1)
    c.poly([(10, 12.5), (21, 4.5), (21, 9), (30, 9), (30, 16), (21, 16), (21, 20.5)], fill=BLUE)
    c.text(40, 12.8, "戻る", font, 12.5, INK)
    return c.result()


def tile(size=50):
    c = Canvas(size, size, FORM + (255,))
    c.rrect(1, 1, size - 1, size - 1, 8, fill=(255, 255, 255), outline=(168, 176, 190), width=1.2)
    return c


def icon_quit():
    c = tile()
    c.arc(11, 12, 39, 40, -60, 240, fill=RED, width=4.5)
    c.line([(25, 8), (25, 25)], fill=RED, width=4.5)
    return c.result()


def document(c, x0, y0, x1, y1, col, fold=None):
    fold = fold or (x1 - x0) * 0.3
    c.poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], fill=(255, 255, 255),
           outline=None)
    c.line([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1), (x0, y0)], fill=col,
           width=(x1 - x0) * 0.07)
    c.line([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], fill=col, width=(x1 - x0) * 0.05)


def text_lines(c, x0, x1, ys, col, width):
    for y in ys:
        c.line([(x0, y), (x1, y)], fill=col, width=width)


def down_arrow(c, cx, top, bottom, half, col):
    shaft = half * 0.45
    head = bottom - half * 1.1
    c.poly([(cx - shaft, top), (cx + shaft, top), (cx + shaft, head), (cx + half, head),
            (cx, bottom), (cx - half, head), (cx - shaft, head)], fill=col)


def bars(c, x0, y1, w, heights, cols):
    for i, (h, col) in enumerate(zip(heights, cols)):
        c.rect(x0 + i * w * 1.4, y1 - h, x0 + i * w * 1.4 + w, y1, fill=col)


def icon_read():
    c = tile()
    document(c, 10, 7, 34, 41, INK)
    text_lines(c, 14, 26, (16, 21, 26, 31), (150, 160, 175), 1.6)
    down_arrow(c, 34, 20, 44, 8, BLUE)
    return c.result()


def icon_report():
    c = tile()
    c.line([(10, 9), (10, 40), (41, 40)], fill=INK, width=2)
    bars(c, 14, 38, 5, (12, 22, 16, 27), (BLUE, GREEN, ORANGE, RED))
    return c.result()


def toolbar_snort():
    c = Canvas(32, 32)
    document(c, 4, 2, 22, 29, INK)
    text_lines(c, 7, 16, (9, 13, 17, 21), (150, 160, 175), 1.3)
    down_arrow(c, 23, 12, 30, 6.5, BLUE)
    return c.result()


def toolbar_excel():
    c = Canvas(32, 32)
    c.rect(3, 4, 23, 27, fill=(255, 255, 255), outline=GREEN, width=1.6)
    for y in (10, 15.5, 21):
        c.line([(3, y), (23, y)], fill=GREEN, width=1)
    c.line([(10, 4), (10, 27)], fill=GREEN, width=1)
    c.rect(3, 4, 23, 10, fill=GREEN)
    # Arrow out of the sheet: the report goes to a file.
    c.poly([(17, 19), (25, 19), (25, 15), (31, 22.5), (25, 30), (25, 26), (17, 26)], fill=ORANGE)
    return c.result()


def toolbar_report():
    c = Canvas(32, 32)
    document(c, 5, 2, 27, 30, INK)
    bars(c, 9, 25, 3, (6, 12, 9, 15), (BLUE, GREEN, ORANGE, RED))
    return c.result()


def toolbar_plot():
    c = Canvas(32, 32)
    c.line([(3, 3), (3, 28), (29, 28)], fill=INK, width=1.6)
    pts = [(5, 20), (9, 14), (12, 17), (16, 8), (19, 12), (23, 4), (27, 8)]
    c.line(pts, fill=BLUE, width=2)
    # Arrow out of the chart, as on the CSV button: the chart goes to a file.
    c.poly([(17, 19), (25, 19), (25, 15), (31, 22.5), (25, 30), (25, 26), (17, 26)], fill=ORANGE)
    return c.result()


def toolbar_realtime():
    c = Canvas(32, 32)
    c.ellipse(13, 13, 19, 19, fill=RED)
    for r, w in ((7.5, 2.2), (12, 2.2)):
        c.arc(16 - r, 16 - r, 16 + r, 16 + r, -50, 50, fill=ORANGE, width=w)
        c.arc(16 - r, 16 - r, 16 + r, 16 + r, 130, 230, fill=ORANGE, width=w)
    c.line([(16, 19), (16, 30)], fill=INK, width=2)
    c.line([(11, 30), (21, 30)], fill=INK, width=2)
    return c.result()


def toolbar_history():
    c = Canvas(32, 32)
    # Bars of past days under a clock face: the kept history.
    bars(c, 3, 29, 3, (6, 10, 8, 13), (BLUE, BLUE, BLUE, ORANGE))
    c.ellipse(15, 2, 30, 17, fill=(255, 255, 255), outline=INK, width=1.6)
    c.line([(22.5, 5), (22.5, 9.5), (26, 11.5)], fill=INK, width=1.6)
    return c.result()


def app_icon(size):
    c = Canvas(size, size)
    u = size / 32.0
    c.ellipse(1 * u, 1 * u, 31 * u, 31 * u, fill=(32, 96, 170))
    pict_globe(c, 3.5 * u, 3.5 * u, 25 * u, (150, 195, 235), width=1.1 * u)
    # An attack line from a far source to the own site.
    pts = [(7 * u + 17 * u * t, 22 * u - 17 * u * t + 12 * u * t * (1 - t) * -1)
           for t in (i / 12 for i in range(13))]
    c.line(pts, fill=(255, 90, 60), width=2.2 * u)
    c.ellipse(4.5 * u, 19.5 * u, 9.5 * u, 24.5 * u, fill=(255, 210, 60))
    c.ellipse(21.5 * u, 2.5 * u, 26.5 * u, 7.5 * u, fill=(255, 90, 60))
    return c.result()


def main():
    ap = argparse.ArgumentParser(description="Draw the console's icons.")
    ap.add_argument("--font", required=True, help="a Japanese Gothic TrueType font")
    ap.add_argument("--out", required=True, help="output folder")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    out = lambda name: os.path.join(args.out, name)

    for name, label, pict in REPORTS:
        save_gif(report_icon(label, pict, False, args.font), out(f"{name}.gif"), FORM)
        save_gif(report_icon(label, pict, True, args.font), out(f"{name}2.gif"), FORM)
    save_gif(back_icon(args.font), out("back.gif"), FORM)
    save_gif(icon_quit(), out("icon_quit.gif"), FORM)
    save_gif(icon_read(), out("icon_read.gif"), FORM)
    save_gif(icon_report(), out("icon_report.gif"), FORM)
    for name, draw in (("snort", toolbar_snort), ("excel", toolbar_excel),
                       ("report", toolbar_report), ("plot", toolbar_plot),
                       ("realtime", toolbar_realtime), ("history", toolbar_history)):
        draw().save(out(f"toolbar_{name}.png"), optimize=True)
    app_icon(256).save(out("orvanta.png"), optimize=True)
    app_icon(32).save(out("orvanta_32.png"), optimize=True)


if __name__ == "__main__":
    main()
