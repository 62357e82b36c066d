#pragma once
// The C interface of document and image text. Every function may be called from any thread;
// none throws. Results are NUL-terminated UTF-8 texts released with nb_files_free.

#include <stdint.h>

#include "base/export.h"

// The text recognised in the file's first image, lines joined by LF ("" when there is none);
// NULL for bytes that are no image, a failed recognition, a null pointer or a negative length.
NB_EXPORT char* nb_files_ocr(const uint8_t* bytes, int32_t length);
// The number of hidden segments, LF, and the visible text of a Word 97-2004 document; NULL
// for an unreadable document, a null pointer or a negative length.
NB_EXPORT char* nb_files_doc(const uint8_t* bytes, int32_t length);
// Releases a result of either; null does nothing.
NB_EXPORT void nb_files_free(void* text);
