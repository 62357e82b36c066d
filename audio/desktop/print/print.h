#pragma once
// Printing and PDF export of HTML documents: the print panel (a sheet on the key or main
// window where one can take it) and silent export to a PDF file. All AppKit work runs on the
// main queue.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::print {

// NSApplicationActivateIgnoringOtherApps: the print panel comes to the front over other
// applications.
inline constexpr unsigned long kActivateIgnoringOtherApps = 1UL << 1;

// A byte range (pointer and length) as UTF-8 text, ill-formed sequences replaced by U+FFFD; a
// null pointer or a length of 0 or less is the empty text.
std::string textFromBytes(const std::uint8_t* bytes, std::int32_t length);

// Queues the print panel for the HTML under the job title and returns at once. The panel is
// shown once the application object exists: as a sheet on the key window, else the main
// window, or application-modal when there is no such window or it already shows a sheet.
// Nothing is shown for HTML the reader rejects.
void showPrintPanel(std::string html, std::string title);

// Writes the HTML as a PDF file at the path (relative paths from the working directory), with
// the job title as the document's title; true when the file was written. A path holding a NUL
// names no file: false, and nothing is written. Runs on the main
// queue, inline when called there; otherwise waits for it, so it must not be called from a
// block the main queue's thread is waiting for.
bool exportPDF(const std::string& html, const std::string& title, const std::string& path);

}  // namespace tessel::print
