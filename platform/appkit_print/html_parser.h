#pragma once
// The HTML Standard's tokeniser and tree construction, as libgumbo 0.10 builds the tree, with
// what that library needs around it to be safe in a long-running process: its memory in an arena
// of our own with a bound, and its failed assertions turned into a refused page instead of the end
// of the process.
//
// libgumbo predates parts of the Standard. Where its parsing would add or lose text, the page is
// mended before it is parsed (html_bounds.h finds the places): an `isindex` tag is an ordinary
// element, `dialog` and `search` close an open paragraph as their siblings do and only their own
// end tags close them, `</p>` and `</br>` leave SVG and MathML, a numeric character reference
// too large for 32 bits is one U+FFFD, and a `select` holds what the page put in it, with end
// tags put in where the Standard closes it or what it holds. elementName() gives the names the
// page wrote.
//
// Thread safety: a parse belongs to the thread that made it; parses on different threads are
// independent.

#include <gumbo.h>
#include <link.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit_print/html_bounds.h"

namespace appkit {

class HtmlDocument {
public:
    // The page's tree, or null when the parser would take more than memoryBound bytes (all it
    // allocates, what it frees during the parse included) or stopped on a failed assertion, and
    // when the assertions could not be redirected (a parse could then end the process). The
    // page must outlive the document; scan is what html_bounds found in it.
    static std::unique_ptr<HtmlDocument> parse(std::string_view page, const HtmlScan& scan,
                                               std::size_t memoryBound);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const GumboNode* root() const { return output_->document; }
    // The element's name in lower case, as the page wrote it: also for elements the parser does
    // not know (custom elements) and for those a mend renamed.
    std::string elementName(const GumboNode* element) const;
    // What the parse took from the arena in all: the bytes it allocated, rounded as the arena
    // hands them out.
    std::size_t memoryUsed() const;

private:
    class Memory;
    HtmlDocument(std::string_view page, std::size_t memoryBound);
    // What the parser read: the mended page, or the page itself when nothing was mended.
    std::string_view parsed() const { return mended_.empty() ? page_ : mended_; }
    // The offset in the page of the text at offset in what the parser read, or npos when an
    // insertion put it there.
    std::size_t pageOffset(std::size_t parsedOffset) const;
    std::string_view page_;  // as the caller gave it
    std::string mended_;
    // For each insertion: where the page's text after it starts in what the parser read, and
    // how many bytes were inserted up to there.
    struct Shift {
        std::size_t parsedOffset;
        std::size_t inserted;
    };
    std::vector<Shift> shifts_;
    std::unique_ptr<Memory> memory_;
    const GumboOutput* output_ = nullptr;
};

// Sends the calls of the library at info to the C library's assertion handler to one that
// abandons the parse in progress on the calling thread (and fails as before anywhere else).
// Returns the number of call slots redirected: 0 when the library has none or a read-only slot
// could not be opened for writing. Internal; exposed for its test.
int redirectAssertionHandler(const dl_phdr_info& info);

}  // namespace appkit
