#include "platform/foundation/property_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/foundation/markup_attribute_bound.h"

namespace foundation {
namespace {

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "</dict>\n</plist>\n";
}

TEST(PropertyListTest, TextValuesAreReadAndOtherKindsAreNotTexts) {
    const auto dict = PropertyListDictionary::fromXML(
        plist("  <!-- a comment between entries -->\n"
              "  <key>Feed</key><string>https://example.org/a?x=1&amp;y=\xC3\xA9</string>\n"
              "  <key>Empty</key><string></string>\n"
              "  <key>Cdata</key><string><![CDATA[<raw>]]></string>\n"
              "  <key>Number</key><integer>7</integer>\n"
              "  <key>Flag</key><true/>\n"
              "  <key>Nested</key><dict><key>Inner</key><string>x</string></dict>\n"
              "  <key>List</key><array><string>x</string></array>\n"));
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->size(), 7u);
    const struct {
        const char* key;
        const char* text;  // null: not a text
    } cases[] = {
        {"Feed", "https://example.org/a?x=1&y=\xC3\xA9"},
        {"Empty", ""},
        {"Cdata", "<raw>"},
        {"Number", nullptr},
        {"Flag", nullptr},
        {"Nested", nullptr},
        {"List", nullptr},
        {"Inner", nullptr},  // only the top level's keys belong to the dictionary
        {"Missing", nullptr},
    };
    for (const auto& c : cases) {
        const std::string* text = dict->text(c.key);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.key;
        } else {
            ASSERT_NE(text, nullptr) << c.key;
            EXPECT_EQ(*text, c.text) << c.key;
        }
    }
    EXPECT_TRUE(dict->contains("Number"));
    EXPECT_FALSE(dict->contains("Inner"));
}

TEST(PropertyListTest, WhatIsNotAPropertyListWithATopDictionaryGivesNone) {
    const char* cases[] = {
        "",
        "not xml at all",
        "<plist><dict><key>A</key><string>unclosed</dict></plist>",
        "<plist><array><string>x</string></array></plist>",
        "<other><dict/></other>",
        "<plist><dict><key>A</key></dict></plist>",                          // key without value
        "<plist><dict><string>x</string><string>y</string></dict></plist>",  // value without key
    };
    for (const char* xml : cases) {
        EXPECT_FALSE(PropertyListDictionary::fromXML(xml).has_value()) << xml;
    }
    const auto empty = PropertyListDictionary::fromXML("<plist><dict/></plist>");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 0u);
}

// A property list declares no entity: one that does is refused, so that no file leaks into a
// value and no entity's text hides markup from the attribute bound.
TEST(PropertyListTest, EntitiesAreRefusedSoNoFileLeaksIntoAValue) {
    const std::filesystem::path secret =
        std::filesystem::temp_directory_path() / "tessel_property_list_secret.txt";
    std::ofstream(secret) << "secret";
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE plist [\n"
        "  <!ENTITY file SYSTEM \"file://" +
        secret.string() +
        "\">\n"
        "]>\n"
        "<plist><dict>\n"
        "  <key>External</key><string>&file;</string>\n"
        "</dict></plist>\n";
    EXPECT_FALSE(PropertyListDictionary::fromXML(xml).has_value());
    std::filesystem::remove(secret);
}

// libxml2 checks each attribute of an element against all before it, so a property list whose
// elements carry more attributes than any real one, or whose document type declares attribute
// defaults, is refused before it is parsed.
// The text in UTF-16, little-endian, after its byte-order mark.
std::string utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(PropertyListTest, ElementsCarryingTooManyAttributesAreRefusedBeforeParsing) {
    auto attributes = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"v\"";
        return out;
    };
    const std::string entry = "<key>SUFeedURL</key><string>https://example.org</string>";
    struct Case {
        const char* name;
        std::string xml;
        bool read;
    } cases[] = {
        {"at the bound",
         "<plist><dict" + attributes(kMaxMarkupAttributes) + ">" + entry + "</dict></plist>", true},
        {"beyond the bound",
         "<plist><dict" + attributes(kMaxMarkupAttributes + 1) + ">" + entry + "</dict></plist>",
         false},
        {"far beyond, on a nested element",
         "<plist><dict>" + entry + "<key>K</key><string" + attributes(80000) +
             ">x</string></dict></plist>",
         false},
        {"declared attribute defaults",
         "<!DOCTYPE plist [<!ATTLIST dict a CDATA 'v'>]><plist><dict>" + entry + "</dict></plist>",
         false},
        // An entity whose text builds a tag that only libxml2 sees, on the entity's first use.
        {"attributes built by an entity",
         "<!DOCTYPE plist [<!ENTITY e \"&#60;dict" + attributes(40000) + "/>\">]><plist><dict>" +
             entry + "<key>K</key><string>&e;</string></dict></plist>",
         false},
        // UTF-16, whose tags the byte scan does not see.
        {"UTF-16 with its byte-order mark",
         utf16("<plist><dict" + attributes(80000) + ">" + entry + "</dict></plist>"), false},
        {"another encoding declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict>" + entry + "</dict></plist>",
         false},
        {"UTF-8 declared, with its byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><dict>" + entry +
             "</dict></plist>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dict = PropertyListDictionary::fromXML(c.xml);
        EXPECT_EQ(dict.has_value(), c.read);
        if (dict) {
            EXPECT_NE(dict->text("SUFeedURL"), nullptr);
        }
    }
}

}  // namespace
}  // namespace foundation
