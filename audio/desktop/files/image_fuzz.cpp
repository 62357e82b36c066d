// Any bytes through the image path up to recognition: the image source, the header bound, the
// decoding of the first image, its orientation property and turning it upright. Recognition
// itself is left out: it loads its trained data on every call and would slow fuzzing to a crawl.
#include <leptonica/allheaders.h>

#include "platform/imageio/image_source.h"
#include "platform/vision/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto source = imageio::ImageSource::createWithData(data, size);
    if (!source || source->count() < 1) return 0;
    auto properties = source->copyPropertiesAtIndex(0);
    auto image = source->createImageAtIndex(0);
    if (!image) return 0;
    std::uint32_t orientation = 1;
    if (properties.orientation)
        if (auto* value = std::get_if<std::int64_t>(&*properties.orientation))
            orientation = std::uint32_t(*value & 7) + 1;
    Pix* shown = vision::upright(image->pix(), orientation);
    pixDestroy(&shown);
    return 0;
}
