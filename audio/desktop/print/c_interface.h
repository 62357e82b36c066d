#pragma once
// The C interface of printing and PDF export. Texts arrive as byte ranges (pointer and length)
// of UTF-8; an empty range is the empty text. Never throws.

#include <stdint.h>

#include "base/export.h"

// Queues the print panel for the HTML under the title and returns 1 at once; the panel shows
// later on the main thread (nothing for HTML the reader rejects).
NB_EXPORT int32_t nb_print_show(const uint8_t* html, int32_t html_length, const uint8_t* title,
                                int32_t title_length);
// Writes the HTML as a PDF at the path: 1 when written, 0 otherwise. Waits for the main thread
// (inline on it).
NB_EXPORT int32_t nb_print_pdf(const uint8_t* html, int32_t html_length, const uint8_t* title,
                               int32_t title_length, const uint8_t* path, int32_t path_length);
