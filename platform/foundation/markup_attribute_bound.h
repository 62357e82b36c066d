#pragma once
// A bound on the attributes of one element, checked on HTML or XML before libxml2 parses it.
//
// libxml2 2.9 compares each attribute of a start tag with every attribute before it, so one
// element with n attributes costs n² (80,000 of them take about 18 s to parse). No real document
// comes near the bound: HTML's own elements define a few dozen attributes, and an Info.plist's
// elements carry none but <plist version>.
//
// Thread safety: a pure function; any thread.

#include <cstddef>
#include <string_view>

namespace foundation {

// The most attributes one element may carry.
inline constexpr std::size_t kMaxMarkupAttributes = 256;

// Whether no start tag of the markup (HTML, or XML) carries more than kMaxMarkupAttributes
// attributes, in time linear in its size. It counts as libxml2's HTML and XML readers read a
// start tag, and where they differ, or where the text before the tag leaves it open whether the
// readers see a tag at all (in a comment, a script or an attribute value), it counts every
// reading at once and takes the largest count, so it never counts fewer than a reader finds.
bool withinAttributeBound(std::string_view markup);

// Whether the XML's document type may declare attribute defaults: it holds an attribute-list
// declaration, or a parameter-entity declaration, through which one can be written without
// its letters showing. libxml2's XML reader adds each declared default to every element of
// that name, checking it against every attribute before it, so defaults cost as attributes do,
// for each such element; an Info.plist declares none. (The HTML reader ignores declarations.)
bool declaresAttributeDefaults(std::string_view xml);

}  // namespace foundation
