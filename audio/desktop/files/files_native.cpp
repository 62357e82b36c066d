// Natives of com.quorvane.tessel.core.documents.mac.FilesNative: conversions only.
#include "com_quorvane_tessel_core_documents_mac_FilesNative.h"

#include <cstring>

#include "audio/desktop/files/c_interface.h"
#include "audio/jni/jni_kit.h"

using namespace tessel;

namespace {

// A null array or one whose elements cannot be had gives null without a call; the text comes
// back as its bytes without the terminator.
template <typename Call>
jbyteArray textOf(JNIEnv* env, jbyteArray input, Call&& call) {
    if (input == nullptr) return nullptr;
    char* text = nullptr;
    {
        jni::Elements<jbyteArray> elements(env, input);
        if (!elements.ok()) return nullptr;
        text = call(reinterpret_cast<const uint8_t*>(elements.data()), elements.size());
    }
    if (text == nullptr) return nullptr;
    return jni::adoptBytes(env, text, std::strlen(text), nb_files_free);
}

}  // namespace

jbyteArray Java_com_quorvane_tessel_core_documents_mac_FilesNative_ocr(JNIEnv* env, jclass,
                                                                       jbyteArray image) {
    return textOf(env, image, nb_files_ocr);
}

jbyteArray Java_com_quorvane_tessel_core_documents_mac_FilesNative_doc(JNIEnv* env, jclass,
                                                                       jbyteArray document) {
    return textOf(env, document, nb_files_doc);
}
