/*
 * Passes C byte ranges to the print functions: each text becomes a std::string through
 * textFromBytes, and each call runs inside guarded.
 */
#include "audio/desktop/print/c_interface.h"

#include "audio/desktop/print/print.h"
#include "audio/jni/guarded.h"

using tessel::jni::guarded;
using namespace tessel::print;

int32_t nb_print_show(const uint8_t* html, int32_t html_length, const uint8_t* title,
                      int32_t title_length) {
    guarded([&] {
        showPrintPanel(textFromBytes(html, html_length), textFromBytes(title, title_length));
    });
    // The result is 1 even when no panel appears, because showPrintPanel only queues the work.
    return 1;
}

int32_t nb_print_pdf(const uint8_t* html, int32_t html_length, const uint8_t* title,
                     int32_t title_length, const uint8_t* path, int32_t path_length) {
    return guarded(0, [&] {
        return exportPDF(textFromBytes(html, html_length), textFromBytes(title, title_length),
                         textFromBytes(path, path_length))
                   ? 1
                   : 0;
    });
}
