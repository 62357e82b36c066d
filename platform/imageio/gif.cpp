/*
 * Decodes a GIF's first frame with giflib, feeding it the caller's bytes through an in-memory read
 * callback. FirstFrame opens the file and walks records up to the first image descriptor. On the
 * way it keeps the transparent index from any graphic control extension. gifPixels and decodeGif
 * each build their own FirstFrame, so the blocks before the frame are parsed once per call.
 * decodeGif then reads rows in stored order, puts interlaced passes on their rows and maps each
 * index through the local or else global colour table.
 */
#include "platform/imageio/gif.h"

#include <gif_lib.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <vector>

namespace imageio {
namespace {

// The graphic control extension's flag that its colour index is transparent.
constexpr GifByteType kTransparentFlag = 0x01;

// A read cursor; at never passes size, so size - at cannot wrap.
struct Memory {
    const std::uint8_t* data;
    std::size_t size, at = 0;
};

// Copies up to length bytes, fewer near the end, and 0 when nothing is left or length is negative;
// giflib treats a short count as a read failure.
int readMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* memory = static_cast<Memory*>(gif->UserData);
    const std::size_t n = std::min(std::size_t(std::max(length, 0)), memory->size - memory->at);
    if (n == 0) return 0;
    std::memcpy(out, memory->data + memory->at, n);
    memory->at += n;
    return int(n);
}

// A file opened over the bytes and read up to its first frame's descriptor.
class FirstFrame {
public:
    FirstFrame(const std::uint8_t* data, std::size_t size) : memory_{data, size} {
        int error = 0;
        // giflib keeps the address of memory_ as its user data and reads the header through
        // readMemory here.
        gif_ = DGifOpen(&memory_, &readMemory, &error);
        if (gif_ != nullptr) found_ = findImage();
    }
    ~FirstFrame() {
        int error = 0;
        if (gif_ != nullptr) DGifCloseFile(gif_, &error);
    }
    // Copying is deleted because gif_ points at this object's memory_ and is closed once, in the
    // destructor.
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    bool ok() const { return found_ && gif_->Image.Width > 0 && gif_->Image.Height > 0; }
    GifFileType* gif() const { return gif_; }
    int transparent() const { return transparent_; }

private:
    // Succeeds only on reaching a readable image descriptor. Any other record before it, including
    // the terminator, fails. Each extension's sub-blocks are drained so the next record type is
    // read from the right place.
    bool findImage() {
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) != GIF_OK) return false;
            if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif_) == GIF_OK;
            if (type != EXTENSION_RECORD_TYPE) return false;
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) != GIF_OK) return false;
            // The graphic control extension before a frame names its transparent colour.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                // block[0] is the sub-block's length, block[1] its packed flags and block[4] the
                // colour index. A later control block overrides an earlier one, and one without
                // the flag resets the index to -1.
                transparent_ = (block[1] & kTransparentFlag) != 0 ? block[4] : -1;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif_, &block) != GIF_OK) return false;
            }
        }
    }

    Memory memory_;
    GifFileType* gif_ = nullptr;
    bool found_ = false;
    // -1 matches no index, since indices run from 0 to 255.
    int transparent_ = -1;
};

}  // namespace

std::optional<std::int64_t> gifPixels(const std::uint8_t* data, std::size_t size) {
    FirstFrame first(data, size);
    if (!first.ok()) return std::nullopt;
    // Multiplied in 64 bits: two 16-bit sizes such as 65535 × 65535 exceed an int.
    return std::int64_t(first.gif()->Image.Width) * first.gif()->Image.Height;
}

Pix* decodeGif(const std::uint8_t* data, std::size_t size) {
    FirstFrame first(data, size);
    if (!first.ok()) return nullptr;
    GifFileType* gif = first.gif();
    const ColorMapObject* colours =
        gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (colours == nullptr) return nullptr;
    const int width = gif->Image.Width, height = gif->Image.Height;
    // The buffer is left uninitialised, but the four interlace passes (rows 0 mod 8, 4 mod 8, 2
    // mod 4, 1 mod 2) together cover every row, as one plain pass does.
    Pix* pix = pixCreateNoInit(width, height, 32);
    if (pix == nullptr) return nullptr;
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    // An interlaced frame stores every 8th row from 0, every 8th from 4, every 4th from 2,
    // then every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = gif->Image.Interlace ? 4 : 1;
    l_uint32* pixels = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int pass = 0; pass < passes; ++pass) {
        const int step = passes == 1 ? 1 : kStep[pass];
        // For height 19, the passes visit rows 0, 8, 16; then 4, 12; then 2, 6, 10, 14, 18; then
        // the odd rows.
        for (int y = passes == 1 ? 0 : kStart[pass]; y < height; y += step) {
            if (DGifGetLine(gif, line.data(), width) != GIF_OK) {
                pixDestroy(&pix);
                return nullptr;
            }
            l_uint32* out = pixels + std::size_t(y) * std::size_t(wpl);
            for (int x = 0; x < width; ++x) {
                const int index = line[std::size_t(x)];
                // An index past the table's count is shown white rather than read beyond Colors.
                if (index == first.transparent() || index >= colours->ColorCount) {
                    composeRGBPixel(255, 255, 255, out + x);  // shown as the page behind it
                } else {
                    const GifColorType& colour = colours->Colors[index];
                    composeRGBPixel(colour.Red, colour.Green, colour.Blue, out + x);
                }
            }
        }
    }
    return pix;
}

}  // namespace imageio
