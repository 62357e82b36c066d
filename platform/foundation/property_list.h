#pragma once
// Foundation's property lists, as far as the system reads them: the dictionary at the top of an
// XML property list (a bundle's Info.plist), with its text values.
//
// Thread safety: a parsed dictionary is an immutable value; parsing may run on any thread.
//
// Parsing uses libxml2 with the network off and without loading a DTD or external entities:
// the DOCTYPE every Info.plist names is never fetched, and an entity reference is not expanded
// (a text that holds one keeps only its literal characters).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class PropertyListDictionary {
public:
    PropertyListDictionary() = default;

    // The value under the key when it is a text (<string>), else null: a missing key and a value
    // of any other kind (number, date, array, dictionary, boolean) give null alike.
    const std::string* text(const std::string& key) const;
    // Whether the dictionary has an entry under the key, of any kind.
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }

    // Parses an XML property list whose top-level object is a dictionary. None when the bytes
    // are not well-formed XML, the top-level object is not a <dict> inside <plist>, an element
    // carries more than kMaxMarkupAttributes attributes, or the document type declares
    // attribute defaults (markup_attribute_bound.h): all of them read in time linear in size.
    static std::optional<PropertyListDictionary> fromXML(std::string_view xml);

private:
    // Each key with its text, or none for a value of another kind.
    std::map<std::string, std::optional<std::string>> entries_;
};

}  // namespace foundation
