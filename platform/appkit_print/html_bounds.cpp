#include "platform/appkit_print/html_bounds.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace appkit {
namespace {

// What tree construction does with an element, by its name (HTML elements only).
enum Kind : std::uint32_t {
    kVoid = 1u << 0,            // never open: no end tag
    kSpecial = 1u << 1,         // the Standard's "special" category
    kClosesP = 1u << 2,         // its start tag closes an open paragraph
    kFormatting = 1u << 3,      // kept in the list of active formatting elements
    kMarker = 1u << 4,          // puts a marker in that list while it is open
    kScope = 1u << 5,           // bounds "in scope"
    kRawText = 1u << 6,         // its text is read up to its end tag, tags and all
    kBreakout = 1u << 7,        // ends foreign content (SVG, MathML)
    kTablePart = 1u << 8,       // a part of a table: ignored outside one
    kImpliedEnd = 1u << 9,      // closed by "generate implied end tags"
    kNoReconstruct = 1u << 10,  // its start tag does not reopen formatting elements
    kPlainText = 1u << 11,      // everything after it is text
    kSelectRule = 1u << 12,     // the Standard treats it apart in a select (Tree::startTag)
};

std::uint32_t kindOf(std::string_view name) {
    static const auto* kinds = [] {
        auto* map = new std::unordered_map<std::string_view, std::uint32_t>;
        auto add = [&](std::initializer_list<std::string_view> names, std::uint32_t kind) {
            for (std::string_view n : names) (*map)[n] |= kind;
        };
        add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
             "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"},
            kVoid);
        // Only names the parser here knows as special, and dialog and search, which it reads as
        // the names they are mended to (RenamedElements): one it does not know would keep an
        // element open that the scan had closed.
        add({"dialog", "search"}, kSpecial | kClosesP);
        add({"address",  "applet",     "area",     "article",    "aside",    "base",     "basefont",
             "bgsound",  "blockquote", "body",     "br",         "button",   "caption",  "center",
             "col",      "colgroup",   "dd",       "details",    "dir",      "div",      "dl",
             "dt",       "embed",      "fieldset", "figcaption", "figure",   "footer",   "form",
             "frame",    "frameset",   "h1",       "h2",         "h3",       "h4",       "h5",
             "h6",       "head",       "header",   "hgroup",     "hr",       "html",     "iframe",
             "img",      "input",      "li",       "link",       "listing",  "main",     "marquee",
             "menu",     "meta",       "nav",      "noembed",    "noframes", "noscript", "object",
             "ol",       "p",          "param",    "plaintext",  "pre",      "script",   "section",
             "select",   "source",     "style",    "summary",    "table",    "tbody",    "td",
             "template", "textarea",   "tfoot",    "th",         "thead",    "title",    "tr",
             "track",    "ul",         "wbr",      "xmp"},
            kSpecial);
        add({"address", "article", "aside",     "blockquote", "center",     "details",
             "dir",     "div",     "dl",        "fieldset",   "figcaption", "figure",
             "footer",  "header",  "hgroup",    "main",       "menu",       "nav",
             "ol",      "p",       "section",   "summary",    "ul",         "h1",
             "h2",      "h3",      "h4",        "h5",         "h6",         "pre",
             "listing", "form",    "plaintext", "table",      "hr",         "xmp"},
            kClosesP);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
             "tt", "u"},
            kFormatting);
        add({"applet", "marquee", "object", "template", "td", "th", "caption"}, kMarker);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"},
            kScope);
        add({"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"},
            kRawText);
        add({"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
             "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
             "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
             "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
             "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"},
            kBreakout);
        add({"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"},
            kTablePart);
        add({"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}, kImpliedEnd);
        add({"html",     "body",     "head",    "frameset", "frame",  "li",       "dd",
             "dt",       "form",     "table",   "caption",  "col",    "colgroup", "tbody",
             "td",       "tfoot",    "th",      "thead",    "tr",     "textarea", "iframe",
             "noembed",  "noframes", "rb",      "rp",       "rt",     "rtc",      "plaintext",
             "base",     "basefont", "bgsound", "link",     "meta",   "script",   "style",
             "template", "title",    "hr",      "param",    "source", "track"},
            kNoReconstruct);
        add({"plaintext"}, kPlainText);
        add({"select", "input", "option", "optgroup", "hr", "button"}, kSelectRule);
        for (const auto& [name, kind] : *map) {
            if ((kind & kClosesP) && name != "xmp") (*map)[name] |= kNoReconstruct;
        }
        return map;
    }();
    const auto found = kinds->find(name);
    return found == kinds->end() ? 0 : found->second;
}

bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

// An integration point: HTML inside it is HTML again.
bool integratesHtml(std::string_view name) {
    return name == "foreignobject" || name == "desc" || name == "title" || name == "mi" ||
           name == "mo" || name == "mn" || name == "ms" || name == "mtext" ||
           name == "annotation-xml";
}

// The name a button in a select is read by: an ordinary element of the same length.
constexpr std::string_view kOrdinaryButton = "canvas";

// What the parser spends on an element beside its attributes' text, in bytes.
constexpr std::size_t kReopenedElementCost = 256;

struct Tag {
    std::string name;
    std::string_view attributes;  // their text, for telling formatting elements apart
    std::size_t count = 0;
    bool selfClosing = false;
    bool fontBreakout = false;  // <font> with color, face or size leaves foreign content
};

// Elements libgumbo 0.10 would read unlike the HTML Standard, read as elements it parses alike
// (of names of the same length): dialog and search, unknown to it, as one of the blocks whose
// start and end tags close a paragraph; isindex, which it would replace with a form, as an
// ordinary element. A renamed element is given a name no other element uses while it is open
// (none open, no tag of it read, no element of another renamed name given it): so no tag of the
// page closes it in another's stead, and its own end tag closes it and not another. The name is
// chosen when the element closes, when its life is known, and written into the mends of its start
// tag and of the end tag that closed it.
class RenamedElements {
public:
    explicit RenamedElements(std::vector<HtmlMend>& mends) : mends_(mends) {}

    // Whether the parser here reads elements so named unlike the Standard.
    static bool renamed(std::string_view name) {
        return name == "dialog" || name == "search" || name == "isindex";
    }
    // Notes a tag read as HTML.
    void startTag() { ++clock_; }
    void endTag(std::string_view name) {
        ++clock_;
        if (const int use = useOf(name); use >= 0 && !renamed(name))
            used_[std::size_t(use)] = clock_;
    }
    // An HTML element joins or leaves the open elements; mend is the index of the mend of a
    // renamed element's name, else -1.
    void opened(std::uint32_t id, std::string_view name, long mend) {
        if (mend >= 0) {
            std::uint8_t busy = 0;
            for (std::size_t i = 0; i < kUses.size(); ++i) {
                if (openNamed_[i] > 0) busy |= std::uint8_t(1u << i);
            }
            pending_.push_back({id, std::string(name), std::size_t(mend), clock_, busy});
            return;
        }
        if (const int use = useOf(name); use >= 0) {
            ++openNamed_[std::size_t(use)];
            used_[std::size_t(use)] = clock_;
        }
    }
    void left(std::uint32_t id, std::string_view name) {
        for (std::size_t i = pending_.size(); renamed(name) && i-- > 0;) {
            if (pending_[i].id == id) return choose(i);
        }
        if (const int use = useOf(name); use >= 0) {
            --openNamed_[std::size_t(use)];
            used_[std::size_t(use)] = clock_;
        }
    }
    // The name chosen for the renamed element id, when it is the last that left: an end tag
    // closes the element it targets last, after those open above it.
    std::string_view chosen(std::uint32_t id) const {
        return lastLeft_.id == id ? lastLeft_.name : std::string_view();
    }
    // At the page's end: the elements still open get their names, innermost first.
    void finish() {
        while (!pending_.empty()) choose(pending_.size() - 1);
    }

private:
    // The names the parser here reads as the Standard reads the renamed ones, by the use
    // tracked for each: the blocks for dialog and search, an ordinary element for isindex
    // ("unknown" stands for every name the parser does not know, which it treats as one).
    static constexpr std::array<std::string_view, 7> kUses = {
        "hgroup", "header", "footer", "figure", "center", "acronym", "unknown"};
    // The uses before this index are blocks (dialog's and search's), the rest isindex's.
    static constexpr std::size_t kFirstOrdinaryUse = 5;
    static constexpr std::size_t kUnknownUse = kUses.size() - 1;
    // dialog, search and isindex, in that order: the kinds of renamed element.
    static constexpr std::size_t kRenamedKinds = 3;
    static int useOf(std::string_view name) {
        for (std::size_t i = 0; i < kUnknownUse; ++i) {
            if (kUses[i] == name) return int(i);
        }
        const bool unknown =
            gumbo_tagn_enum(name.data(), unsigned(name.size())) == GUMBO_TAG_UNKNOWN;
        return unknown && !renamed(name) ? int(kUnknownUse) : -1;
    }
    struct Pending {
        std::uint32_t id;
        std::string name;
        std::size_t mend;
        std::uint64_t opened;
        std::uint8_t busy;  // the uses with an element open when it opened
    };
    static_assert(kUses.size() <= 8, "a use is a bit of Pending::busy");
    struct Closed {
        std::uint32_t id;
        std::string_view name;
    };
    void choose(std::size_t index) {
        const Pending pending = pending_[index];
        pending_.erase(pending_.begin() + long(index));
        const std::size_t kind = pending.name == "dialog" ? 0 : pending.name == "search" ? 1 : 2;
        const bool block = pending.name != "isindex";  // dialog or search
        const std::size_t first = block ? 0 : kFirstOrdinaryUse;
        const std::size_t last = block ? kFirstOrdinaryUse : kUses.size();
        std::size_t use = first;  // none free: the first, as before the choice
        for (std::size_t i = first; i < last; ++i) {
            bool free = !(pending.busy & (1u << i)) && used_[i] < pending.opened;
            // Elements of one name may share theirs: the topmost is the one its end tag closes.
            for (std::size_t other = 0; other < kRenamedKinds; ++other) {
                free = free && (other == kind || givenTo_[i][other] < pending.opened);
            }
            if (free) {
                use = i;
                break;
            }
        }
        givenTo_[use][kind] = clock_;
        mends_[pending.mend].text = std::string(kUses[use]);
        lastLeft_ = {pending.id, kUses[use]};
    }

    std::vector<HtmlMend>& mends_;
    std::uint64_t clock_ = 1;
    std::array<std::uint64_t, kUses.size()> used_{};  // when each use was last seen
    // When each use was last given to a renamed element, by its name (dialog, search, isindex).
    std::array<std::array<std::uint64_t, kRenamedKinds>, kUses.size()> givenTo_{};
    std::array<std::uint32_t, kUses.size()> openNamed_{};
    std::vector<Pending> pending_;  // renamed elements open, in the order they opened
    Closed lastLeft_{};
};

// The open elements and the active formatting elements, as tree construction keeps them.
class Tree {
public:
    Tree(std::size_t bound, std::size_t reopenBudget, RenamedElements& renamed)
        : bound_(bound), reopenBudget_(reopenBudget), renamed_(renamed) {}

    bool tooDeep() const { return tooDeep_; }
    bool unsupported() const { return unsupported_; }
    // Whether the tokeniser reads the text after the tag as raw text: the tag opened an HTML
    // element that does so.
    // mend: the index of the mend of a renamed element's name, else -1.
    bool startTag(const Tag& tag, long mend = -1);
    void endTag(const std::string& name);
    // The element the Standard's end tag of a renamed element closes (its id), or -1 when the
    // end tag is ignored.
    long renamedEndTarget(const std::string& name) const {
        if (kindOf(name) & kSpecial) {
            const long at = inScope(name);
            return at < 0 ? -1 : long(open_[std::size_t(at)].id);
        }
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].name == name) return long(open_[i].id);
            if (!open_[i].foreign && (kindOf(open_[i].name) & kSpecial)) return -1;
        }
        return -1;
    }
    void text(bool blankOnly);
    // What the parser here needs around the tag last handed in to read it as the Standard
    // does: end tags to put before it, whether to drop it (the Standard ignores it where the
    // parser would not), and another name to read it by (empty: its own).
    struct Amends {
        std::string before;
        bool drop = false;
        std::string_view name;
    };
    Amends takeAmends() {
        Amends amends{std::move(before_), drop_, readName_};
        before_.clear();
        drop_ = false;
        readName_ = {};
        return amends;
    }
    bool inForeignContent() const {
        return !open_.empty() && open_.back().foreign && !integratesHtml(open_.back().name);
    }
    // Whether the tag is read as an HTML element's (not as SVG's or MathML's).
    bool readsAsHtml(const Tag& tag, bool end) const {
        if (!inForeignContent()) return true;
        if (!end) return (kindOf(tag.name) & kBreakout) != 0;
        for (std::size_t i = open_.size(); i-- > 0 && open_[i].foreign;) {
            if (open_[i].name == tag.name) return false;
        }
        return true;
    }

private:
    // What a template holds, as its first start tag decides: table parts, or anything else.
    enum class Content : std::uint8_t { undecided, tableParts, other };
    // How the parser here reads an open element of the page, where the mends make it differ.
    enum class Read : std::uint8_t {
        asNamed,
        asButton,    // a select, read as a button (see startTag)
        asOrdinary,  // a button inside such a select, read as an ordinary element
    };
    struct Open {
        std::string name;
        std::uint32_t id;
        bool foreign;
        Content content = Content::undecided;  // of a template
        Read read = Read::asNamed;
    };
    struct Entry {
        std::string name;
        std::string attributes;
        std::uint32_t id;
        bool marker;
    };

    void push(std::string_view name, bool foreign = false, long mend = -1,
              Read read = Read::asNamed) {
        const std::uint32_t id = nextId_++;
        if (isOpen_.size() <= id) isOpen_.resize(id + 1, false);
        isOpen_[id] = true;
        open_.push_back({std::string(name), id, foreign, Content::undecided, read});
        if (read == Read::asButton) ++openSelects_;
        if (!foreign) renamed_.opened(id, name, mend);
        if (open_.size() > bound_) tooDeep_ = true;
    }
    // The open element with this id leaves the stack (the caller removes it).
    void leave(const Open& open) {
        isOpen_[open.id] = false;
        if (open.read == Read::asButton) --openSelects_;
        if (!open.foreign) renamed_.left(open.id, open.name);
    }
    void popOne() {
        const Open top = std::move(open_.back());
        open_.pop_back();
        leave(top);
        if (!top.foreign && (kindOf(top.name) & kMarker)) clearToMarker();
    }
    // Pops the element at index and everything above it.
    void popFrom(std::size_t index) {
        while (open_.size() > index) popOne();
    }
    // The index of the topmost open element named name at or above floor, or -1.
    long find(std::string_view name, std::size_t floor = 0) const {
        for (std::size_t i = open_.size(); i-- > floor;) {
            if (open_[i].name == name) return long(i);
        }
        return -1;
    }
    // Whether the open element at index bounds the default scope.
    bool boundsScope(std::size_t index) const {
        const Open& open = open_[index];
        return open.foreign ? integratesHtml(open.name) : (kindOf(open.name) & kScope) != 0;
    }
    bool inScope(std::size_t index) const {
        for (std::size_t i = index + 1; i < open_.size(); ++i) {
            if (boundsScope(i)) return false;
        }
        return true;
    }
    // The topmost HTML element whose name matches, when nothing that bounds the scope (an
    // element of the default scope's kinds, or an HTML one named in alsoBounding) stands above it;
    // else -1.
    template <typename Matches>
    long topmostInScope(Matches matches,
                        std::initializer_list<std::string_view> alsoBounding = {}) const {
        for (std::size_t i = open_.size(); i-- > 0;) {
            const std::string& name = open_[i].name;
            if (!open_[i].foreign && matches(name)) return long(i);
            if (boundsScope(i) ||
                (!open_[i].foreign &&
                 std::find(alsoBounding.begin(), alsoBounding.end(), name) != alsoBounding.end()))
                return -1;
        }
        return -1;
    }
    // The topmost HTML element named name when it is in scope, or -1.
    long inScope(std::string_view name) const {
        return topmostInScope([&](const std::string& open) { return open == name; });
    }
    void closeParagraph() {
        // Button scope: the default scope and <button>.
        const long p =
            topmostInScope([](const std::string& open) { return open == "p"; }, {"button"});
        if (p < 0) return;
        // The parser reads a select above the paragraph as a button, which would hide it.
        closeButtonsFrom(std::size_t(p) + 1);
        popFrom(std::size_t(p));
    }
    // Pops the element at index and all above it where the parser reads the end tags put
    // before the tag in hand: a button's for each element above index it reads as a button.
    void closeButtonsFrom(std::size_t index) {
        // Without a select, the parser closes what the Standard does by itself.
        for (std::size_t i = openSelects_ > 0 ? index : open_.size(); i < open_.size(); ++i) {
            if (!open_[i].foreign && readsAsButton(open_[i])) before_ += "</button>";
        }
        popFrom(index);
    }
    static bool readsAsButton(const Open& open) {
        return open.read == Read::asButton || (open.name == "button" && open.read == Read::asNamed);
    }
    // The Standard's "generate implied end tags" (but for optgroup when keepGroup), each
    // popped element's end tag put before the tag in hand for the parser, which would not.
    void impliedEndTags(bool keepGroup) {
        while (!open_.empty() && !open_.back().foreign &&
               (kindOf(open_.back().name) & kImpliedEnd) &&
               !(keepGroup && open_.back().name == "optgroup")) {
            before_ += "</" + open_.back().name + ">";
            popOne();
        }
    }
    // Where table parts go: the topmost open table, or the topmost template when it holds table
    // parts; -1 when neither is (a template of other content hides the tables below it).
    long tableContext() const {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].foreign) continue;
            if (open_[i].name == "table") return long(i);
            if (open_[i].name == "template")
                return open_[i].content == Content::tableParts ? long(i) : -1;
        }
        return -1;
    }
    // The first start tag in a template decides what it holds; those read as in the head do not.
    void decideTemplateContent(std::string_view name, std::uint32_t kind) {
        if (open_.empty() || open_.back().foreign || open_.back().name != "template" ||
            open_.back().content != Content::undecided) {
            return;
        }
        static constexpr std::string_view kAsInHead[] = {"base",     "basefont", "bgsound", "link",
                                                         "meta",     "noframes", "script",  "style",
                                                         "template", "title"};
        if (std::find(std::begin(kAsInHead), std::end(kAsInHead), name) != std::end(kAsInHead))
            return;
        open_.back().content = (kind & kTablePart) ? Content::tableParts : Content::other;
    }
    // Whether text goes to a table's text: a table is open and no cell or caption in it.
    bool inTableText() const {
        const long table = find("table");
        return table >= 0 && find("td", std::size_t(table)) < 0 &&
               find("th", std::size_t(table)) < 0 && find("caption", std::size_t(table)) < 0;
    }
    void clearToMarker() {
        while (!formatting_.empty()) {
            const bool marker = formatting_.back().marker;
            formatting_.pop_back();
            if (marker) return;
        }
    }
    void addFormatting(const Tag& tag) {
        // Noah's Ark: at most three entries alike since the last marker.
        int alike = 0;
        std::size_t earliest = 0;
        for (std::size_t i = formatting_.size(); i-- > 0 && !formatting_[i].marker;) {
            if (formatting_[i].name == tag.name && formatting_[i].attributes == tag.attributes) {
                ++alike;
                earliest = i;
            }
        }
        if (alike >= 3) formatting_.erase(formatting_.begin() + long(earliest));
        formatting_.push_back({tag.name, std::string(tag.attributes), open_.back().id, false});
        if (formatting_.size() > bound_) tooDeep_ = true;
    }
    long lastEntry(std::string_view name) const {
        for (std::size_t i = formatting_.size(); i-- > 0 && !formatting_[i].marker;) {
            if (formatting_[i].name == name) return long(i);
        }
        return -1;
    }
    bool listed(std::uint32_t id) const {
        for (const Entry& entry : formatting_) {
            if (!entry.marker && entry.id == id) return true;
        }
        return false;
    }
    long openIndex(std::uint32_t id) const {
        if (id >= isOpen_.size() || !isOpen_[id]) return -1;
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].id == id) return long(i);
        }
        return -1;
    }
    void reconstruct() {
        if (formatting_.empty()) return;
        std::size_t from = formatting_.size();
        while (from > 0 && !formatting_[from - 1].marker &&
               !(formatting_[from - 1].id < isOpen_.size() && isOpen_[formatting_[from - 1].id])) {
            --from;
        }
        for (std::size_t i = from; i < formatting_.size() && !tooDeep_; ++i) {
            const std::size_t cost = kReopenedElementCost + formatting_[i].attributes.size();
            if (cost > reopenBudget_) {
                tooDeep_ = true;
                return;
            }
            reopenBudget_ -= cost;
            push(formatting_[i].name);
            formatting_[i].id = open_.back().id;
        }
    }
    bool adopt(const std::string& name);
    void tablePart(std::string_view name, std::size_t context);

    std::size_t bound_;
    std::size_t reopenBudget_;  // what reopened elements may still cost
    RenamedElements& renamed_;
    std::vector<Open> open_;
    std::vector<Entry> formatting_;
    std::vector<bool> isOpen_;  // by element id
    std::uint32_t nextId_ = 0;
    std::size_t openSelects_ = 0;  // HTML selects open, in scope or not
    bool form_ = false;            // the form element pointer is set
    // The amends of the tag in hand (takeAmends).
    std::string before_;
    bool drop_ = false;
    std::string_view readName_;
    bool tooDeep_ = false;
    bool unsupported_ = false;
};

// The adoption agency algorithm, for what it does to the open elements; false when the name
// has no active formatting element and the end tag is read as any other.
bool Tree::adopt(const std::string& name) {
    if (!open_.empty() && open_.back().name == name && !listed(open_.back().id)) {
        popOne();
        return true;
    }
    for (int round = 0; round < 8; ++round) {
        const long entry = lastEntry(name);
        if (entry < 0) return round > 0;
        const long element = openIndex(formatting_[std::size_t(entry)].id);
        if (element < 0) {
            formatting_.erase(formatting_.begin() + entry);
            return true;
        }
        if (!inScope(std::size_t(element))) return true;
        long block = -1;
        for (std::size_t i = std::size_t(element) + 1; i < open_.size(); ++i) {
            if (!open_[i].foreign && (kindOf(open_[i].name) & kSpecial)) {
                block = long(i);
                break;
            }
        }
        if (block < 0) {
            formatting_.erase(formatting_.begin() + entry);
            popFrom(std::size_t(element));
            return true;
        }
        // The elements between the formatting element and the furthest block leave the stack
        // unless they are formatting elements themselves; the formatting element moves to just
        // above the furthest block, as a new element.
        std::vector<Open> kept;
        for (std::size_t i = std::size_t(element) + 1; i < std::size_t(block); ++i) {
            if (listed(open_[i].id)) {
                kept.push_back(open_[i]);
            } else {
                leave(open_[i]);
            }
        }
        leave(open_[std::size_t(element)]);
        kept.push_back(open_[std::size_t(block)]);
        const std::uint32_t id = nextId_++;
        isOpen_.resize(std::max<std::size_t>(isOpen_.size(), id + 1), false);
        isOpen_[id] = true;
        kept.push_back({name, id, false});
        formatting_[std::size_t(entry)].id = id;
        open_.erase(open_.begin() + element, open_.begin() + block + 1);
        open_.insert(open_.begin() + element, kept.begin(), kept.end());
        if (open_.size() > bound_) tooDeep_ = true;
    }
    return true;
}

void Tree::tablePart(std::string_view name, std::size_t context) {
    const auto above = context + 1;
    // A table implies the sections and rows its cells lack; a template takes what comes.
    const bool implies = open_[context].name == "table";
    const bool cell = name == "td" || name == "th";
    if (cell || name == "tr") {
        // A cell goes in the open row, a row in the open section; what is missing is implied.
        const long row = cell ? find("tr", above) : -1;
        if (row >= 0) {
            popFrom(std::size_t(row) + 1);
        } else {
            long section = find("tbody", above);
            section = std::max(section, find("thead", above));
            section = std::max(section, find("tfoot", above));
            if (section >= 0) {
                popFrom(std::size_t(section) + 1);
            } else {
                popFrom(above);
                if (implies) push("tbody");
            }
            if (cell && (section >= 0 || implies)) push("tr");
        }
    } else {
        popFrom(above);
    }
    if (name == "col") return;
    push(name);
    if (kindOf(name) & kMarker) formatting_.push_back({"", "", 0, true});
}

bool Tree::startTag(const Tag& tag, long mend) {
    const std::string_view name = tag.name;
    std::uint32_t kind = kindOf(name);
    if (inForeignContent()) {
        if (!(kind & kBreakout) && !(name == "font" && tag.fontBreakout)) {
            if (!tag.selfClosing) push(name, true);
            return false;
        }
        while (!open_.empty() && open_.back().foreign && !integratesHtml(open_.back().name)) {
            popOne();
        }
    }
    decideTemplateContent(name, kind);
    // The Standard parses a select's content as any other, as the parser here does a button's
    // (libgumbo 0.10 would drop most tags in a select). A select is therefore read as a
    // button, and where the Standard treats a select apart, the parser is given the button's
    // end tags that do the same.
    if (kind & kSelectRule) {
        const long select = openSelects_ > 0 ? inScope("select") : -1;
        if (select >= 0 && (name == "select" || name == "input")) {
            closeButtonsFrom(std::size_t(select));
            if (name == "select") {
                drop_ = true;
                return false;
            }
        } else if (select >= 0 && (name == "option" || name == "optgroup")) {
            impliedEndTags(name == "option");
        }
    }
    if (name == "html" || name == "body" || name == "head" || name == "frameset" || name == "frame")
        return false;
    if (name == "template") {
        // libgumbo 0.10 can fail an assertion, ending the process, when a template inside SVG or
        // MathML closes; pages do not put one there.
        for (const Open& open : open_) unsupported_ = unsupported_ || open.foreign;
    }
    if ((kind & kTablePart) || name == "table") {
        if (name != "table") {
            const long context = tableContext();
            if (context < 0) return false;
            tablePart(name, std::size_t(context));
            return false;
        }
        const long table = find("table");
        if (inTableText()) {
            popFrom(std::size_t(table));
        } else {
            closeParagraph();
        }
        push(name);
        return false;
    }
    if (name == "form") {
        if (form_ && find("template") < 0) return false;
        form_ = true;
    }
    if (name == "li" || name == "dd" || name == "dt") {
        for (std::size_t i = open_.size(); i-- > 0;) {
            const std::string& open = open_[i].name;
            if (open == name || (name != "li" && (open == "dd" || open == "dt"))) {
                popFrom(i);
                break;
            }
            if ((kindOf(open) & kSpecial) && open != "address" && open != "div" && open != "p")
                break;
        }
        closeParagraph();
    }
    if (kind & kClosesP) closeParagraph();
    if ((kind & kSelectRule) && name == "hr" && openSelects_ > 0 && inScope("select") >= 0)
        impliedEndTags(false);
    if (isHeading(name) && !open_.empty() && isHeading(open_.back().name)) popOne();
    Read read = Read::asNamed;
    if ((kind & kSelectRule) && name == "button") {
        // The parser closes the topmost element it reads as a button in scope; a select read
        // as one must not be, so a button opened in it is read as an ordinary element.
        const long button = inScope("button");
        if (button >= 0) {
            if (open_[std::size_t(button)].read == Read::asOrdinary) {
                before_ += "</" + std::string(kOrdinaryButton) + ">";
                popFrom(std::size_t(button));
            } else {
                closeButtonsFrom(std::size_t(button));
            }
        }
        for (std::size_t i = openSelects_ > 0 ? open_.size() : 0; i-- > 0 && !boundsScope(i);) {
            if (open_[i].read == Read::asButton) {
                read = Read::asOrdinary;
                readName_ = kOrdinaryButton;
                break;
            }
        }
    }
    if ((kind & kSelectRule) && name == "select") {
        read = Read::asButton;
        readName_ = "button";
    }
    if (name == "a") {
        const long entry = lastEntry("a");
        if (entry >= 0) {
            const std::uint32_t id = formatting_[std::size_t(entry)].id;
            adopt("a");
            for (std::size_t i = 0; i < formatting_.size(); ++i) {
                if (!formatting_[i].marker && formatting_[i].id == id) {
                    formatting_.erase(formatting_.begin() + long(i));
                    break;
                }
            }
            const long open = openIndex(id);
            if (open >= 0) {
                leave(open_[std::size_t(open)]);
                open_.erase(open_.begin() + open);
            }
        }
    }
    if (name == "nobr" && inScope("nobr") >= 0) adopt("nobr");
    if (name == "rb" || name == "rtc" || name == "rp" || name == "rt") {
        if (inScope("ruby") >= 0) {
            while (!open_.empty() && (kindOf(open_.back().name) & kImpliedEnd) &&
                   !(name != "rb" && name != "rtc" && open_.back().name == "rtc")) {
                popOne();
            }
        }
    }
    if ((name == "option" || name == "optgroup") && !open_.empty() && open_.back().name == "option")
        popOne();
    if (!(kind & kNoReconstruct)) reconstruct();
    if (kind & kVoid) return false;
    push(name, name == "svg" || name == "math", mend, read);
    if (open_.back().foreign) {
        if (tag.selfClosing) popOne();
        return false;
    }
    if (kind & kFormatting) addFormatting(tag);
    if (kind & kMarker) formatting_.push_back({"", "", 0, true});
    return (kind & (kRawText | kPlainText)) != 0;
}

void Tree::endTag(const std::string& name) {
    if (inForeignContent()) {
        for (std::size_t i = open_.size(); i-- > 0 && open_[i].foreign;) {
            if (open_[i].name == name) return popFrom(i);
        }
    }
    if (name == "body" || name == "html" || name == "br") return;
    const std::uint32_t kind = kindOf(name);
    if (kind & kFormatting) {
        if (adopt(name)) return;
    }
    if (name == "form") {
        // The form alone leaves the stack; what was opened in it stays open.
        form_ = false;
        const long form = inScope("form");
        if (form < 0) return;
        while (std::size_t(form) + 1 < open_.size() && (kindOf(open_.back().name) & kImpliedEnd)) {
            popOne();
        }
        leave(open_[std::size_t(form)]);
        open_.erase(open_.begin() + form);
        return;
    }
    if (name == "p") return closeParagraph();
    if (isHeading(name)) {
        const long heading = topmostInScope(isHeading);
        if (heading >= 0) popFrom(std::size_t(heading));
        return;
    }
    if (name == "li") {
        // List item scope: lists bound it too.
        const long item =
            topmostInScope([](const std::string& open) { return open == "li"; }, {"ol", "ul"});
        if (item >= 0) popFrom(std::size_t(item));
        return;
    }
    if ((kind & kTablePart) || name == "table") {
        // Table scope: only html, table and template bound it.
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].name == name) return popFrom(i);
            if (open_[i].name == "table" || open_[i].name == "template") return;
        }
        return;
    }
    if ((kind & kSelectRule) && (name == "select" || name == "button")) {
        // Read as the parser reads what it closes (see startTag); ignored as the Standard
        // ignores it, which the parser would not when it reads a select in scope as a button.
        const long at = inScope(name);
        if (at < 0) {
            drop_ = true;
            return;
        }
        if (open_[std::size_t(at)].read == Read::asOrdinary) {
            readName_ = kOrdinaryButton;
        } else {
            readName_ = "button";
            closeButtonsFrom(std::size_t(at) + 1);
        }
        popFrom(std::size_t(at));
        return;
    }
    if (kind & kSpecial) {
        const long at = inScope(name);
        if (at >= 0) popFrom(std::size_t(at));
        return;
    }
    // Any other end tag closes the topmost element of its name, unless a special element
    // stands above it.
    for (std::size_t i = open_.size(); i-- > 0;) {
        if (open_[i].name == name) return popFrom(i);
        if (!open_[i].foreign && (kindOf(open_[i].name) & kSpecial)) return;
    }
}

void Tree::text(bool blankOnly) {
    // White space in a table's text is no text of the page: nothing is reopened for it.
    if (blankOnly && inTableText()) return;
    reconstruct();
}

// The tokeniser, as far as the tags go.
class Scanner {
public:
    Scanner(std::string_view html, HtmlBounds bounds)
        : html_(html),
          bounds_(bounds),
          renamed_(mends_),
          tree_(bounds.nesting, bounds.reopened, renamed_) {}

    HtmlScan run() {
        HtmlScan scan;
        scan.within = within();
        renamed_.finish();
        scan.mends = std::move(mends_);
        scan.insertions = std::move(insertions_);
        return scan;
    }

private:
    bool within() {
        std::size_t at = 0;
        while (at < html_.size() && !tree_.tooDeep() && !tree_.unsupported()) {
            const std::size_t open = html_.find('<', at);
            const std::size_t end = open == std::string_view::npos ? html_.size() : open;
            if (end > at) text(at, end);
            if (open == std::string_view::npos) break;
            at = markup(open);
            if (at == std::string_view::npos) break;
            if (tooManyAttributes_) return false;
        }
        return !tooManyAttributes_ && !tree_.tooDeep() && !tree_.unsupported();
    }

    void text(std::size_t from, std::size_t to) {
        bool blank = true;
        for (std::size_t i = from; i < to && blank; ++i) blank = isBlank(html_[i]);
        tree_.text(blank);
        mendReferences(from, to);
    }

    // Numeric character references in [from, to) beyond U+10FFFF get the smallest such number,
    // written in as many digits (leading zeros), so that the parser reads U+FFFD and the page
    // keeps its length. Its own count would pass 32 bits and wrap.
    void mendReferences(std::size_t from, std::size_t to) {
        const std::string_view text = html_.substr(from, to - from);
        for (std::size_t amp = text.find("&#"); amp != std::string_view::npos;
             amp = text.find("&#", amp + 2)) {
            std::size_t digits = amp + 2;
            const bool hex = digits < text.size() && (text[digits] == 'x' || text[digits] == 'X');
            if (hex) ++digits;
            std::size_t end = digits;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) ||
                    (hex && std::isxdigit(static_cast<unsigned char>(text[end]))))) {
                ++end;
            }
            std::size_t first = digits;
            while (first < end && text[first] == '0') ++first;
            const std::string_view largest = hex ? "10ffff" : "1114111";
            std::string significant(text.substr(first, end - first));
            for (char& c : significant) c = lower(c);
            const bool beyond = significant.size() > largest.size() ||
                                (significant.size() == largest.size() && significant > largest);
            if (!beyond) continue;
            const std::string_view smallestBeyond = hex ? "110000" : "1114112";
            std::string mended(end - digits - smallestBeyond.size(), '0');
            mended += smallestBeyond;
            mends_.push_back({from + digits, std::move(mended)});
        }
    }

    // The text of a tag from start to its ">" at end made a bogus comment, which the parser
    // reads as nothing.
    static HtmlMend comment(std::size_t start, std::size_t end) {
        return {start, "<?" + std::string(end - start - 2, '-') + ">"};
    }
    void mendIntoComment(std::size_t start, std::size_t end, std::size_t mend) {
        mends_[mend] = comment(start, end);
    }
    // Writes what the tree asks for around the tag it was last handed, from start to its ">"
    // at end, whose name the page wrote at nameStart.
    void amend(const Tag& tag, std::size_t start, std::size_t nameStart, std::size_t end) {
        Tree::Amends amends = tree_.takeAmends();
        if (!amends.before.empty()) insertions_.push_back({start, std::move(amends.before)});
        if (amends.drop) {
            mends_.push_back(comment(start, end));
        } else if (!amends.name.empty() && amends.name != tag.name) {
            mends_.push_back({nameStart, std::string(amends.name)});
        }
    }

    std::size_t skipPast(std::size_t from, std::string_view end) const {
        const std::size_t found = html_.find(end, from);
        return found == std::string_view::npos ? std::string_view::npos : found + end.size();
    }

    // Reads the markup at the "<" at open; where reading goes on, or npos at the input's end.
    std::size_t markup(std::size_t open) {
        const std::size_t size = html_.size();
        std::size_t at = open + 1;
        if (at >= size) return std::string_view::npos;
        const char c = html_[at];
        if (isAlpha(c)) return tag(at, false);
        if (c == '/') {
            if (at + 1 >= size) return std::string_view::npos;
            if (isAlpha(html_[at + 1])) return tag(at + 1, true);
            if (html_[at + 1] == '>') return at + 2;
            return skipPast(at, ">");
        }
        if (c == '!') {
            if (html_.compare(at + 1, 2, "--") == 0) {
                at += 3;
                if (at < size && html_[at] == '>') return at + 1;    // <!-->
                if (html_.compare(at, 2, "->") == 0) return at + 2;  // <!--->
                const std::size_t close = html_.find("--", at);
                for (std::size_t dash = close; dash != std::string_view::npos;
                     dash = html_.find("--", dash + 1)) {
                    if (html_.compare(dash + 2, 1, ">") == 0) return dash + 3;
                    if (html_.compare(dash + 2, 2, "!>") == 0) return dash + 4;
                }
                return std::string_view::npos;
            }
            if (html_.compare(at + 1, 7, "[CDATA[") == 0 && tree_.inForeignContent()) {
                return skipPast(at, "]]>");
            }
            return skipPast(at, ">");
        }
        if (c == '?') return skipPast(at, ">");
        text(open, open + 1);
        return open + 1;
    }

    // Reads a tag whose name starts at at; hands it to the tree and skips raw text after it.
    std::size_t tag(std::size_t at, bool end) {
        const std::size_t size = html_.size();
        Tag tag;
        const std::size_t nameStart = at;
        for (; at < size && !isBlank(html_[at]) && html_[at] != '/' && html_[at] != '>'; ++at) {
            tag.name += lower(html_[at]);
        }
        const bool html = tree_.readsAsHtml(tag, end);
        // A renamed element's name, written when the name is chosen.
        long nameMend = -1;
        if (html && RenamedElements::renamed(tag.name)) {
            nameMend = long(mends_.size());
            mends_.push_back({nameStart, tag.name});
        }
        const std::size_t attributesStart = at;
        std::size_t valueStart = 0;
        enum { kBefore, kName, kAfterName, kBeforeValue, kQuoted, kUnquoted } state = kBefore;
        char quote = 0;
        std::string attribute;
        for (;; ++at) {
            if (at >= size) return std::string_view::npos;  // a tag cut by the end is dropped
            const char c = html_[at];
            switch (state) {
                case kBefore:
                case kAfterName:
                    if (isBlank(c)) continue;
                    if (c == '/') {
                        if (at + 1 < size && html_[at + 1] == '>') tag.selfClosing = true;
                        state = kBefore;
                        continue;
                    }
                    if (c == '>') break;
                    if (c == '=' && state == kAfterName) {
                        state = kBeforeValue;
                        continue;
                    }
                    state = kName;
                    attribute.assign(1, lower(c));
                    if (++tag.count > bounds_.attributes) {
                        tooManyAttributes_ = true;
                        return std::string_view::npos;
                    }
                    continue;
                case kName:
                    if (isBlank(c) || c == '/' || c == '>') {
                        noteAttribute(tag, attribute);
                        state = kAfterName;
                        --at;
                        continue;
                    }
                    if (c == '=') {
                        noteAttribute(tag, attribute);
                        state = kBeforeValue;
                        continue;
                    }
                    attribute += lower(c);
                    continue;
                case kBeforeValue:
                    if (isBlank(c)) continue;
                    if (c == '"' || c == '\'') {
                        quote = c;
                        state = kQuoted;
                        valueStart = at + 1;
                        continue;
                    }
                    if (c == '>') break;
                    state = kUnquoted;
                    valueStart = at;
                    continue;
                case kQuoted:
                    if (c == quote) {
                        mendReferences(valueStart, at);
                        state = kBefore;
                    }
                    continue;
                case kUnquoted:
                    if (isBlank(c) || c == '>') {
                        mendReferences(valueStart, at);
                        state = kBefore;
                    }
                    if (c == '>') break;
                    continue;
            }
            break;  // the tag ends at this ">"
        }
        tag.attributes = html_.substr(attributesStart, at - attributesStart);
        if (end) return endTag(tag, html, nameStart - 2, at, nameMend);
        renamed_.startTag();
        const bool rawText = tree_.startTag(tag, nameMend);
        amend(tag, nameStart - 1, nameStart, at);
        ++at;
        if (!rawText) return at;
        if (kindOf(tag.name) & kPlainText) return std::string_view::npos;
        // Raw text runs to the first end tag of the same name; the text of a title and a
        // textarea has its references read.
        const bool references = tag.name == "title" || tag.name == "textarea";
        for (std::size_t close = html_.find("</", at); close != std::string_view::npos;
             close = html_.find("</", close + 2)) {
            const std::size_t after = close + 2 + tag.name.size();
            if (startsWithNoCase(html_, close + 2, tag.name) &&
                (after >= size || isBlank(html_[after]) || html_[after] == '/' ||
                 html_[after] == '>')) {
                if (references) mendReferences(at, close);
                return close;
            }
        }
        if (references) mendReferences(at, size);
        return std::string_view::npos;
    }

    // Hands an end tag from start to its ">" at close to the tree, mending it where the parser
    // here would read it unlike the Standard; where reading goes on.
    std::size_t endTag(const Tag& tag, bool html, std::size_t start, std::size_t close,
                       long nameMend) {
        if (html) renamed_.endTag(tag.name);
        if (html && (tag.name == "p" || tag.name == "br") && tree_.inForeignContent()) {
            // The Standard leaves SVG and MathML on these and reads them as HTML (</br> as a
            // line break, </p> closing a paragraph); the parser here would stay in SVG or
            // MathML. A start tag of the same length leaves as the Standard does, and a
            // paragraph it opens reads as the one the end tag would close or leave empty.
            std::string text = "<" + tag.name + "/";
            text.append(close - start + 1 - text.size() - 1, ' ');
            mends_.push_back({start, text + ">"});
            Tag leaving;
            leaving.name = tag.name;
            leaving.selfClosing = true;
            tree_.startTag(leaving);
            amend(leaving, start, start + 1, close);
            return close + 1;
        }
        if (nameMend < 0) {
            tree_.endTag(tag.name);
            amend(tag, start, start + 2, close);
            return close + 1;
        }
        const long target = tree_.renamedEndTarget(tag.name);
        if (target < 0) {
            // The Standard ignores it; the name it would be given could close another element.
            mendIntoComment(start, close, std::size_t(nameMend));
            return close + 1;
        }
        tree_.endTag(tag.name);
        amend(tag, start, start + 2, close);
        if (const std::string_view chosen = renamed_.chosen(std::uint32_t(target));
            !chosen.empty()) {
            mends_[std::size_t(nameMend)].text = chosen;
        }
        return close + 1;
    }

    static void noteAttribute(Tag& tag, const std::string& name) {
        if (tag.name == "font" && (name == "color" || name == "face" || name == "size")) {
            tag.fontBreakout = true;
        }
    }

    std::string_view html_;
    HtmlBounds bounds_;
    std::vector<HtmlMend> mends_;
    std::vector<HtmlMend> insertions_;
    RenamedElements renamed_;
    Tree tree_;
    bool tooManyAttributes_ = false;
};

}  // namespace

HtmlScan scanHtml(std::string_view html, HtmlBounds bounds) {
    return Scanner(html, bounds).run();
}

}  // namespace appkit
