#!/usr/bin/env bash
# Writes the reproducers of faults the image and document readers once had, small files laid by
# hand from the fixtures in ../testdata: the fuzz targets start from them, and the sanitizer
# build replays them (with the seeds) through the targets' harnesses.
#   image/: PNGs whose text, compressed text, international text, palette or unknown chunk claims
#   2 GiB, or 64 MB, after word.png's header (libpng allocated what they claimed); HEIF files
#   whose grids share their inputs over four levels (sized once per path), whose 64 x 64 image
#   has a 12,288 x 12,288 alpha (decoded outside the pixel bound), whose canvas has two 32-bit
#   sides (a signed overflow) and whose clean aperture hangs over the image's edges; a PNG whose
#   32 compressed text chunks each inflate to 7 MB (libpng inflated each, twice), and an AVIF
#   grid of 1,025 tiles, each the primary image of word_sequence.avif (libheif decodes each, and
#   a grid of 16,384 took a minute).
#   doc/: symbol.doc with its font table cut inside its last font's name (read unchecked).
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import struct

def u16(v): return struct.pack(">H", v)
def u32(v): return struct.pack(">I", v)
def box(kind, body): return u32(8 + len(body)) + kind + body

png = open("../testdata/word.png", "rb").read()
after_header = 8 + 12 + 13
for kind, claim in [(b"tEXt", 0x7FFFFFF0), (b"zTXt", 0x7FFFFFF0), (b"iTXt", 0x7FFFFFF0),
                    (b"sPLT", 0x7FFFFFF0), (b"ruNk", 0x7FFFFFF0), (b"tEXt", 64_000_000)]:
    name = "image/png_%s_claims_%d.png" % (kind.decode().lower(), claim)
    open(name, "wb").write(png[:after_header] + u32(claim) + kind + b"Comment" + b"x" * 1000)

# An AV1 configuration whose sequence header (reduced, still picture) gives the size.
def av1c(width, height):
    bits, count = 0, 0
    for value, n in [(0, 3), (1, 1), (1, 1), (0, 5), (15, 4), (15, 4),
                     (width - 1, 16), (height - 1, 16)]:
        bits, count = bits << n | value, count + n
    header = (bits << (64 - count)).to_bytes(8, "big")
    return box(b"av1C", b"\x81\0\0\0" + b"\x0A" + bytes([len(header)]) + header)

# An image's data: the same sequence header as an OBU of its own (no frame follows: the image
# opens, and its decoding fails).
def av1_data(width, height):
    return av1c(width, height)[12:]

def grid(width, height):
    wide = width > 0xFFFF or height > 0xFFFF
    return b"\0" + bytes([1 if wide else 0]) + b"\0\0" + (
        u32(width) + u32(height) if wide else u16(width) + u16(height))

def reference(kind, source, targets):
    return box(kind, u16(source) + u16(len(targets)) + b"".join(u16(t) for t in targets))

# items: (id, type, data in idat, property indices); primary item 1.
def heif(items, properties, references):
    infes = b"".join(box(b"infe", b"\x02\0\0\0" + u16(i) + u16(0) + t) for i, t, _, _ in items)
    locations, idat, associations, located, associated = b"", b"", b"", 0, 0
    for i, _, data, props in items:
        if data:
            locations += u16(i) + u16(1) + u16(0) + u16(1) + u32(len(idat)) + u32(len(data))
            idat += data
            located += 1
        if props:
            associations += u16(i) + bytes([len(props)]) + bytes(0x80 | p for p in props)
            associated += 1
    meta = (b"\0" * 4 + box(b"hdlr", b"\0" * 8 + b"pict" + b"\0" * 13) +
            box(b"pitm", b"\0" * 4 + u16(1)) +
            box(b"iinf", b"\0" * 4 + u16(len(items)) + infes) +
            box(b"iloc", b"\x01\0\0\0" + b"\x44\0" + u16(located) + locations) +
            box(b"idat", idat) + box(b"iref", b"\0" * 4 + references) +
            box(b"iprp", box(b"ipco", properties) +
                box(b"ipma", b"\0" * 4 + u32(associated) + associations)))
    return box(b"ftyp", b"avif" + u32(0) + b"mif1avif") + box(b"meta", meta)

alpha = box(b"auxC", b"\0" * 4 + b"urn:mpeg:mpegB:cicp:systems:auxiliary:alpha\0")
ispe = lambda w, h: box(b"ispe", b"\0" * 4 + u32(w) + u32(h))
# Properties: 1 a 64 x 64 AV1 image, 2 a 12,288 x 12,288 one, 3 alpha, 4 ispe 64 x 64.
properties = av1c(64, 64) + av1c(12288, 12288) + alpha + ispe(64, 64)

shared = heif([(1, b"grid", grid(64, 64), [4]), (2, b"grid", grid(64, 64), [4]),
               (3, b"grid", grid(64, 64), [4]), (4, b"grid", grid(64, 64), [4]),
               (5, b"av01", av1_data(64, 64), [1, 4])], properties,
              reference(b"dimg", 1, [2] * 1000) + reference(b"dimg", 2, [3] * 1000) +
              reference(b"dimg", 3, [4] * 1000) + reference(b"dimg", 4, [5] * 1000))
open("image/heif_shared_grid_inputs.avif", "wb").write(shared)
open("image/heif_large_alpha.avif", "wb").write(
    heif([(1, b"av01", av1_data(64, 64), [1, 4]), (2, b"av01", av1_data(12288, 12288), [2, 3])],
         properties,
         reference(b"auxl", 2, [1])))
open("image/heif_canvas_of_32_bit_sides.avif", "wb").write(
    heif([(1, b"grid", grid(0xFFFFFFFF, 0xFFFFFFFF), [4]),
          (2, b"av01", av1_data(64, 64), [1, 4])],
         properties, reference(b"dimg", 1, [2])))
clap = box(b"clap", b"".join(u32(v & 0xFFFFFFFF) for v in [64, 1, 64, 1, -40, 1, 40, 1]))
open("image/heif_aperture_over_the_edges.avif", "wb").write(
    heif([(1, b"av01", av1_data(64, 64), [1, 4, 5])], properties + clap, b""))

# Compressed text chunks of 7 MB of zeros after word.png's header.
import zlib
def png_chunk(kind, data): return u32(len(data)) + kind + data + u32(zlib.crc32(kind + data))
text = png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"\0" * (7 << 20), 9))
open("image/png_ztxt_inflating_7_mb_32_times.png", "wb").write(
    png[:after_header] + text * 32 + png[after_header:])

# The primary item of an avifenc file (its data and AV1 configuration), the one input of a grid
# 1,025 times over.
def children(body):
    found, at = {}, 0
    while at + 8 <= len(body):
        size, kind = struct.unpack(">I4s", body[at:at + 8])
        found.setdefault(kind, body[at + 8:at + size])
        at += size
    return found
sequence = open("../testdata/word_sequence.avif", "rb").read()
meta = children(children(sequence)[b"meta"][4:])
ipco = children(children(meta[b"iprp"])[b"ipco"])
iloc = meta[b"iloc"]  # version 0, 4-byte offsets and lengths, no base offset, item 1 first
assert iloc[0] == 0 and iloc[4] == 0x44 and iloc[5] == 0 and iloc[8:10] == u16(1)
offset, length = struct.unpack(">II", iloc[14:22])
tile = sequence[offset:offset + length]
# Properties 5 and 6: the tile's configuration and size, which the canvas has too.
grid_of_tiles = heif([(1, b"grid", b"\0\0" + bytes([24, 40]) + u16(600) + u16(150), [6]),
                      (2, b"av01", tile, [5, 6])],
                     properties + box(b"av1C", ipco[b"av1C"]) + ispe(600, 150),
                     reference(b"dimg", 1, [2] * 1025))
open("image/heif_grid_of_1025_tiles.avif", "wb").write(grid_of_tiles)

# The font table's size (lcbSttbfFfn, the FIB's 16th offset and size pair) made 3 bytes short.
doc = bytearray(open("../testdata/symbol.doc", "rb").read())
at = doc.find(b"\xec\xa5") + 154 + 15 * 8 + 4
size = struct.unpack_from("<I", doc, at)[0]
struct.pack_into("<I", doc, at, size - 3)
open("doc/font_table_cut.doc", "wb").write(bytes(doc))
PY
