// Any bytes as a bundle's Info.plist: the checks before parsing (encoding, entities, the
// attribute bound and declared defaults), libxml2's reading, and the top dictionary's texts.
#include "platform/foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto dictionary = foundation::PropertyListDictionary::fromXML(xml);
    if (dictionary) (void)dictionary->text("CFBundleIdentifier");
    return 0;
}
