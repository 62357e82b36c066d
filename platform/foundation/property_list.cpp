#include "platform/foundation/property_list.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <climits>
#include <memory>

#include "platform/foundation/markup_attribute_bound.h"

namespace foundation {
namespace {

struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The next element at or after node (skipping white space and comments).
const xmlNode* element(const xmlNode* node) {
    while (node != nullptr && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

// An element's literal character data. Entity references stay unexpanded, so their content
// never enters the value.
std::string characters(const xmlNode* node) {
    std::string text;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
            child->content != nullptr) {
            text += reinterpret_cast<const char*>(child->content);
        }
    }
    return text;
}

// Whether libxml2 reads the bytes as the attribute bound's scan reads them: as UTF-8 (a UTF-8
// byte-order mark allowed), and without entities, whose text libxml2 parses on their first use
// and which could hold markup the scan never sees ("&#60;dict a=...>"). A property list
// declares no entity and is written in UTF-8.
bool readAsWritten(std::string_view xml) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (xml.substr(0, kUtf8Mark.size()) == kUtf8Mark) xml.remove_prefix(kUtf8Mark.size());
    // UTF-16 and UTF-32 hold NUL bytes around ASCII characters; their marks start FE FF or FF FE.
    if (xml.find('\0') != std::string_view::npos) return false;
    if (!xml.empty() && (static_cast<unsigned char>(xml[0]) == 0xFE ||
                         static_cast<unsigned char>(xml[0]) == 0xFF)) {
        return false;
    }
    if (xml.find("<!ENTITY") != std::string_view::npos) return false;
    if (xml.substr(0, 5) != "<?xml") return true;
    const std::string_view declaration = xml.substr(0, xml.find("?>"));
    const std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    const std::size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos) return false;
    const std::size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos) return false;
    std::string name(declaration.substr(quote + 1, end - quote - 1));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name == "utf-8" || name == "utf8";
}

}  // namespace

const std::string* PropertyListDictionary::text(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end() || !it->second) return nullptr;
    return &*it->second;
}

std::optional<PropertyListDictionary> PropertyListDictionary::fromXML(std::string_view xml) {
    if (xml.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    if (!readAsWritten(xml) || !withinAttributeBound(xml) || declaresAttributeDefaults(xml)) {
        return std::nullopt;
    }
    // No network, no DTD, no entity substitution; errors stay off standard error.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kOptions));
    if (!document) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !named(root, "plist")) return std::nullopt;
    const xmlNode* dict = element(root->children);
    if (dict == nullptr || !named(dict, "dict")) return std::nullopt;

    PropertyListDictionary result;
    for (const xmlNode* key = element(dict->children); key != nullptr;) {
        const xmlNode* value = element(key->next);
        if (!named(key, "key") || value == nullptr) return std::nullopt;
        std::optional<std::string> text;
        if (named(value, "string")) text = characters(value);
        // A repeated key: the last value counts.
        result.entries_[characters(key)] = std::move(text);
        key = element(value->next);
    }
    return result;
}

}  // namespace foundation
