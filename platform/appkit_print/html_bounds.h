#pragma once
// The bounds of the HTML reader, checked by one linear scan before the tree is built.
//
// The HTML Standard's tree construction walks the stack of open elements for most tags (is a
// paragraph open to close? is this element in scope?), and reopens every formatting element
// left open each time a paragraph starts. Browsers cap the tree's depth while they build it; the
// parser used here does not, so 16 MiB of "<div>" would cost it hours and a page that leaves
// thousands of distinct <b> open gigabytes. Its tokeniser also compares each attribute of a tag
// with every one before it. This scan follows the tokeniser and the parts of tree construction
// that push and pop open elements, closely enough that what it counts is what the parser will
// build, and says no before the parser starts on a page beyond the bounds.
//
// Thread safety: a pure function; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace appkit {

struct HtmlBounds {
    std::size_t nesting;     // the most elements open at once (the tree's depth)
    std::size_t attributes;  // the most attributes on one tag, repeated names included
    // What the formatting elements reopened at each new paragraph may cost the parser in all,
    // in bytes: 256 for each element and its attributes' text.
    std::size_t reopened;
};

// A change of the page after which the parser here reads it as the HTML Standard does: text
// at offset replaced by text (a mend), or put before it (an insertion).
struct HtmlMend {
    std::size_t offset;
    std::string text;
};

struct HtmlScan {
    // Whether, read as the HTML Standard reads it, no tag carries more than bounds.attributes
    // attributes, no more than bounds.nesting elements are open at once (counting the formatting
    // elements that text reopens) or listed as active formatting elements, and the reopened ones
    // cost no more than bounds.reopened. Also false for a template inside SVG or MathML, which
    // the parser here cannot read safely.
    bool within = false;
    // Where libgumbo 0.10's parsing would depart from the Standard's: the names of isindex (an
    // ordinary element now, which the parser would replace with a form and a prompt), dialog and
    // search (unknown to it, so their end tags would not close an open paragraph), each given
    // the name of an element it parses alike that no other element uses while it is open, and
    // their end tags that close nothing made comments; </p> and </br> in SVG or MathML (which it
    // would not leave) made start tags that leave them; the digits of numeric character
    // references beyond U+10FFFF (which it would count past 32 bits; made the smallest such
    // number, which it reads as U+FFFD); select, whose content it would mostly drop, read as a
    // button, and a button inside one as an ordinary element. Each mend keeps the page's
    // length; a later mend may overwrite an earlier one. What the parser builds of the mended
    // page with its insertions is what the scan counted.
    std::vector<HtmlMend> mends;
    // End tags put before a tag, in the order of their offsets, where the Standard closes
    // elements that the parser, reading a select as a button, would leave open: a select closed
    // by another select (whose tag becomes a comment), by an input or by what closes a paragraph
    // around it; the elements an option, optgroup or hr in a select ends.
    std::vector<HtmlMend> insertions;
};

// Reads the page once, linear in its size.
HtmlScan scanHtml(std::string_view html, HtmlBounds bounds);
inline bool withinHtmlBounds(std::string_view html, HtmlBounds bounds) {
    return scanHtml(html, bounds).within;
}

}  // namespace appkit
