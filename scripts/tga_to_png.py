#!/usr/bin/env python3
"""Turns a 24-bit TGA picture into a small PNG: shrunk by a whole factor, at most 256 colours.

Standard library only (zlib), so the gallery can be remade anywhere Python runs.
Usage: tga_to_png.py [--reduce N] picture.tga picture.png
"""
import argparse
import struct
import sys
import zlib


def read_tga(path):
    """Width, height and rows of (r, g, b) tuples, top row first, of an uncompressed true-colour TGA."""
    with open(path, "rb") as handle:
        data = handle.read()
    id_length, colour_map_type, image_type = data[0], data[1], data[2]
    width, height, depth, descriptor = struct.unpack_from("<HHBB", data, 12)
    if image_type != 2 or colour_map_type != 0 or depth not in (24, 32):
        sys.exit(f"{path}: not an uncompressed true-colour TGA")
    step = depth // 8
    start = 18 + id_length
    rows = []
    for y in range(height):
        line = data[start + y * width * step:start + (y + 1) * width * step]
        rows.append([(line[x + 2], line[x + 1], line[x]) for x in range(0, width * step, step)])
    # Bit 5 of the descriptor set means the first stored row is the top one.
    if not descriptor & 0x20:
        rows.reverse()
    return width, height, rows


def reduce(width, height, rows, factor):
    """Each factor x factor square becomes its mean colour; a leftover edge is dropped."""
    out_width, out_height = width // factor, height // factor
    area = factor * factor
    out = []
    for oy in range(out_height):
        sums = [[0, 0, 0] for _ in range(out_width)]
        for row in rows[oy * factor:(oy + 1) * factor]:
            for ox in range(out_width):
                total = sums[ox]
                for r, g, b in row[ox * factor:(ox + 1) * factor]:
                    total[0] += r
                    total[1] += g
                    total[2] += b
        out.append([tuple((c + area // 2) // area for c in total) for total in sums])
    return out_width, out_height, out


def widest_channel(box):
    """(weight, channel): the channel along which the box's colours spread widest, and that
    spread times the number of pixels, so that large smooth areas get their share of colours."""
    population = sum(count for _, count in box)
    spread, channel = max((max(colour[c] for colour, _ in box) - min(colour[c] for colour, _ in box), c)
                          for c in range(3))
    return spread * population, channel


def median_cut(counts, size):
    """Palette of at most `size` colours and the palette index of every colour in `counts`."""
    first = list(counts.items())
    boxes = [(widest_channel(first), first)]
    while len(boxes) < size:
        # Split the box whose colours spread widest, at the median of its pixels.
        best = max(range(len(boxes)), key=lambda k: boxes[k][0])
        (spread, channel), box = boxes[best]
        if spread == 0:
            break
        box = sorted(box, key=lambda item: item[0][channel])
        half = sum(count for _, count in box) / 2
        running, cut = 0, 0
        while cut < len(box) - 1 and running + box[cut][1] < half:
            running += box[cut][1]
            cut += 1
        cut = max(cut, 1)
        boxes[best:best + 1] = [(widest_channel(part), part) for part in (box[:cut], box[cut:])]
    palette, index_of = [], {}
    for _, box in boxes:
        population = sum(count for _, count in box)
        palette.append(tuple((sum(colour[c] * count for colour, count in box) + population // 2) // population
                             for c in range(3)))
        for colour, _ in box:
            index_of[colour] = len(palette) - 1
    return palette, index_of


def png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def write_indexed_png(path, width, height, rows):
    counts = {}
    for row in rows:
        for colour in row:
            counts[colour] = counts.get(colour, 0) + 1
    palette, index_of = median_cut(counts, 256)
    # Filter type 0 on every row: prediction rarely helps palette indices.
    raw = b"".join(b"\0" + bytes(index_of[colour] for colour in row) for row in rows)
    with open(path, "wb") as handle:
        handle.write(b"\x89PNG\r\n\x1a\n")
        handle.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
        handle.write(png_chunk(b"PLTE", b"".join(bytes(colour) for colour in palette)))
        handle.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        handle.write(png_chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reduce", type=int, default=1, help="shrink by this whole factor")
    parser.add_argument("tga")
    parser.add_argument("png")
    args = parser.parse_args()
    width, height, rows = read_tga(args.tga)
    if args.reduce > 1:
        width, height, rows = reduce(width, height, rows, args.reduce)
    write_indexed_png(args.png, width, height, rows)


if __name__ == "__main__":
    main()
