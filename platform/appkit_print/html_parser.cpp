#include "platform/appkit_print/html_parser.h"

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

// The C library's assertion handler, declared by <assert.h> only where assertions are on.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned line,
                                           const char* function) noexcept;

namespace appkit {

// The parser's memory: blocks cut from large chunks and freed all at once with the parse, so
// that the memory is bounded, a parse stopped at the bound is freed whole, a tree of any depth
// is freed without the parser's own teardown (which recurses once per level), and the parser's
// many small allocations and frees cost no more than a pointer's step (malloc's bins, which the
// parser's pattern of frees fills, made a 10 MB page cost far more than ten 1 MB ones). What the
// parser frees is not used again: it frees little before the end (about a tenth).
class HtmlDocument::Memory {
public:
    explicit Memory(std::size_t limit) : limit_(limit) {}
    ~Memory() {
        while (chunks_ != nullptr) {
            Chunk* next = chunks_->next;
            std::free(chunks_);
            chunks_ = next;
        }
    }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    std::size_t used() const { return used_; }
    // Where the parse is abandoned when the bound is reached or memory runs out.
    std::jmp_buf* stop = nullptr;

    static void* allocate(void* self, std::size_t size) {
        auto* memory = static_cast<Memory*>(self);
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

namespace {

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

// Whether the parser's calls to the assertion handler go to parserAssertionFailed: true once
// the slots of libgumbo were found and redirected.
bool assertionsRedirected() {
    static const bool redirected = [] {
        int slots = 0;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* count) {
                if (info->dlpi_name == nullptr ||
                    std::strstr(info->dlpi_name, "libgumbo.so") == nullptr) {
                    return 0;
                }
                *static_cast<int*>(count) = redirectAssertionHandler(*info);
                return 1;
            },
            &slots);
        return slots > 0;
    }();
    return redirected;
}

}  // namespace

int redirectAssertionHandler(const dl_phdr_info& info) {
    const long page = ::sysconf(_SC_PAGESIZE);
    auto pageOf = [page](std::uintptr_t at) { return at & ~std::uintptr_t(page - 1); };
    const ElfW(Dyn)* dynamic = nullptr;
    // The pages the loader made read-only after relocating: from the page that holds the
    // segment's start to the page that holds its end, that last page left writable (the loader
    // rounds both ends down).
    std::uintptr_t readOnlyStart = 0, readOnlyEnd = 0;
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
        }
        if (header.p_type == PT_GNU_RELRO) {
            readOnlyStart = pageOf(info.dlpi_addr + header.p_vaddr);
            readOnlyEnd = pageOf(info.dlpi_addr + header.p_vaddr + header.p_memsz);
        }
    }
    if (dynamic == nullptr) return 0;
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
    if (symbols == nullptr || names == nullptr) return 0;
    int redirected = 0;
    for (int table = 0; table < 2; ++table) {
        if (tables[table] == nullptr) continue;
        for (std::size_t i = 0; i < sizes[table] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& relocation = tables[table][i];
            const ElfW(Sym)& symbol = symbols[ELF64_R_SYM(relocation.r_info)];
            if (std::strcmp(names + symbol.st_name, "__assert_fail") != 0) continue;
            const std::uintptr_t at = info.dlpi_addr + relocation.r_offset;
            auto* slot = reinterpret_cast<AssertionHandler*>(at);
            // A slot in memory made read-only after loading is opened for this one write.
            auto* start = reinterpret_cast<void*>(pageOf(at));
            const bool readOnly = at >= readOnlyStart && at < readOnlyEnd;
            if (readOnly && ::mprotect(start, std::size_t(page), PROT_READ | PROT_WRITE) != 0) {
                return 0;
            }
            *slot = &parserAssertionFailed;
            if (readOnly) ::mprotect(start, std::size_t(page), PROT_READ);
            ++redirected;
        }
    }
    return redirected;
}

HtmlDocument::HtmlDocument(std::string_view page, std::size_t memoryBound)
    : page_(page), memory_(std::make_unique<Memory>(memoryBound)) {}

HtmlDocument::~HtmlDocument() = default;  // the arena frees the tree

std::unique_ptr<HtmlDocument> HtmlDocument::parse(std::string_view page, const HtmlScan& scan,
                                                  std::size_t memoryBound) {
    if (!assertionsRedirected()) return nullptr;
    std::unique_ptr<HtmlDocument> document(new HtmlDocument(page, memoryBound));
    std::string& mended = document->mended_;
    if (!scan.mends.empty()) {
        mended.assign(page);
        for (const HtmlMend& mend : scan.mends)
            mended.replace(mend.offset, mend.text.size(), mend.text);
    }
    if (!scan.insertions.empty()) {
        const std::string replaced = std::exchange(mended, {});
        const std::string_view source = replaced.empty() ? page : replaced;
        std::size_t from = 0, inserted = 0;
        for (const HtmlMend& insertion : scan.insertions) {
            mended.append(source.substr(from, insertion.offset - from));
            mended += insertion.text;
            inserted += insertion.text.size();
            from = insertion.offset;
            document->shifts_.push_back({mended.size(), inserted});
        }
        mended.append(source.substr(from));
    }
    std::jmp_buf stop;
    document->memory_->stop = &stop;
    parseInProgress = &stop;
    if (setjmp(stop) != 0) {
        parseInProgress = nullptr;
        return nullptr;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Memory::allocate;
    options.deallocator = &Memory::release;
    options.userdata = document->memory_.get();
    options.max_errors = 0;  // the parse errors are not read: keep none
    const std::string_view parsed = document->parsed();
    document->output_ = gumbo_parse_with_options(&options, parsed.data(), parsed.size());
    parseInProgress = nullptr;
    return document;
}

std::size_t HtmlDocument::memoryUsed() const {
    return memory_->used();
}

std::size_t HtmlDocument::pageOffset(std::size_t parsedOffset) const {
    const auto after = std::upper_bound(
        shifts_.begin(), shifts_.end(), parsedOffset,
        [](std::size_t offset, const Shift& shift) { return offset < shift.parsedOffset; });
    const std::size_t before = after == shifts_.begin() ? 0 : (after - 1)->inserted;
    // Text of the next insertion itself?
    if (after != shifts_.end() &&
        parsedOffset >= after->parsedOffset - (after->inserted - before)) {
        return std::string_view::npos;
    }
    return parsedOffset - before;
}

std::string HtmlDocument::elementName(const GumboNode* element) const {
    const GumboElement& parsedElement = element->v.element;
    GumboStringPiece tag = parsedElement.original_tag;
    const std::string_view parsed = this->parsed();
    const bool written = tag.data != nullptr && tag.data >= parsed.data() &&
                         tag.data + tag.length <= parsed.data() + parsed.size();
    if (!written) {
        return parsedElement.tag == GUMBO_TAG_UNKNOWN ? ""
                                                      : gumbo_normalized_tagname(parsedElement.tag);
    }
    gumbo_tag_from_original_text(&tag);
    const std::size_t offset = pageOffset(std::size_t(tag.data - parsed.data()));
    if (offset == std::string_view::npos) {
        return parsedElement.tag == GUMBO_TAG_UNKNOWN ? ""
                                                      : gumbo_normalized_tagname(parsedElement.tag);
    }
    // A mend renamed the element when the page wrote another name where the parser read this
    // (a mend that made an end tag a start tag leaves no name of the page there).
    const bool renamed = page_.compare(offset, tag.length,
                                       parsed.substr(tag.data - parsed.data(), tag.length)) != 0 &&
                         offset > 0 && page_[offset - 1] == '<' &&
                         std::isalpha(static_cast<unsigned char>(page_[offset])) != 0;
    if (parsedElement.tag != GUMBO_TAG_UNKNOWN && !renamed) {
        return gumbo_normalized_tagname(parsedElement.tag);
    }
    std::string name(page_.substr(offset, tag.length));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace appkit
