#include "platform/appkit_print/text_storage.h"

#include <elf.h>
#include <gumbo.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/appkit_print/html_bounds.h"
#include "platform/foundation/markup_attribute_bound.h"

// The C library's assertion handler, declared by <assert.h> only where assertions are on.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned line,
                                           const char* function) noexcept;

namespace appkit {
namespace {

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

// Element names as the reader compares them: lower case, for elements the parser knows and for
// those it does not (<dialog>, <search>, custom elements).
std::string nameOf(const GumboNode* node) {
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data == nullptr ? "" : std::string(piece.data, piece.length));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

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

// The list items an ordered list numbers: its li descendants outside nested lists.
long ownedItems(const GumboNode* list) {
    long count = 0;
    std::vector<const GumboNode*> pending{list};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT) continue;
            const std::string name = nameOf(child);
            if (name == "li") ++count;
            if (!isAnyOf(name, {"ol", "ul", "menu"})) pending.push_back(child);
        }
    }
    return count;
}

// The parser's memory: blocks cut from large chunks and freed all at once with the parse, so
// that the memory is bounded, a parse stopped at the bound is freed whole, a tree of any depth
// is freed without the parser's own teardown (which recurses once per level), and the parser's
// many small allocations and frees cost no more than a pointer's step (malloc's bins, which the
// parser's pattern of frees fills, made a 10 MB page cost far more than ten 1 MB ones). What the
// parser frees is not used again: it frees little before the end (about a tenth).
class ParserMemory {
public:
    explicit ParserMemory(std::size_t limit) : limit_(limit) {}
    ~ParserMemory() {
        while (chunks_ != nullptr) {
            Chunk* next = chunks_->next;
            std::free(chunks_);
            chunks_ = next;
        }
    }
    ParserMemory(const ParserMemory&) = delete;
    ParserMemory& operator=(const ParserMemory&) = delete;

    // Where the parse is abandoned when the bound is reached or memory runs out.
    std::jmp_buf* stop = nullptr;

    static void* allocate(void* self, std::size_t size) {
        auto* memory = static_cast<ParserMemory*>(self);
        size = (size + kAlignment - 1) / kAlignment * kAlignment;
        if (size > memory->limit_ - memory->used_) std::longjmp(*memory->stop, 1);
        memory->used_ += size;
        if (size > memory->left_) {
            // A block larger than a quarter chunk gets a chunk of its own; the current chunk's
            // rest stays in use for the blocks after it.
            const bool own = size > kChunkBytes / 4;
            auto* chunk =
                static_cast<Chunk*>(std::malloc(sizeof(Chunk) + (own ? size : kChunkBytes)));
            if (chunk == nullptr) std::longjmp(*memory->stop, 1);
            chunk->next = memory->chunks_;
            memory->chunks_ = chunk;
            if (own) return chunk + 1;
            memory->next_ = reinterpret_cast<std::uint8_t*>(chunk + 1);
            memory->left_ = kChunkBytes;
        }
        void* block = memory->next_;
        memory->next_ += size;
        memory->left_ -= size;
        return block;
    }
    static void release(void*, void*) {}  // freed with the parse

private:
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);
    static constexpr std::size_t kChunkBytes = 1 << 20;
    struct alignas(alignof(std::max_align_t)) Chunk {
        Chunk* next;
    };
    Chunk* chunks_ = nullptr;
    std::uint8_t* next_ = nullptr;  // the current chunk's free rest
    std::size_t left_ = 0;
    std::size_t used_ = 0;  // all blocks handed out, freed or not
    std::size_t limit_;
};

// libgumbo 0.10 is built with its assertions on, and some malformed pages make one fail, which
// would end the process (the JVM's). Its calls to the C library's assertion handler are sent
// here instead: a failed assertion during a parse on this thread abandons that parse, which the
// reader then rejects; anywhere else it goes to the C library's handler as before.
thread_local std::jmp_buf* parseInProgress = nullptr;
using AssertionHandler = void (*)(const char*, const char*, unsigned, const char*);

[[noreturn]] void parserAssertionFailed(const char* assertion, const char* file, unsigned line,
                                        const char* function) {
    if (parseInProgress != nullptr) std::longjmp(*parseInProgress, 1);
    __assert_fail(assertion, file, line, function);
}

// Points the parser library's link to the assertion handler at parserAssertionFailed: the slot
// that its relocations for __assert_fail fill in. Once, before the first parse.
int redirectParserAssertions(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libgumbo.so") == nullptr) {
        return 0;
    }
    const ElfW(Dyn)* dynamic = nullptr;
    std::uintptr_t readOnlyStart = 0, readOnlyEnd = 0;  // made read-only after loading
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
        }
        if (header.p_type == PT_GNU_RELRO) {
            readOnlyStart = info->dlpi_addr + header.p_vaddr;
            readOnlyEnd = readOnlyStart + header.p_memsz;
        }
    }
    if (dynamic == nullptr) return 1;
    // The loader has made these addresses absolute.
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB:
                symbols = reinterpret_cast<const ElfW(Sym)*>(entry->d_un.d_ptr);
                break;
            case DT_STRTAB:
                names = reinterpret_cast<const char*>(entry->d_un.d_ptr);
                break;
            case DT_JMPREL:
                tables[0] = reinterpret_cast<const ElfW(Rela)*>(entry->d_un.d_ptr);
                break;
            case DT_PLTRELSZ:
                sizes[0] = entry->d_un.d_val;
                break;
            case DT_RELA:
                tables[1] = reinterpret_cast<const ElfW(Rela)*>(entry->d_un.d_ptr);
                break;
            case DT_RELASZ:
                sizes[1] = entry->d_un.d_val;
                break;
            default:
                break;
        }
    }
    if (symbols == nullptr || names == nullptr) return 1;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (int table = 0; table < 2; ++table) {
        if (tables[table] == nullptr) continue;
        for (std::size_t i = 0; i < sizes[table] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& relocation = tables[table][i];
            const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(relocation.r_info)];
            if (std::strcmp(names + symbol.st_name, "__assert_fail") != 0) continue;
            auto* slot = reinterpret_cast<AssertionHandler*>(info->dlpi_addr + relocation.r_offset);
            auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) &
                                                  ~std::uintptr_t(page - 1));
            // A slot in memory made read-only after loading is opened for this one write.
            const auto at = reinterpret_cast<std::uintptr_t>(slot);
            const bool readOnly = at >= readOnlyStart && at < readOnlyEnd;
            if (readOnly && ::mprotect(start, std::size_t(page), PROT_READ | PROT_WRITE) != 0) {
                continue;
            }
            *slot = &parserAssertionFailed;
            if (readOnly) ::mprotect(start, std::size_t(page), PROT_READ);
        }
    }
    return 1;
}

// The document's tree, or null when the parser reached the memory bound or failed.
const GumboOutput* parse(std::string_view html, ParserMemory& memory) {
    static std::once_flag redirected;
    std::call_once(redirected, [] { dl_iterate_phdr(&redirectParserAssertions, nullptr); });
    std::jmp_buf stop;
    memory.stop = &stop;
    parseInProgress = &stop;
    if (setjmp(stop) != 0) {
        parseInProgress = nullptr;
        return nullptr;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserMemory::allocate;
    options.deallocator = &ParserMemory::release;
    options.userdata = &memory;
    options.max_errors = 0;  // the parse errors are not read: keep none
    const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    parseInProgress = nullptr;
    return output;
}

}  // namespace

// Turns the parsed tree into text with runs; refuses trees nested beyond the bound.
class HtmlReader {
public:
    bool read(const GumboNode* document) { return visitChildren(document, Style{}, 0); }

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

    bool visitChildren(const GumboNode* parent, const Style& style, int depth) {
        const GumboVector& children = parent->type == GUMBO_NODE_DOCUMENT
                                          ? parent->v.document.children
                                          : parent->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            if (!visit(static_cast<const GumboNode*>(children.data[i]), style, depth + 1)) {
                return false;
            }
        }
        return true;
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
        const std::string name = nameOf(node);
        if (isAnyOf(name, {"head", "script", "style", "template"})) return true;
        if (name == "br") {
            emit("\n", style);
            atLineStart_ = true;
            pendingSpace_ = false;
            return true;
        }
        const bool block = isBlock(name);
        if (block) breakLine();
        if (isAnyOf(name, {"b", "strong", "th"})) style.bold = true;
        if (isAnyOf(name, {"i", "em", "cite", "var", "dfn"})) style.italic = true;
        if (isAnyOf(name, {"code", "tt", "kbd", "samp"})) style.monospace = true;
        if (isAnyOf(name, {"pre", "listing", "xmp", "plaintext"})) {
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
        }
        const bool ok = visitChildren(node, style, depth);
        if (list) lists_.pop_back();
        if (row) rowCells_.pop_back();
        if (block) breakLine();
        return ok;
    }

    // An ordered list counts from its start, or down from its number of items when reversed.
    static List listOf(const GumboNode* node, bool ordered) {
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
    if (data.find_first_not_of(" \t\n\r\f") == std::string_view::npos) return std::nullopt;
    if (!withinHtmlBounds(data, {std::size_t(kMaxHTMLNesting), foundation::kMaxMarkupAttributes,
                                 kMaxReopenedBytes})) {
        return std::nullopt;
    }
    ParserMemory memory(kMaxParserBytesBase + kMaxParserBytesPerByte * data.size());
    const GumboOutput* output = parse(data, memory);
    if (output == nullptr) return std::nullopt;
    HtmlReader reader;
    // The document's root element counts as the first level of nesting.
    if (!reader.read(output->document)) return std::nullopt;
    return reader.finish();
}

}  // namespace appkit
