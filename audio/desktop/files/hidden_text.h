#pragma once
// Which runs of a document a reader cannot see, and the document's visible text.

#include <cstdint>
#include <string>

#include "platform/appkit_text/attributed_string.h"

namespace tessel::files {

// Text this size or smaller cannot be read.
inline constexpr double kHiddenMaxPointSize = 1.0;
// Text less opaque than this cannot be seen.
inline constexpr double kHiddenMinAlpha = 0.05;
// A colour is near white when red, green and blue (sRGB) are all at least this.
inline constexpr double kNearWhite = 0.96;

// Whether a run drawn with these attributes is hidden: 1 pt or smaller; else, with a foreground
// colour in sRGB: alpha below 0.05, or near white on no background or a near-white one.
bool isHidden(const appkit::TextAttributes& attributes);

struct VisibleText {
    std::int64_t hiddenSegments = 0;
    std::string text;
};

// The visible runs' text, and how many hidden segments were dropped: a segment is a stretch of
// hidden runs that are not blank, ended by a visible run that is not blank or by a line feed
// (blank runs, hidden or visible, do not end it).
VisibleText visibleText(const appkit::AttributedString& document);

// Whether the text holds nothing but white space and line ends.
bool isBlank(std::string_view utf8);

}  // namespace tessel::files
