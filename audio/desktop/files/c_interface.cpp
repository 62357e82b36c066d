#include "audio/desktop/files/c_interface.h"

#include <cstdlib>

#include "audio/desktop/files/files.h"
#include "audio/jni/guarded.h"

using namespace tessel::files;
using tessel::jni::guarded;

// No exception may cross the C boundary: an unexpected failure answers as a failure would.
char* nb_files_ocr(const uint8_t* bytes, int32_t length) {
    return guarded<char*>(nullptr, [&] { return nbFilesOcr(bytes, length); });
}

char* nb_files_doc(const uint8_t* bytes, int32_t length) {
    return guarded<char*>(nullptr, [&] { return nbFilesDoc(bytes, length); });
}

void nb_files_free(void* text) {
    std::free(text);
}
