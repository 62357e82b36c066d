#pragma once
// HEIF files laid out by hand, box by box, for the layouts no encoder writes: grids of grids,
// auxiliary images, clean apertures.

#include <cstdint>
#include <string>
#include <vector>

namespace imageio::testing {

// The number in `bytes` big-endian bytes.
std::string bigEndian(std::uint64_t value, int bytes);
// A box: its 32-bit size, its type and its body.
std::string box(const std::string& type, const std::string& body);
// The body of the first box of that type in the bytes (boxes inside boxes included); empty when
// there is none or it does not fit.
std::string bodyOf(const std::string& file, const std::string& type);

// An item: its id and type, the data 'idat' holds for it (none: no location) and its
// associations, each the property's 1-based index with the top bit set when essential.
struct HeifItem {
    std::uint16_t id;
    std::string type, data;
    std::string associations;
};

// A reference box of 'iref' (version 0): `from` to each of `to`.
std::string reference(const char* type, std::uint16_t from, const std::vector<std::uint16_t>& to);

// A file of the items, item 1 primary, with the boxes of 'ipco' and of 'iref' given.
std::string layHeif(const std::vector<HeifItem>& items, const std::string& properties,
                    const std::string& references);

}  // namespace imageio::testing
