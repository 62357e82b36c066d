#pragma once
// Small files that cost far more to read than their size, laid out by hand for the tests and
// reproducers that hold that cost down: compressed text that inflates a thousandfold, and a
// grid of thousands of tiny tiles.

#include <cstddef>
#include <string>

namespace imageio::testing {

// `png` with `chunks` compressed text chunks (zTXt) after its header, each inflating to
// `inflatedBytes` zero bytes (zlib at its best packs about a thousand of them into one).
std::string pngWithCompressedText(const std::string& png, int chunks, std::size_t inflatedBytes);

// An AVIF whose primary image is a grid of `columns` x `rows` (each 1 to 256) tiles of
// `tileWidth` x `tileHeight`, every tile an item of its own holding the same flat AV1 image,
// which libheif's encoder (aom) codes in a few dozen bytes. Empty when the encoder fails.
std::string avifGridOfFlatTiles(int columns, int rows, int tileWidth, int tileHeight);

}  // namespace imageio::testing
