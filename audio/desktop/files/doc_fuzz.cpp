// Any bytes as a Word 97-2004 document: no input may crash, hang or exhaust memory. Seeds: the
// .doc files of testdata/ (made by LibreOffice) and of fuzz/doc/ (made shapes: one-character runs
// under a long modifier list, styles and toggles, lower-case stream names).
#include <cstdlib>

#include "audio/desktop/files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::size_t(INT32_MAX)) return 0;
    std::free(tessel::files::nbFilesDoc(data, std::int32_t(size)));
    return 0;
}
