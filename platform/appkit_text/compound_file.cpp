#include "platform/appkit_text/compound_file.h"

#include <gsf/gsf-infile-impl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <mutex>

namespace appkit {
namespace {

// Once per process, before any reader runs: libgsf registers its object types on first use
// without a lock, so two first readers at once can register one type twice and crash; and its
// warnings about malformed files, which are ordinary input here, are silenced (only in its own
// log domains).
void prepareLibgsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        for (GType type : {GSF_INPUT_MEMORY_TYPE, GSF_INFILE_MSOLE_TYPE})
            g_type_class_unref(g_type_class_ref(type));
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(
                domain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

}  // namespace

std::unique_ptr<CompoundFile> CompoundFile::open(const std::uint8_t* bytes, std::size_t length) {
    prepareLibgsf();
    if (bytes == nullptr || length == 0) return nullptr;
    GsfInput* input = gsf_input_memory_new(bytes, gsf_off_t(length), FALSE);
    if (input == nullptr) return nullptr;
    GError* error = nullptr;
    GsfInfile* file = gsf_infile_msole_new(input, &error);
    if (error != nullptr) g_error_free(error);
    if (file == nullptr) {
        g_object_unref(input);
        return nullptr;
    }
    return std::unique_ptr<CompoundFile>(new CompoundFile(input, file, length));
}

CompoundFile::CompoundFile(void* input, void* file, std::size_t length)
    : input_(input), file_(file), length_(length) {}

CompoundFile::~CompoundFile() {
    g_object_unref(file_);
    g_object_unref(input_);
}

std::optional<std::string> CompoundFile::stream(const char* name) const {
    // gsf_infile_child_by_name logs a failure outside libgsf's domain; the class's own lookup
    // reports it as an error value instead.
    GsfInfile* file = GSF_INFILE(file_);
    auto* type = reinterpret_cast<GsfInfileClass*>(G_OBJECT_GET_CLASS(file));
    GsfInput* child = nullptr;
    int count = type->num_children != nullptr ? type->num_children(file) : 0;
    for (int i = 0; i < count && child == nullptr; ++i) {
        const char* found = type->name_by_index(file, i);
        // Stream names compare without regard to case, as the compound file format says; the
        // names looked for are ASCII.
        if (found == nullptr || g_ascii_strcasecmp(found, name) != 0) continue;
        GError* error = nullptr;
        child = type->child_by_index(file, i, &error);
        if (error != nullptr) g_error_free(error);
    }
    if (child == nullptr) return std::nullopt;
    std::optional<std::string> contents;
    gsf_off_t size = gsf_input_size(child);
    if (size >= 0 && std::uint64_t(size) <= length_) {
        std::string bytes(std::size_t(size), '\0');
        if (size == 0 || gsf_input_read(child, std::size_t(size),
                                        reinterpret_cast<guint8*>(bytes.data())) != nullptr)
            contents = std::move(bytes);
    }
    g_object_unref(child);
    return contents;
}

}  // namespace appkit
