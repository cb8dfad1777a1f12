#!/usr/bin/env python3
"""Renders the console's world map background (images/world2.gif).

    python3 tools/render_world_map.py --topojson .../world-atlas/countries-110m.json \
        --out world2.gif

An equirectangular map whose edges are exactly longitude -177 to 178 and
latitude 96 to -53, 697 x 361 pixels (10455 x 5415 twips at 15 twips a
pixel), so a place at (lon, lat) lies at
    x = (lon + 177) / 355 * width,  y = (96 - lat) / 149 * height.
Land comes from the Natural Earth shapes in world-atlas (TopoJSON, arcs
delta-encoded and quantised; decoded here), drawn at four times the size and
scaled down for smooth coasts. Needs Pillow.
"""

import argparse
import json

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 697, 361
LEFT, RIGHT, TOP, BOTTOM = -177.0, 178.0, 96.0, -53.0
SUPER = 4

OCEAN = (198, 220, 236)
GRATICULE = (184, 208, 227)
LAND = (239, 234, 219)
BORDER = (190, 180, 160)
COAST = (120, 146, 170)


def decode_arcs(topology):
    """Absolute (lon, lat) point lists of every arc of a quantised topology."""
    sx, sy = topology["transform"]["scale"]
    tx, ty = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def ring_points(ring, arcs):
    """Joins a ring's arcs; a negative index ~i means arc i reversed."""
    points = []
    for index in ring:
        arc = arcs[index] if index >= 0 else arcs[~index][::-1]
        # Consecutive arcs share their joining point.
        points.extend(arc if not points else arc[1:])
    return points


def polygons(geometry):
    if geometry["type"] == "Polygon":
        return [geometry["arcs"]]
    if geometry["type"] == "MultiPolygon":
        return geometry["arcs"]
    return []


def unwrap(points):
    """Makes longitudes continuous where a ring crosses the date line (179 -> -179
    becomes 179 -> 181), so the shape can be drawn whole and again 360 degrees over."""
    result, shift = [], 0.0
    for i, (lon, lat) in enumerate(points):
        if i:
            step = lon + shift - result[-1][0]
            if step > 180:
                shift -= 360
            elif step < -180:
                shift += 360
        result.append((lon + shift, lat))
    return result


def fill_ring(draw, points, colour):
    points = unwrap(points)
    for offset in (-360, 0, 360):
        draw.polygon([to_pixel(lon + offset, lat) for lon, lat in points], fill=colour)


def stroke_arc(draw, points, colour, width):
    points = unwrap(points)
    for offset in (-360, 0, 360):
        draw.line([to_pixel(lon + offset, lat) for lon, lat in points], fill=colour,
                  width=width, joint="curve")


def on_date_line(points):
    """Straight cuts along the date line close shapes but are not coast."""
    return all(abs(abs(lon) - 180) < 1e-6 for lon, _ in points)


def to_pixel(lon, lat):
    return ((lon - LEFT) / (RIGHT - LEFT) * WIDTH * SUPER,
            (TOP - lat) / (TOP - BOTTOM) * HEIGHT * SUPER)


def render(topology):
    arcs = decode_arcs(topology)
    image = Image.new("RGB", (WIDTH * SUPER, HEIGHT * SUPER), OCEAN)
    draw = ImageDraw.Draw(image)

    for lon in range(-150, 180, 30):
        draw.line([to_pixel(lon, TOP), to_pixel(lon, BOTTOM)], fill=GRATICULE, width=SUPER)
    for lat in range(-30, 91, 30):
        draw.line([to_pixel(LEFT, lat), to_pixel(RIGHT, lat)], fill=GRATICULE, width=SUPER)

    for geometry in topology["objects"]["land"]["geometries"]:
        for polygon in polygons(geometry):
            outer = ring_points(polygon[0], arcs)
            if max(lat for _, lat in outer) < BOTTOM:
                continue  # Antarctica lies wholly below the map.
            fill_ring(draw, outer, LAND)
            for hole in polygon[1:]:
                fill_ring(draw, ring_points(hole, arcs), OCEAN)

    # An arc used by two countries is a land border; one used once is coast.
    # Borders go first so that coasts are drawn over their ends.
    uses = {}
    for geometry in topology["objects"]["countries"]["geometries"]:
        for polygon in polygons(geometry):
            for ring in polygon:
                for index in ring:
                    arc = index if index >= 0 else ~index
                    uses[arc] = uses.get(arc, 0) + 1
    for border in (True, False):
        for arc, count in sorted(uses.items()):
            if (count > 1) == border and not on_date_line(arcs[arc]):
                stroke_arc(draw, arcs[arc], BORDER if border else COAST,
                           SUPER * 3 // 4 if border else SUPER)

    small = image.reduce(SUPER)
    # Plain sea and plain land cover most of the picture, so median cut keeps
    # their exact colours; the map test relies on the sea colour.
    gif = small.quantize(colors=64, method=Image.MEDIANCUT, dither=Image.Dither.NONE)
    palette = gif.getpalette()[:3 * 64]
    colours = {tuple(palette[i:i + 3]) for i in range(0, len(palette), 3)}
    if OCEAN not in colours or LAND not in colours:
        raise SystemExit("render_world_map: sea or land colour lost in the palette")
    return gif


def main():
    ap = argparse.ArgumentParser(description="Render the world map background GIF.")
    ap.add_argument("--topojson", required=True, help="world-atlas countries-110m.json")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    with open(args.topojson, encoding="utf-8") as f:
        topology = json.load(f)
    render(topology).save(args.out, format="GIF", optimize=False)


if __name__ == "__main__":
    main()
