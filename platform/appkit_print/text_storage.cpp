#include "platform/appkit_print/text_storage.h"

#include <gumbo.h>
#include <strings.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/appkit_print/html_bounds.h"
#include "platform/appkit_print/html_parser.h"
#include "platform/foundation/markup_attribute_bound.h"

namespace appkit {
namespace {

// Heading sizes relative to the body text, as browsers' default style sheets give them.
constexpr double kHeadingScale[6] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};

struct Style {
    bool bold = false, italic = false, monospace = false;
    double scale = 1.0;
    bool preformatted = false;
    // The direction the dir attributes give the element, and the one of the block it is in:
    // without dir an element takes its parent's, left to right at the root, whatever its
    // letters (only dir=auto looks at them).
    NSWritingDirection direction = NSWritingDirection::leftToRight;
    NSWritingDirection blockDirection = NSWritingDirection::leftToRight;
    bool inListBox = false;  // in a select shown as a list box
    bool operator==(const Style& other) const {
        return bold == other.bold && italic == other.italic && monospace == other.monospace &&
               scale == other.scale && blockDirection == other.blockDirection;
    }
};

bool isAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names) {
        if (name == candidate) return true;
    }
    return false;
}

// Elements that browsers' default style sheet shows as blocks: each starts and ends a line.
bool isBlock(std::string_view name) {
    return isAnyOf(
        name, {"p",       "div",        "h1",      "h2",       "h3",     "h4",     "h5",
               "h6",      "ul",         "ol",      "li",       "pre",    "table",  "tr",
               "caption", "section",    "article", "header",   "footer", "nav",    "aside",
               "main",    "dl",         "dt",      "dd",       "hr",     "figure", "figcaption",
               "address", "blockquote", "form",    "fieldset", "legend", "center", "details",
               "summary", "hgroup",     "dialog",  "search",   "menu",   "dir",    "listing",
               "xmp",     "plaintext",  "body"});
}

const char* attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
    return found == nullptr ? nullptr : found->value;
}

// The HTML Standard's rules for parsing integers: optional white space and sign, then digits.
std::optional<long> parseInteger(const char* text) {
    if (text == nullptr) return std::nullopt;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\f' || *text == '\r') ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return std::nullopt;
    constexpr long kLimit = 1L << 31;  // beyond what any list counts to
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min(kLimit, value * 10 + (*text - '0'));
    return negative ? -value : value;
}

// A list item's number as its list's type writes it: 1, a, A, i or I. Numbers that a type
// cannot write (0 and below in letters, beyond 3999 in Roman numerals) are written in digits.
std::string listNumber(long number, char type) {
    if ((type == 'a' || type == 'A') && number >= 1) {
        std::string letters;
        for (long n = number; n > 0; n = (n - 1) / 26) {
            letters.insert(letters.begin(), char((type == 'a' ? 'a' : 'A') + (n - 1) % 26));
        }
        return letters;
    }
    if ((type == 'i' || type == 'I') && number >= 1 && number <= 3999) {
        static constexpr struct {
            int value;
            const char* digits;
        } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                      {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                      {5, "v"},    {4, "iv"},   {1, "i"}};
        std::string roman;
        long n = number;
        for (const auto& step : kRoman) {
            for (; n >= step.value; n -= step.value) roman += step.digits;
        }
        if (type == 'I') {
            for (char& c : roman) c = char(c - 'a' + 'A');
        }
        return roman;
    }
    return std::to_string(number);
}

// Appends the text with every character that cairo would refuse to draw, and so stop drawing
// the page, replaced by U+FFFD: noncharacters (which references such as "&#xFFFF;" write) and
// ill-formed UTF-8. A browser draws them as missing glyphs; so does the PDF.
void appendDrawable(std::string& out, std::string_view text) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t kept = 0;  // where the text not yet appended starts
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        UChar32 c;
        // An ill-formed sequence reads as one negative value per maximal subpart.
        U8_NEXT(text.data(), i, text.size(), c);
        if (c >= 0 && !U_IS_UNICODE_NONCHAR(c)) continue;
        out.append(text, kept, start - kept);
        out += kReplacement;
        kept = i;
    }
    out.append(text, kept, text.size() - kept);
}

// The direction a dir attribute gives, when it has a valid value: ltr, rtl or auto.
enum class Dir : std::uint8_t { ltr, rtl, automatic };
std::optional<Dir> dirOf(const GumboNode* node) {
    const char* value = attribute(node, "dir");
    if (value == nullptr) return std::nullopt;
    if (strcasecmp(value, "ltr") == 0) return Dir::ltr;
    if (strcasecmp(value, "rtl") == 0) return Dir::rtl;
    if (strcasecmp(value, "auto") == 0) return Dir::automatic;
    return std::nullopt;
}

// The direction of the text's first strong character, if it has one.
std::optional<NSWritingDirection> firstStrongDirection(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c;
        U8_NEXT(text.data(), i, text.size(), c);
        if (c < 0) continue;
        switch (u_charDirection(c)) {
            case U_LEFT_TO_RIGHT:
                return NSWritingDirection::leftToRight;
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
                return NSWritingDirection::rightToLeft;
            default:
                break;
        }
    }
    return std::nullopt;
}

}  // namespace

// Turns the parsed tree into text with runs; refuses trees nested beyond the bound.
class HtmlReader {
public:
    explicit HtmlReader(const HtmlDocument& document) : document_(document) {}

    bool read() { return visitChildren(document_.root(), Style{}, 0); }

    NSTextStorage finish() {
        while (!out_.text_.empty() && out_.text_.back() == '\n') out_.text_.pop_back();
        while (!out_.runs_.empty() && out_.runs_.back().start >= out_.text_.size()) {
            out_.runs_.pop_back();
        }
        if (!out_.runs_.empty()) out_.runs_.back().end = out_.text_.size();
        return std::move(out_);
    }

private:
    struct List {
        bool ordered;
        long next = 1;  // the number of the next item without a value of its own
        long step = 1;  // -1 in a reversed list
        char type = '1';
    };

    static const GumboVector& childrenOf(const GumboNode* node) {
        return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                 : node->v.element.children;
    }

    bool visitChildren(const GumboNode* parent, const Style& style, int depth) {
        const GumboVector& children = childrenOf(parent);
        for (unsigned i = 0; i < children.length; ++i) {
            if (!visit(static_cast<const GumboNode*>(children.data[i]), style, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // Visits the children that are elements of the given names, and nothing else the parent holds.
    bool visitChildElements(const GumboNode* parent, std::initializer_list<std::string_view> names,
                            const Style& style, int depth) {
        const GumboVector& children = childrenOf(parent);
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && isAnyOf(document_.elementName(child), names) &&
                !visit(child, style, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // What the HTML Standard's rendering rules do not show: elements the default style sheet
    // hides, those with a hidden attribute, and a dialog that is not open. Nothing is loaded,
    // so what stands for a loaded resource shows nothing: an iframe (its text is markup for
    // browsers that have none), media and canvas (their content is for browsers without them),
    // and an object with data (its content is shown only when the data cannot be). SVG's
    // descriptions and titles are for assistive technology and tooltips, not drawn.
    static bool hidden(const GumboNode* node, std::string_view name) {
        if (isAnyOf(name, {"area", "audio", "base", "basefont", "canvas", "datalist", "head",
                           "iframe", "link", "meta", "noembed", "noframes", "param", "rp", "script",
                           "style", "template", "title", "video"})) {
            return true;
        }
        if (attribute(node, "hidden") != nullptr && name != "embed") return true;
        if (name == "object") return attribute(node, "data") != nullptr;
        if (node->v.element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            return name == "desc" || name == "metadata";
        }
        return name == "dialog" && attribute(node, "open") == nullptr;
    }

    bool visit(const GumboNode* node, Style style, int depth) {
        if (depth > kMaxHTMLNesting) return false;
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text(node->v.text.text, style);
                return true;
            case GUMBO_NODE_ELEMENT:
                break;
            default:  // comments, and a template's contents, which are never shown
                return true;
        }
        const std::string name = document_.elementName(node);
        if (hidden(node, name)) return true;
        // SVG and MathML elements have none of the HTML elements' rendering, whatever their
        // names (an SVG plaintext is no block): their text reads as text.
        if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) {
            return visitChildren(node, style, depth);
        }
        if (name == "input") {
            inlineText(inputValue(node), style);
            return true;
        }
        if (name == "br") {
            emit("\n", style);
            atLineStart_ = true;
            pendingSpace_ = false;
            return true;
        }
        // A list box shows each option on a line of its own, a group's label above its options.
        const bool listBoxLine = style.inListBox && isAnyOf(name, {"option", "optgroup"});
        const bool block = isBlock(name) || listBoxLine || (name == "select" && listBox(node));
        if (const std::optional<Dir> dir = dirOf(node)) {
            style.direction = *dir == Dir::ltr   ? NSWritingDirection::leftToRight
                              : *dir == Dir::rtl ? NSWritingDirection::rightToLeft
                                                 : autoDirection(node);
        }
        if (block) {
            breakLine();
            style.blockDirection = style.direction;
        }
        if (isAnyOf(name, {"b", "strong", "th"})) style.bold = true;
        if (isAnyOf(name, {"i", "em", "cite", "var", "dfn"})) style.italic = true;
        if (isAnyOf(name, {"code", "tt", "kbd", "samp"})) style.monospace = true;
        if (isAnyOf(name, {"pre", "listing", "xmp", "plaintext", "textarea"})) {
            style.monospace = style.preformatted = true;
        }
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            style.bold = true;
            style.scale = kHeadingScale[name[1] - '1'];
        }
        const bool list = isAnyOf(name, {"ul", "ol", "menu", "dir"});
        if (list) lists_.push_back(listOf(node, name == "ol"));
        // A row is a line; its cells are kept apart by a tab.
        const bool row = name == "tr";
        if (row) rowCells_.push_back(0);
        if (isAnyOf(name, {"td", "th"}) && !rowCells_.empty() && rowCells_.back()++ > 0) {
            Style separator = style;
            separator.preformatted = false;
            emit("\t", separator);
            atLineStart_ = false;
            atCellStart_ = true;
            pendingSpace_ = false;
        }
        std::size_t afterMarker = std::string::npos;
        if (name == "li") {
            Style marker = style;
            marker.preformatted = false;
            if (!lists_.empty() && lists_.back().ordered) {
                List& owner = lists_.back();
                const long number = parseInteger(attribute(node, "value")).value_or(owner.next);
                owner.next = number + owner.step;
                emit(listNumber(number, owner.type) + ". ", marker);
            } else {
                emit("\u2022 ", marker);
            }
            afterMarker = out_.text_.size();
        }
        bool ok = true;
        if (name == "select" && !listBox(node)) {
            // A drop-down shows its selected option alone.
            if (const GumboNode* shown = shownOption(node)) ok = visit(shown, style, depth + 1);
        } else if (name == "select") {
            // A list box shows its options and its groups, nothing else it holds.
            style.inListBox = true;
            ok = visitChildElements(node, {"option", "optgroup"}, style, depth);
        } else if (name == "option" && nonEmpty(attribute(node, "label"))) {
            inlineText(attribute(node, "label"), style);
        } else if (name == "optgroup" && style.inListBox) {
            Style label = style;
            label.bold = true;
            if (const char* text = attribute(node, "label")) inlineText(text, label);
            breakLine();
            ok = visitChildElements(node, {"option"}, style, depth);
        } else if (name == "details" && attribute(node, "open") == nullptr) {
            // A closed details shows its first summary alone.
            if (const GumboNode* summary = firstSummary(node)) {
                ok = visit(summary, style, depth + 1);
            }
        } else {
            ok = visitChildren(node, style, depth);
        }
        if (list) lists_.pop_back();
        if (row) rowCells_.pop_back();
        // An item with nothing after its marker still has its own line.
        if (afterMarker == out_.text_.size()) atLineStart_ = false;
        if (block) breakLine();
        return ok;
    }

    static bool nonEmpty(const char* text) { return text != nullptr && *text != '\0'; }

    // A closed details' summary: its first child that is a summary element.
    const GumboNode* firstSummary(const GumboNode* details) const {
        const GumboVector& children = childrenOf(details);
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && document_.elementName(child) == "summary") {
                return child;
            }
        }
        return nullptr;
    }

    // What a browser paints in an input: the value of the types that show text (sanitised as
    // the HTML Standard sanitises it), a button's label, dots for a password's letters; nothing
    // for the types drawn as boxes, sliders or swatches.
    static std::string inputValue(const GumboNode* input) {
        const char* typeAttribute = attribute(input, "type");
        std::string type = typeAttribute == nullptr ? "" : typeAttribute;
        for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
        const char* given = attribute(input, "value");
        std::string value = given == nullptr ? "" : given;
        if (type == "submit" || type == "reset") {
            if (given != nullptr) return value;
            return type == "submit" ? "Submit" : "Reset";
        }
        if (type == "button") return value;
        if (isAnyOf(type, {"hidden", "checkbox", "radio", "range", "color", "file", "image"})) {
            return "";
        }
        // The text types lose their line breaks; email and url their white space at both ends.
        std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
        if (type == "email" || type == "url") {
            const std::size_t first = value.find_first_not_of(" \t\f");
            const std::size_t last = value.find_last_not_of(" \t\f");
            value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
        }
        if (type == "number" && !validFloatingPointNumber(value)) return "";
        if (type == "password") {
            std::string dots;
            for (std::size_t i = 0; i < value.size(); ++i) {
                // One dot a character: UTF-8 continuation bytes start none.
                if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) dots += "\u2022";
            }
            return dots;
        }
        return value;
    }

    // The HTML Standard's valid floating-point number: -?digits(.digits)?([eE][+-]?digits)?,
    // with a fraction of digits also allowed alone (".5").
    static bool validFloatingPointNumber(std::string_view text) {
        std::size_t i = 0;
        auto digits = [&] {
            const std::size_t from = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            return i > from;
        };
        if (i < text.size() && text[i] == '-') ++i;
        const bool whole = digits();
        bool fraction = false;
        if (i < text.size() && text[i] == '.') {
            ++i;
            fraction = digits();
            if (!fraction) return false;
        }
        if (!whole && !fraction) return false;
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
            if (!digits()) return false;
        }
        return i == text.size();
    }

    // A select shown as a list of its options rather than as a drop-down.
    static bool listBox(const GumboNode* select) {
        return attribute(select, "multiple") != nullptr ||
               parseInteger(attribute(select, "size")).value_or(1) > 1;
    }

    // The option a drop-down shows: its last selected option, else its first that is not
    // disabled (the HTML Standard's selectedness for a select of one line).
    const GumboNode* shownOption(const GumboNode* select) const {
        const GumboNode* selected = nullptr;
        const GumboNode* firstEnabled = nullptr;
        auto consider = [&](const GumboNode* option, bool groupDisabled) {
            if (attribute(option, "selected") != nullptr) selected = option;
            if (firstEnabled == nullptr && !groupDisabled &&
                attribute(option, "disabled") == nullptr) {
                firstEnabled = option;
            }
        };
        const GumboVector& children = childrenOf(select);
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT) continue;
            const std::string name = document_.elementName(child);
            if (name == "option") consider(child, false);
            if (name != "optgroup") continue;
            const bool disabled = attribute(child, "disabled") != nullptr;
            const GumboVector& grouped = childrenOf(child);
            for (unsigned j = 0; j < grouped.length; ++j) {
                const auto* option = static_cast<const GumboNode*>(grouped.data[j]);
                if (option->type == GUMBO_NODE_ELEMENT &&
                    document_.elementName(option) == "option") {
                    consider(option, disabled);
                }
            }
        }
        return selected != nullptr ? selected : firstEnabled;
    }

    // dir=auto: the direction of the first strong character of the element's text, leaving out
    // what has a direction of its own or is no text of the page (bdi, script, style, textarea);
    // left to right when there is none. A walk stops at elements with a dir attribute, so no
    // text is walked twice by nested elements.
    NSWritingDirection autoDirection(const GumboNode* element) const {
        std::vector<const GumboNode*> pending{element};
        while (!pending.empty()) {
            const GumboNode* node = pending.back();
            pending.pop_back();
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
                if (auto found = firstStrongDirection(node->v.text.text)) return *found;
                continue;
            }
            if (node->type != GUMBO_NODE_ELEMENT) continue;
            if (node != element) {
                const std::string name = document_.elementName(node);
                if (isAnyOf(name, {"bdi", "script", "style", "textarea"}) || dirOf(node)) continue;
            }
            const GumboVector& children = childrenOf(node);
            for (unsigned i = children.length; i-- > 0;) {
                pending.push_back(static_cast<const GumboNode*>(children.data[i]));
            }
        }
        return NSWritingDirection::leftToRight;
    }

    // An ordered list counts from its start, or down from its number of items when reversed.
    List listOf(const GumboNode* node, bool ordered) const {
        List list{ordered};
        if (!ordered) return list;
        const bool reversed = attribute(node, "reversed") != nullptr;
        list.step = reversed ? -1 : 1;
        list.next =
            parseInteger(attribute(node, "start")).value_or(reversed ? ownedItems(node) : 1);
        const char* type = attribute(node, "type");
        if (type != nullptr && std::strlen(type) == 1 && std::strchr("1aAiI", type[0]) != nullptr) {
            list.type = type[0];
        }
        return list;
    }

    // The list items an ordered list numbers: its li descendants outside nested lists.
    long ownedItems(const GumboNode* list) const {
        long count = 0;
        std::vector<const GumboNode*> pending{list};
        while (!pending.empty()) {
            const GumboNode* node = pending.back();
            pending.pop_back();
            const GumboVector& children = node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i) {
                const auto* child = static_cast<const GumboNode*>(children.data[i]);
                if (child->type != GUMBO_NODE_ELEMENT) continue;
                const std::string name = document_.elementName(child);
                if (name == "li") ++count;
                if (!isAnyOf(name, {"ol", "ul", "menu"})) pending.push_back(child);
            }
        }
        return count;
    }

    void text(const char* content, const Style& style) {
        if (style.preformatted) {
            const std::size_t length = std::strlen(content);
            if (length == 0) return;
            if (pendingSpace_ && !atLineStart_) emit(" ", style);
            pendingSpace_ = false;
            emit(content, style);
            atLineStart_ = content[length - 1] == '\n';
            atCellStart_ = false;
            return;
        }
        std::string collapsed;
        for (const char* c = content; *c != '\0'; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f') {
                pendingSpace_ = true;
                continue;
            }
            if (pendingSpace_ && !((atLineStart_ || atCellStart_) && collapsed.empty())) {
                collapsed += ' ';
            }
            pendingSpace_ = false;
            collapsed += *c;
        }
        if (collapsed.empty()) return;
        emit(collapsed, style);
        atLineStart_ = atCellStart_ = false;
    }

    // Text a control paints, kept as written (no white space collapsed) and set apart from the
    // text around it as a word is.
    void inlineText(std::string_view value, const Style& style) {
        if (value.empty()) return;
        if (pendingSpace_ && !atLineStart_ && !atCellStart_) emit(" ", style);
        pendingSpace_ = false;
        Style painted = style;
        painted.preformatted = false;
        std::string line(value);
        // A value holds no line break (a label may): each would start a block here.
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        emit(line, painted);
        atLineStart_ = atCellStart_ = false;
    }

    void breakLine() {
        if (!out_.text_.empty() && !atLineStart_) emit("\n", lastStyle_);
        atLineStart_ = true;
        atCellStart_ = false;
        pendingSpace_ = false;
    }

    void emit(std::string_view piece, const Style& style) {
        if (piece.empty()) return;
        const std::size_t start = out_.text_.size();
        appendDrawable(out_.text_, piece);
        if (!out_.runs_.empty() && lastStyle_ == style) {
            out_.runs_.back().end = out_.text_.size();
        } else {
            out_.runs_.push_back({start, out_.text_.size(), style.bold, style.italic,
                                  style.monospace, style.scale, style.blockDirection});
        }
        lastStyle_ = style;
    }

    const HtmlDocument& document_;
    NSTextStorage out_;
    std::vector<List> lists_;
    std::vector<int> rowCells_;  // cells seen so far in each open table row
    Style lastStyle_;
    bool atLineStart_ = true;
    bool atCellStart_ = false;  // right after a cell's tab: white space there is dropped
    bool pendingSpace_ = false;
};

std::optional<NSTextStorage> NSTextStorage::initWithHTML(std::string_view data,
                                                         unsigned long encoding) {
    if (encoding != NSUTF8StringEncoding || data.size() > kMaxHTMLBytes) return std::nullopt;
    if (data.find_first_not_of(" \t\n\r\f") == std::string_view::npos) return std::nullopt;
    const HtmlScan scan = scanHtml(
        data, {std::size_t(kMaxHTMLNesting), foundation::kMaxMarkupAttributes, kMaxReopenedBytes});
    if (!scan.within) return std::nullopt;
    const auto document =
        HtmlDocument::parse(data, scan, kMaxParserBytesBase + kMaxParserBytesPerByte * data.size());
    if (!document) return std::nullopt;
    HtmlReader reader(*document);
    // The document's root element counts as the first level of nesting.
    if (!reader.read()) return std::nullopt;
    return reader.finish();
}

}  // namespace appkit
