#include "audio/desktop/files/c_interface.h"

#include <cstdlib>

#include "audio/desktop/files/files.h"

using namespace tessel::files;

// No exception may cross the C boundary: an unexpected failure answers as a failure would.
char* nb_files_ocr(const uint8_t* bytes, int32_t length) try {
    return nbFilesOcr(bytes, length);
} catch (...) {
    return nullptr;
}

char* nb_files_doc(const uint8_t* bytes, int32_t length) try {
    return nbFilesDoc(bytes, length);
} catch (...) {
    return nullptr;
}

void nb_files_free(void* text) {
    std::free(text);
}
