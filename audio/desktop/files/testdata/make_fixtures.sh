#!/usr/bin/env bash
# Makes the document and image fixtures of the files tests: Word 97-2004 documents written by
# LibreOffice from flat OpenDocument text, and images drawn by ImageMagick. The made files are
# committed, so the build needs neither tool; run this again only to change them.
#   needs: libreoffice-writer-nogui (soffice), imagemagick (convert), libheif-examples
#   (heif-enc), libavif-bin (avifenc), libtiff-tools (tiffcp, tiffinfo), webp (img2webp),
#   fonts-dejavu-core, and a default build for the made fuzz seeds (write_doc_seeds)
set -euo pipefail
cd "$(dirname "$0")"
CONVERT=${CONVERT:-convert}
SOFFICE=${SOFFICE:-soffice}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One flat OpenDocument text: automatic text styles T1..Tn from "name|properties" arguments
# after the body (a paragraph per line of $body, spans written as <text:span text:style-name=..>),
# and the automatic styles of other kinds $AUTO holds.
# Named styles, when $NAMED holds their XML, go into office:styles; LibreOffice writes them into
# the .doc's style sheet, with the style each is based on only when the document has a master page.
NAMED=""
AUTO=""
fodt() {
    local name=$1 body=$2
    shift 2
    {
        cat <<HEAD
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>$NAMED</office:styles>
 <office:automatic-styles>
  <style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
$AUTO
HEAD
        for style in "$@"; do
            echo "  <style:style style:name=\"${style%%|*}\" style:family=\"text\"><style:text-properties ${style#*|}/></style:style>"
        done
        echo ' </office:automatic-styles>'
        [ -z "$NAMED" ] ||
            echo ' <office:master-styles><style:master-page style:name="Standard"/></office:master-styles>'
        echo ' <office:body><office:text>'
        echo "$body"
        echo ' </office:text></office:body></office:document>'
    } >"$work/$name.fodt"
}

doc() {
    "$SOFFICE" --headless --norestore --convert-to 'doc:MS Word 97' --outdir "$work" \
        "$work/$1.fodt" >/dev/null 2>&1
    cp "$work/$1.doc" "$1.doc"
}

WHITE='fo:color="#ffffff"'
span() { echo "<text:span text:style-name=\"$1\">$2</text:span>"; }

fodt white_on_white "<text:p>First visible paragraph.</text:p>
<text:p>$(span T1 'This sentence is hidden.')</text:p>
<text:p>Last visible paragraph.</text:p>" "T1|$WHITE fo:background-color=\"#ffffff\""
doc white_on_white

fodt hidden_space "<text:p>Start $(span T1 alpha) $(span T1 beta) end.</text:p>" "T1|$WHITE"
doc hidden_space

fodt hidden_word_between "<text:p>Start $(span T1 alpha) middle $(span T1 beta) end.</text:p>" \
    "T1|$WHITE"
doc hidden_word_between

fodt hidden_line_break "<text:p>Start $(span T1 alpha)<text:line-break/>$(span T1 beta) end.</text:p>" \
    "T1|$WHITE"
doc hidden_line_break

fodt white_on_black "<text:p>Plain $(span T1 inverse) text.</text:p>" \
    "T1|$WHITE fo:background-color=\"#000000\""
doc white_on_black

# White text on black table cells and a black paragraph: shown; white on a white cell: hidden.
# (The row's end mark carries each cell's shading; the paragraph carries its own.)
AUTO='<style:style style:name="CB" style:family="table-cell"><style:table-cell-properties fo:background-color="#000000"/></style:style>
  <style:style style:name="CW" style:family="table-cell"><style:table-cell-properties fo:background-color="#ffffff"/></style:style>
  <style:style style:name="PK" style:family="paragraph"><style:paragraph-properties fo:background-color="#000000"/></style:style>'
fodt shaded_cells "<text:p>Form</text:p>
<table:table><table:table-column table:number-columns-repeated=\"3\"/>
<table:table-row><table:table-cell table:style-name=\"CB\"><text:p>$(span T1 'QUOTE REQUEST FORM')</text:p></table:table-cell><table:table-cell><text:p>$(span T1 'no background')</text:p></table:table-cell><table:table-cell table:style-name=\"CW\"><text:p>$(span T1 'white cell')</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>plain</text:p></table:table-cell><table:table-cell><text:p>more</text:p></table:table-cell><table:table-cell table:style-name=\"CB\"><text:p>$(span T1 COMPANY)</text:p><text:p>$(span T1 NAME)</text:p></table:table-cell></table:table-row>
</table:table>
<text:p text:style-name=\"PK\">$(span T1 ADDRESS) line</text:p>
<text:p>End</text:p>" "T1|$WHITE"
doc shaded_cells
AUTO=""

fodt one_point "<text:p>Big $(span T1 tiny) text.</text:p>" "T1|fo:font-size=\"1pt\""
doc one_point

# 244/255 is just below 0.96, 245/255 just above.
fodt near_white "<text:p>Grey $(span T1 light) and $(span T2 lighter) text.</text:p>" \
    'T1|fo:color="#f4f4f4"' 'T2|fo:color="#f5f5f5"'
doc near_white

# The format's own hidden attribute.
fodt vanished "<text:p>Shown $(span T1 secret) text.</text:p>" 'T1|text:display="none"'
doc vanished

fodt structure "<text:p>Ação e coração — “aspas” €</text:p>
<text:p>Page <text:page-number text:select-page=\"current\">1</text:page-number> here</text:p>
<table:table><table:table-column table:number-columns-repeated=\"2\"/>
<table:table-row><table:table-cell><text:p>a1</text:p></table:table-cell><table:table-cell><text:p>b1</text:p></table:table-cell></table:table-row>
</table:table>
<text:p text:style-name=\"PB\">After break<text:tab/>tabbed</text:p>"
doc structure

# LibreOffice stores all text in 16-bit pieces. Two patched copies: one whose only piece is
# turned into an 8-bit (Windows-1252) piece in place, one with a NUL in its text.
fodt eight_bit "<text:p>Café “quoted” – ok</text:p>"
doc eight_bit
fodt nul_char "<text:p>Plain text.</text:p>"
doc nul_char
python3 - <<'PY'
import struct
def patch(name, edit):
    data = bytearray(open(name, "rb").read())
    edit(data)
    open(name, "wb").write(bytes(data))
def replace_once(data, old, new):
    assert data.count(old) == 1, old
    at = data.find(old)
    data[at:at + len(old)] = new
def eight_bit(data):
    text = "Caf\u00e9 \u201cquoted\u201d \u2013 ok\r"
    wide = text.encode("utf-16-le")
    narrow = text.encode("cp1252")
    replace_once(data, wide, narrow + b" " * (len(wide) - len(narrow)))
    # The piece table: character positions 0 and n, then the piece at byte 2048 of the stream.
    # (Its two bytes of flags vary.)
    positions = b"\x02" + struct.pack("<III", 16, 0, len(text))
    assert data.count(positions) == 1
    fc = data.find(positions) + len(positions) + 2
    assert struct.unpack_from("<I", data, fc)[0] == 2048
    struct.pack_into("<I", data, fc, 0x40000000 | 2048 * 2)
def nul_char(data):
    replace_once(data, "Plain".encode("utf-16-le"), "P\0ain".encode("utf-16-le"))
patch("eight_bit.doc", eight_bit)
patch("nul_char.doc", nul_char)
PY

# Named styles: a character or paragraph style makes text white, 1 point or hidden, some
# through the style they are based on.
named() { # name family parent properties
    echo "<style:style style:name=\"$1\" style:family=\"$2\"${3:+ style:parent-style-name=\"$3\"}><style:text-properties $4/></style:style>"
}
NAMED="$(named WhiteChar text '' "$WHITE")
$(named TinyBase text '' 'fo:font-size="1pt"')
$(named TinyChar text TinyBase 'fo:font-style="italic"')
$(named SecretChar text '' 'text:display="none"')"
fodt character_styles "<text:p>Visible $(span WhiteChar white) and $(span TinyChar tiny) and $(span SecretChar secret) end.</text:p>
<text:p>Plain $(span T1 red) words.</text:p>" 'T1|fo:color="#ff0000"'
doc character_styles

STANDARD='<style:style style:name="Standard" style:family="paragraph"/>'
NAMED="$STANDARD
$(named WhiteBase paragraph Standard "$WHITE")
$(named WhitePara paragraph WhiteBase 'fo:font-size="14pt"')
$(named TinyPara paragraph Standard 'fo:font-size="1pt"')
$(named SecretPara paragraph Standard 'text:display="none"')"
fodt paragraph_styles "<text:p>First visible paragraph.</text:p>
<text:p text:style-name=\"WhitePara\">White by its style.</text:p>
<text:p>Second $(span T1 dark) paragraph.</text:p>
<text:p text:style-name=\"TinyPara\">Tiny by its style.</text:p>
<text:p text:style-name=\"SecretPara\">Hidden by its style.</text:p>
<text:p>Last visible paragraph.</text:p>" 'T1|fo:color="#000000"'
doc paragraph_styles

# A paragraph of a hidden style with a span shown again by direct formatting.
NAMED="$STANDARD
$(named SecretPara paragraph Standard 'text:display="none"')"
fodt shown_in_hidden "<text:p>Before.</text:p>
<text:p text:style-name=\"SecretPara\">Gone $(span T1 'shown again') gone.</text:p>
<text:p>After.</text:p>" 'T1|text:display="true"'
doc shown_in_hidden
NAMED=""
# LibreOffice shows the span again with the hidden attribute off; Word writes "the opposite of
# the style" there. A copy with that operand.
python3 - <<'PY'
data = bytearray(open("shown_in_hidden.doc", "rb").read())
chpx = b"\x03\x3c\x08\x00"  # a Chpx of one sprm: sprmCFVanish 0
assert data.count(chpx) == 1
data[data.find(chpx) + 3] = 0x81
open("shown_in_hidden_toggle.doc", "wb").write(bytes(data))
PY

# Tracked revisions: a deleted sentence, and a year whose "17" was deleted and "28" inserted.
cat >"$work/tracked_deletion.fodt" <<'FODT'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:dc="http://purl.org/dc/elements/1.1/"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:tracked-changes text:track-changes="true">
   <text:changed-region xml:id="ct1" text:id="ct1"><text:deletion><office:change-info><dc:creator>Editor</dc:creator><dc:date>2026-01-01T00:00:00</dc:date></office:change-info><text:p>This text has been deleted and should not be included. </text:p></text:deletion></text:changed-region>
   <text:changed-region xml:id="ct2" text:id="ct2"><text:deletion><office:change-info><dc:creator>Editor</dc:creator><dc:date>2026-01-01T00:00:00</dc:date></office:change-info><text:p>17</text:p></text:deletion></text:changed-region>
   <text:changed-region xml:id="ct3" text:id="ct3"><text:insertion><office:change-info><dc:creator>Editor</dc:creator><dc:date>2026-01-01T00:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
  </text:tracked-changes>
  <text:p>Kept before. <text:change text:change-id="ct1"/>Kept after.</text:p>
  <text:p>Revised September <text:change text:change-id="ct2"/><text:change-start text:change-id="ct3"/>28<text:change-end text:change-id="ct3"/></text:p>
 </office:text></office:body></office:document>
FODT
doc tracked_deletion
python3 -c 'import sys; d = open("tracked_deletion.doc", "rb").read(); assert d.count(b"\x00\x08\x01") == 1, "one deleted run (sprmCFRMarkDel on)"'

# Symbols: Word writes a symbol inserted from the Symbol font as a "(" whose run carries
# sprmCSymbol (the font and the character). LibreOffice writes the Symbol font's character
# itself, so its document is patched into Word's form: each U+F0B0 of the text becomes the
# placeholder, and the Symbol run's properties (its font sprms, 8 bytes) become sprmCSymbol
# naming the same font and U+F0B0 (6 bytes; the two after them are no longer read).
cat >"$work/symbol.fodt" <<'FODT'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="Symbol" svg:font-family="Symbol" style:font-family-generic="roman" style:font-charset="x-symbol"/></office:font-face-decls>
 <office:automatic-styles><style:style style:name="T1" style:family="text"><style:text-properties style:font-name="Symbol"/></style:style></office:automatic-styles>
 <office:body><office:text>
  <text:p>It is 90<text:span text:style-name="T1">&#xF0B0;</text:span> and 40<text:span text:style-name="T1">&#xF0B0;</text:span>C.</text:p>
 </office:text></office:body></office:document>
FODT
doc symbol
python3 - <<'PY'
import re, struct
data = bytearray(open("symbol.doc", "rb").read())
text = "It is 90\uf0b0 and 40\uf0b0C.".encode("utf-16-le")
assert data.count(text) == 1
at = data.find(text)
data[at:at + len(text)] = "It is 90( and 40(C.".encode("utf-16-le")
runs = [m.start() for m in re.finditer(rb"\x08\x4f\x4a(..)\x51\x4a\1", bytes(data), re.S)]
assert len(runs) == 1, runs
font = data[runs[0] + 3:runs[0] + 5]
data[runs[0]:runs[0] + 9] = b"\x06" + b"\x09\x6a" + font + struct.pack("<H", 0xF0B0) + b"\x00\x00"
open("symbol.doc", "wb").write(bytes(data))
PY

# Seeds of the document fuzz target in shapes no word processor writes, made by our own writer
# (a default build makes it).
"${WRITE_DOC_SEEDS:-../../../../build/default/platform/appkit_text/testing/write_doc_seeds}" \
    ../fuzz/doc

# The benchmark's document: a few hundred KB of paragraphs with some hidden runs.
body=""
for i in $(seq 1 1500); do
    body+="<text:p>Paragraph $i of the long document, with enough words to fill a line or two. $(span T1 "hidden $i") More visible words follow here.</text:p>"$'\n'
done
fodt long "$body" "T1|$WHITE"
doc long

# Images. Text lines in DejaVu Sans, black on white.
lines=$'The quick brown fox jumps over the lazy dog\nAção rápida: coração, pão e informação'
"$CONVERT" -size 1400x260 xc:white -font DejaVu-Sans -pointsize 44 -fill black \
    -annotate +40+100 "$lines" -depth 8 -strip two_lines.png
# A camera photo taken turned: stored a quarter turn anticlockwise, its EXIF orientation 6
# (shown turned a quarter clockwise).
# ImageMagick writes an orientation only into an EXIF block the image already has, so the
# block (a little-endian TIFF directory holding Orientation = 6) is put after the JPEG's start.
"$CONVERT" two_lines.png -rotate -90 -quality 95 "$work/turned.jpg"
python3 - "$work/turned.jpg" orientation6.jpg <<'PY'
import struct, sys
jpeg = open(sys.argv[1], "rb").read()
assert jpeg[:2] == b"\xff\xd8"
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack("<I", 0)
exif = b"Exif\x00\x00" + tiff
app1 = b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif
open(sys.argv[2], "wb").write(jpeg[:2] + app1 + jpeg[2:])
PY
# The same picture stored turned, in the other formats that carry an orientation: TIFF with
# its orientation tag (3, 6 and 8), PNG with an eXIf chunk and WebP with an EXIF chunk (6; put
# in by hand, as ImageMagick writes neither), and a HEIC made by heif-enc from the JPEG photo.
# heif-enc keeps the photo's Exif block (orientation 6) and writes no rotation property, which
# the check below holds it to; the tests make the phone's kind (rotation property and Exif
# block) with libheif's encoder.
"$CONVERT" two_lines.png -rotate 180 -depth 8 -compress Zip -orient BottomRight orientation3.tiff
"$CONVERT" two_lines.png -rotate -90 -depth 8 -compress Zip -orient RightTop orientation6.tiff
"$CONVERT" two_lines.png -rotate 90 -depth 8 -compress Zip -orient LeftBottom orientation8.tiff
"$CONVERT" two_lines.png -rotate -90 -depth 8 -strip "$work/turned.png"
"$CONVERT" two_lines.png -rotate -90 -strip -define webp:lossless=true "$work/turned.webp"
python3 - "$work/turned.png" "$work/turned.webp" <<'PY'
import struct, sys, zlib
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack("<I", 0)
png = open(sys.argv[1], "rb").read()
assert png[:8] == b"\x89PNG\r\n\x1a\n" and png[12:16] == b"IHDR"
after_ihdr = 8 + 12 + struct.unpack(">I", png[8:12])[0]
exif = b"eXIf" + tiff
chunk = struct.pack(">I", len(tiff)) + exif + struct.pack(">I", zlib.crc32(exif))
open("orientation6.png", "wb").write(png[:after_ihdr] + chunk + png[after_ihdr:])
# A simple lossless WebP (one VP8L chunk) made extended: a VP8X chunk flagging EXIF, the
# image chunk, then the EXIF chunk.
webp = open(sys.argv[2], "rb").read()
assert webp[:4] == b"RIFF" and webp[8:12] == b"WEBP" and webp[12:16] == b"VP8L"
bits = struct.unpack("<I", webp[21:25])[0]
width, height = (bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1
vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x08, 0, 0, 0])
vp8x += (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")
body = b"WEBP" + vp8x + webp[12:] + b"EXIF" + struct.pack("<I", len(tiff)) + tiff
open("orientation6.webp", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
heif-enc -q 90 -o orientation6.heic orientation6.jpg >/dev/null
python3 - orientation6.heic <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
def boxes(start, end):
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        yield kind, start + 8, start + size
        start += size
types = set()
def walk(start, end):
    for kind, body, stop in boxes(start, end):
        types.add(kind)
        if kind == b"meta":
            walk(body + 4, stop)
        elif kind in (b"iprp", b"ipco"):
            walk(body, stop)
walk(0, len(data))
assert b"irot" not in types and b"imir" not in types, types
# The Exif item's orientation: the photo's TIFF directory, copied as it was.
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
assert tiff + struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) in data
PY
# An 8-bit BMP, which ImageMagick run-length encodes (RLE8).
"$CONVERT" two_lines.png -type Palette -compress RLE BMP3:two_lines.bmp
python3 -c 'import struct, sys; d = open("two_lines.bmp", "rb").read(); assert struct.unpack("<HI", d[28:34]) == (8, 1)'
"$CONVERT" -size 400x200 xc:white -depth 8 -strip blank.png
for format in png gif tiff webp jpg; do
    "$CONVERT" -size 600x150 xc:white -font DejaVu-Sans -pointsize 56 -fill black \
        -annotate +40+95 'Tessel reads' -depth 8 -strip -compress Zip "word.$format"
done
# BMP as a drawing program saves it (24-bit, uncompressed) and a HEIC, of the same word.
"$CONVERT" word.png -type TrueColor BMP3:word.bmp
heif-enc -q 90 -o word.heic word.png >/dev/null
# A blank page just under the pixel bound (7000 x 7000), tiny as a file: the memory benchmark's.
"$CONVERT" -size 7000x7000 xc:white -strip blank_7000.png
# A page of text (A4 at 150 dpi) for the recognition benchmark.
page=""
for i in $(seq 1 30); do
    page+="Line $i of the page: the quick brown fox jumps over the lazy dog."$'\n'
done
"$CONVERT" -size 1240x1754 xc:white -font DejaVu-Sans -pointsize 22 -fill black \
    -annotate +80+120 "$page" -depth 8 -strip page.png
# Larger than the pixel bound (80 megapixels) but small as a file: a blank 1-bit PNG, written
# directly since ImageMagick's resource policy refuses an image this large.
python3 - <<'PY'
import struct, zlib
width, height = 10000, 8000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
row = b"\x00" + b"\xff" * ((width + 7) // 8)
ihdr = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
       chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))
open("huge.png", "wb").write(png)
PY
# Valid images that older decoders here refused or read wrong, each showing the word of
# word.png: a tiled and a planar TIFF (libtiff's tiffcp), black text on a transparent background
# whose hidden colour is black (TIFF, WebP, GIF), a 16-bit interlaced PNG, an animated WebP
# whose first frame is the word (img2webp), a GIF cut before its trailer byte, and a HEIF whose
# main brand is the general mif1 (heif-enc writes heic; the brand is patched, as other tools
# write it).
"$CONVERT" word.tiff -define tiff:tile-geometry=128x64 -compress Zip word_tiled.tiff
tiffcp -p separate word.tiff word_planar.tiff
tiffinfo word_tiled.tiff | grep -q 'Tile Width' && tiffinfo word_planar.tiff | grep -q 'separate'
"$CONVERT" -size 600x150 xc:'rgba(0,0,0,0)' -font DejaVu-Sans -pointsize 56 -fill black \
    -annotate +40+95 'Tessel reads' -depth 8 -strip "$work/word_alpha.png"
"$CONVERT" "$work/word_alpha.png" -compress Zip word_alpha.tiff
"$CONVERT" "$work/word_alpha.png" -define webp:lossless=true word_alpha.webp
"$CONVERT" "$work/word_alpha.png" word_alpha.gif
"$CONVERT" word.png -depth 16 -interlace PNG word16_interlaced.png
"$CONVERT" -size 600x150 xc:white "$work/blank_frame.png"
img2webp -lossless word.png -d 500 "$work/blank_frame.png" -o word_animated.webp >/dev/null 2>&1
head -c -1 word.gif >word_no_trailer.gif
python3 - <<'PY'
data = bytearray(open("word.heic", "rb").read())
assert data[4:12] == b"ftypheic", data[4:12]
data[8:12] = b"mif1"
open("word_mif1.heic", "wb").write(bytes(data))
PY
# Orientation 6 stored as a LONG instead of a SHORT (patched from orientation6.tiff, as some
# writers store it), and in a BigTIFF.
python3 - <<'PY'
import struct
data = bytearray(open("orientation6.tiff", "rb").read())
entry = struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0)
assert data.count(entry) == 1
at = data.find(entry)
data[at:at + 12] = struct.pack("<HHII", 0x0112, 4, 1, 6)
open("orientation6_long.tiff", "wb").write(bytes(data))
PY
"$CONVERT" two_lines.png -rotate -90 -depth 8 -compress Zip -orient RightTop \
    TIFF64:orientation6_big.tiff
# A long screenshot: 1,000 x 33,000 pixels (under the pixel bound, but a side over the 32,767
# tesseract takes), a line at its top and one at its bottom. ImageMagick's resource policy
# refuses so tall an image, so it draws the two lines and they are laid into a blank grey PNG.
"$CONVERT" -size 1000x120 xc:white -font DejaVu-Sans -pointsize 40 -fill black \
    -annotate +40+80 'Top of the log' -depth 8 "$work/top.pgm"
"$CONVERT" -size 1000x120 xc:white -font DejaVu-Sans -pointsize 40 -fill black \
    -annotate +40+80 'End of the log' -depth 8 "$work/bottom.pgm"
python3 - "$work/top.pgm" "$work/bottom.pgm" <<'PY'
import struct, sys, zlib
def pgm(name):
    data = open(name, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    return [pixels[y * width:(y + 1) * width] for y in range(height)]
top, bottom = pgm(sys.argv[1]), pgm(sys.argv[2])
width, height = 1000, 33000
blank = b"\xff" * width
rows = top + [blank] * (height - len(top) - len(bottom)) + bottom
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
raw = b"".join(b"\x00" + row for row in rows)
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
open("tall.png", "wb").write(png)
PY
# A progressive JPEG whose smallest refinement scan is repeated 1,000 times after its last scan
# (patched from one ImageMagick writes): more scans than any encoder writes.
"$CONVERT" word.png -interlace JPEG -quality 90 "$work/progressive.jpg"
python3 - "$work/progressive.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
# Split into segments: markers with a length, and each scan's entropy-coded data after its SOS.
at, scans = 2, []
while at < len(data):
    assert data[at] == 0xFF
    marker = data[at + 1]
    if marker == 0xD9:
        break
    length = struct.unpack(">H", data[at + 2:at + 4])[0]
    end = at + 2 + length
    if marker == 0xDA:
        while not (data[end] == 0xFF and data[end + 1] not in (0x00,) and not 0xD0 <= data[end + 1] <= 0xD7):
            end += 1
        scans.append((at, end))
    at = end
def refines(start, end):
    components = data[start + 4]
    return data[start + 5 + 2 * components + 2] >> 4 != 0  # Ah: a successive approximation
start, end = min((s for s in scans if refines(*s)), key=lambda s: s[1] - s[0])
last = scans[-1][1]
open("many_scans.jpg", "wb").write(data[:last] + data[start:end] * 1000 + data[last:])
PY
# A PNG whose text chunk claims 0x7ffffff0 bytes (patched from word.png): libpng would
# allocate that much before reading on.
python3 - <<'PY'
import struct
png = open("word.png", "rb").read()
after_ihdr = 8 + 12 + struct.unpack(">I", png[8:12])[0]
claim = struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + b"Comment\x00" + b"x" * 1000
open("text_claim.png", "wb").write(png[:after_ihdr] + claim)
PY
# Kinds of stored image that older decoders here laid on white wrongly, refused or did not
# open, each showing the word (but for the one-colour squares): grey and palette images with
# alpha, the text black (dark blue in the palette) on transparent black; 8-bit grey 127 at
# alpha 128, unassociated and associated (191 on white either way); 12-bit grey, 12- and 16-bit
# CMYK, and 32-bit float RGB (ImageMagick writes it with the float predictor; tiffcp copies it
# with LZW and the same predictor); an AVIF image sequence (main brand avis) whose primary item
# is its first frame, the word (avifenc); and an AVIF of the word stored turned a quarter
# clockwise, shown upright by a rotation property that its alpha has too, as newer encoders
# write it (avifenc writes it for the colour only; the alpha's association is added by hand).
"$CONVERT" "$work/word_alpha.png" -colorspace Gray -depth 16 -compress Zip word_grey16_alpha.tiff
"$CONVERT" -size 600x150 xc:'rgba(0,0,0,0)' -font DejaVu-Sans -pointsize 56 -fill '#102080' \
    -annotate +40+95 'Tessel reads' -depth 8 -strip -type PaletteAlpha -compress Zip \
    word_palette_alpha.tiff
for alpha in unassociated associated; do
    "$CONVERT" -size 8x8 xc:'rgba(127,127,127,0.5)' -colorspace Gray -depth 8 \
        -define tiff:alpha=$alpha "grey127_alpha128_$alpha.tiff"
done
"$CONVERT" word.png -colorspace Gray -depth 12 -compress Zip word_grey12.tiff
"$CONVERT" word.png -colorspace CMYK -depth 12 -compress Zip word_cmyk12.tiff
"$CONVERT" word.png -colorspace CMYK -depth 16 -compress Zip word_cmyk16.tiff
"$CONVERT" word.png -type TrueColor -depth 32 -define quantum:format=floating-point \
    -compress Zip word_float.tiff
tiffcp -c lzw:3 word_float.tiff word_float_lzw.tiff
tiffinfo word_grey16_alpha.tiff | grep -q 'Extra Samples: 1<unassoc-alpha>'
tiffinfo word_palette_alpha.tiff | grep -q 'palette color'
tiffinfo grey127_alpha128_associated.tiff | grep -q 'assoc-alpha'
tiffinfo word_cmyk12.tiff | grep -q 'Bits/Sample: 12'
tiffinfo word_float_lzw.tiff | grep -q 'LZW' && tiffinfo word_float_lzw.tiff | grep -q 'predictor 3'
"$CONVERT" word.png -alpha off "$work/word_opaque.png"
"$CONVERT" -size 600x150 xc:white -alpha off "$work/blank_opaque.png"
avifenc -s 8 "$work/word_opaque.png" "$work/blank_opaque.png" word_sequence.avif >/dev/null
"$CONVERT" "$work/word_alpha.png" -rotate 90 "$work/word_alpha_turned.png"
avifenc -s 8 --irot 1 "$work/word_alpha_turned.png" "$work/turned.avif" >/dev/null
python3 - "$work/turned.avif" word_alpha_turned.avif <<'PY'
import struct, sys
def box(kind, body): return struct.pack(">I", 8 + len(body)) + kind + body
def children(body):
    found, at = [], 0
    while at + 8 <= len(body):
        size, kind = struct.unpack(">I4s", body[at:at + 8])
        found.append([kind, body[at + 8:at + size]])
        at += size
    return found
def joined(boxes): return b"".join(box(kind, body) for kind, body in boxes)
def only(boxes, kind): return next(b for b in boxes if b[0] == kind)
top = children(open(sys.argv[1], "rb").read())
meta = only(top, b"meta")
in_meta = children(meta[1][4:])
iprp = only(in_meta, b"iprp")
in_iprp = children(iprp[1])
ipco, ipma = only(in_iprp, b"ipco"), only(in_iprp, b"ipma")
rotation = 1 + [kind for kind, _ in children(ipco[1])].index(b"irot")
# The associations (version 0, 1-byte indices): the alpha, item 2, gets the rotation too.
body = ipma[1]
assert body[0] == 0 and body[3] & 1 == 0
out, at = bytearray(body[:8]), 8
for _ in range(struct.unpack(">I", body[4:8])[0]):
    item, count = struct.unpack(">HB", body[at:at + 3])
    listed = body[at + 3:at + 3 + count]
    at += 3 + count
    if item == 2:
        assert rotation not in listed
        listed += bytes([rotation])
    out += struct.pack(">HB", item, len(listed)) + listed
ipma[1] = bytes(out)
iprp[1] = joined(in_iprp)
old = len(meta[1])
meta[1] = meta[1][:4] + joined(in_meta)
moved = len(meta[1]) - old
# The image data after the metadata moved by as many bytes: its offsets (iloc version 0,
# no base offset or index) follow.
iloc = only(in_meta, b"iloc")
body = bytearray(iloc[1])
assert body[0] == 0 and body[5] >> 4 == 0
offset_size, length_size = body[4] >> 4, body[4] & 0xF
at = 8
for _ in range(struct.unpack(">H", body[6:8])[0]):
    at += 2 + 2  # item, data reference
    extents = struct.unpack(">H", body[at:at + 2])[0]
    at += 2
    for _ in range(extents):
        value = int.from_bytes(body[at:at + offset_size], "big") + moved
        body[at:at + offset_size] = value.to_bytes(offset_size, "big")
        at += offset_size + length_size
iloc[1] = bytes(body)
meta[1] = meta[1][:4] + joined(in_meta)
open(sys.argv[2], "wb").write(joined(top))
PY
