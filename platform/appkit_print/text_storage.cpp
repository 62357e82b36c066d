#include "platform/appkit_print/text_storage.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/markup_attribute_bound.h"

namespace appkit {
namespace {

// Off the network, silent, and nothing loaded beside the input (the HTML parser reads no DTD
// and substitutes only its own built-in entities).
constexpr int kParseOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;

// Heading sizes relative to the body text, as browsers' default style sheets give them.
constexpr double kHeadingScale[6] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};

struct Style {
    bool bold = false, italic = false, monospace = false;
    double scale = 1.0;
    bool preformatted = false;
    bool operator==(const Style& other) const {
        return bold == other.bold && italic == other.italic && monospace == other.monospace &&
               scale == other.scale;
    }
};

bool named(const xmlNode* node, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool isAnyOf(const xmlNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (named(node, name)) return true;
    }
    return false;
}

bool isBlock(const xmlNode* node) {
    return isAnyOf(
        node,
        {"p",      "div",    "h1",      "h2",         "h3",    "h4",       "h5",      "h6",
         "ul",     "ol",     "li",      "pre",        "table", "tr",       "section", "article",
         "header", "footer", "nav",     "aside",      "main",  "dl",       "dt",      "dd",
         "hr",     "figure", "address", "blockquote", "form",  "fieldset", "body"});
}

}  // namespace

// Turns the parsed tree into text with runs; refuses trees nested beyond the bound.
class HtmlReader {
public:
    bool read(const xmlNode* node) { return visitChildren(node, Style{}, 0); }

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
        int next = 1;
    };

    bool visitChildren(const xmlNode* parent, const Style& style, int depth) {
        for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
            if (!visit(child, style, depth + 1)) return false;
        }
        return true;
    }

    bool visit(const xmlNode* node, Style style, int depth) {
        if (depth > kMaxHTMLNesting) return false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr) text(reinterpret_cast<const char*>(node->content), style);
            return true;
        }
        if (node->type != XML_ELEMENT_NODE) return true;
        if (isAnyOf(node, {"head", "script", "style", "template"})) return true;
        if (named(node, "br")) {
            emit("\n", style);
            atLineStart_ = true;
            pendingSpace_ = false;
            return true;
        }
        const bool block = isBlock(node);
        if (block) breakLine();
        if (isAnyOf(node, {"b", "strong", "th"})) style.bold = true;
        if (isAnyOf(node, {"i", "em", "cite", "var", "dfn"})) style.italic = true;
        if (isAnyOf(node, {"code", "tt", "kbd", "samp"})) style.monospace = true;
        if (named(node, "pre")) style.monospace = style.preformatted = true;
        const char* name = reinterpret_cast<const char*>(node->name);
        if (name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0') {
            style.bold = true;
            style.scale = kHeadingScale[name[1] - '1'];
        }
        const bool list = isAnyOf(node, {"ul", "ol"});
        if (list) lists_.push_back({named(node, "ol")});
        // A row is a line; its cells are kept apart by a tab.
        const bool row = named(node, "tr");
        if (row) rowCells_.push_back(0);
        if (isAnyOf(node, {"td", "th"}) && !rowCells_.empty() && rowCells_.back()++ > 0) {
            Style separator = style;
            separator.preformatted = false;
            emit("\t", separator);
            atLineStart_ = false;
            atCellStart_ = true;
            pendingSpace_ = false;
        }
        if (named(node, "li")) {
            Style marker = style;
            marker.preformatted = false;
            if (!lists_.empty() && lists_.back().ordered) {
                emit(std::to_string(lists_.back().next++) + ". ", marker);
            } else {
                emit("\u2022 ", marker);
            }
        }
        const bool ok = visitChildren(node, style, depth);
        if (list) lists_.pop_back();
        if (row) rowCells_.pop_back();
        if (block) breakLine();
        return ok;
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

    void breakLine() {
        if (!out_.text_.empty() && !atLineStart_) emit("\n", lastStyle_);
        atLineStart_ = true;
        atCellStart_ = false;
        pendingSpace_ = false;
    }

    void emit(const std::string& piece, const Style& style) {
        if (piece.empty()) return;
        const std::size_t start = out_.text_.size();
        out_.text_ += piece;
        if (!out_.runs_.empty() && lastStyle_ == style) {
            out_.runs_.back().end = out_.text_.size();
        } else {
            out_.runs_.push_back(
                {start, out_.text_.size(), style.bold, style.italic, style.monospace, style.scale});
        }
        lastStyle_ = style;
    }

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
    if (!foundation::withinAttributeBound(data)) return std::nullopt;
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> document(
        htmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, "UTF-8", kParseOptions),
        xmlFreeDoc);
    if (!document) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr) return std::nullopt;
    HtmlReader reader;
    // The root itself counts as the first level of nesting.
    if (!reader.read(reinterpret_cast<const xmlNode*>(document.get()))) return std::nullopt;
    return reader.finish();
}

}  // namespace appkit
