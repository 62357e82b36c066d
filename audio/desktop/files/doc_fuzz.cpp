// Any bytes as a Word 97-2004 document: no input may crash, hang or exhaust memory.
#include <cstdlib>

#include "audio/desktop/files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::size_t(INT32_MAX)) return 0;
    std::free(tessel::files::nbFilesDoc(data, std::int32_t(size)));
    return 0;
}
