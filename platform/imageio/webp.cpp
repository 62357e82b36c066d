/*
 * Reads the first frame of a WebP file through libwebp's demuxer, either to count its pixels or to
 * decode it into a 32-bit Leptonica image. FirstFrame owns the demuxer and the frame iterator for
 * as long as it lives, and it reports whether a frame of positive size was found. Both public
 * functions build one and give up when it is not ok. decodeWebp has libwebp decode the frame's
 * bitstream straight into the Pix buffer, then rewrites each word in place into Leptonica's pixel
 * layout.
 */
#include "platform/imageio/webp.h"

#include <leptonica/allheaders.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "platform/imageio/bytes.h"

namespace imageio {
namespace {

// Lets unique_ptr free the demuxer with WebPDemuxDelete, so every early return in the constructor
// releases it.
struct DemuxDelete {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The file's first frame, read with libwebp's demultiplexer (which reads still images too).
class FirstFrame {
public:
    FirstFrame(const std::uint8_t* data, std::size_t size) {
        const WebPData bytes{data, size};
        demuxer_.reset(WebPDemux(&bytes));
        // Frames are numbered from 1. A failed fetch drops the demuxer, so ok() is false and the
        // destructor does not release an iterator that was never filled.
        if (demuxer_ && WebPDemuxGetFrame(demuxer_.get(), 1, &frame_) == 0) demuxer_.reset();
    }
    ~FirstFrame() {
        // The iterator is only released while the demuxer is kept, which means WebPDemuxGetFrame
        // succeeded.
        if (demuxer_) WebPDemuxReleaseIterator(&frame_);
    }
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    // Also rejects a frame that reports zero width or height, so callers never create an empty
    // Pix.
    bool ok() const { return demuxer_ != nullptr && frame_.width > 0 && frame_.height > 0; }
    const WebPIterator& frame() const { return frame_; }

private:
    std::unique_ptr<WebPDemuxer, DemuxDelete> demuxer_;
    WebPIterator frame_{};
};

}  // namespace

std::optional<std::int64_t> webpPixels(const std::uint8_t* data, std::size_t size) {
    FirstFrame first(data, size);
    if (!first.ok()) return std::nullopt;
    // Widens before multiplying so the product is 64-bit; for example, 3000 by 2000 gives 6000000.
    return std::int64_t(first.frame().width) * first.frame().height;
}

Pix* decodeWebp(const std::uint8_t* data, std::size_t size) {
    FirstFrame first(data, size);
    if (!first.ok()) return nullptr;
    const WebPIterator& frame = first.frame();
    // The buffer is left uninitialised; the decoder writes every byte of each row it is given.
    Pix* pix = pixCreateNoInit(frame.width, frame.height, 32);
    if (pix == nullptr) return nullptr;
    // libwebp writes R, G, B, A bytes straight into the image's words, which are then made
    // Leptonica's pixels in place, laid on white.
    auto* bytes = reinterpret_cast<std::uint8_t*>(pixGetData(pix));
    // For 32 bits a pixel, the words per line equal the width, so the stride is 4 times the width
    // in bytes.
    const std::size_t stride = std::size_t(pixGetWpl(pix)) * 4;
    // The buffer passed is exactly height rows of that stride. On failure the Pix is destroyed so
    // nothing leaks.
    if (WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, bytes,
                           stride * std::size_t(frame.height), int(stride)) == nullptr) {
        pixDestroy(&pix);
        return nullptr;
    }
    // Pixel x's four bytes are read before word x, which covers those same bytes, is written, so
    // no byte is overwritten before it is read.
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = bytes + std::size_t(y) * stride;
        auto* words = reinterpret_cast<l_uint32*>(row);
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* in = row + 4 * std::size_t(x);
            l_uint32 pixel = 0;
            // The alpha byte goes only into onWhite; composeRGBPixel packs the three results into
            // Leptonica's word order.
            composeRGBPixel(l_int32(onWhite(in[0], in[3])), l_int32(onWhite(in[1], in[3])),
                            l_int32(onWhite(in[2], in[3])), &pixel);
            words[x] = pixel;
        }
    }
    return pix;
}

}  // namespace imageio
