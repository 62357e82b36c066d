#include "platform/foundation/markup_attribute_bound.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <string>

namespace foundation {
namespace {

// The most attributes any element of the document has as libxml2 reads it, so that each case
// below is shown to hold the attributes it claims, not only to fool or satisfy our count.
long mostAttributes(const xmlNode* node) {
    long most = 0;
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;  // a document type is no element
        long count = 0;
        for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) ++count;
        most = std::max({most, count, mostAttributes(node->children)});
    }
    return most;
}

long readerAttributes(const std::string& markup, bool html) {
    constexpr int kQuiet = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET;
    xmlDoc* document =
        html ? htmlReadMemory(markup.data(), int(markup.size()), nullptr, "UTF-8", kQuiet)
             : xmlReadMemory(markup.data(), int(markup.size()), nullptr, nullptr, kQuiet);
    if (document == nullptr) return -1;
    const long most = mostAttributes(document->children);
    xmlFreeDoc(document);
    return most;
}

// n distinct attributes, each made by the pattern from its number.
std::string repeat(long n, const std::function<std::string(long)>& attribute) {
    std::string out;
    for (long i = 0; i < n; ++i) out += attribute(i);
    return out;
}

// Ways to write n attributes into one element, some of them hiding the element from a count
// that reads tags more naively than libxml2 does.
struct Shape {
    const char* name;
    bool html;  // read by the HTML reader, else by the XML reader
    std::function<std::string(long)> document;
};

const Shape kShapes[] = {
    {"plain", true,
     [](long n) {
         return "<p " + repeat(n, [](long i) { return "a" + std::to_string(i) + " "; }) + ">x</p>";
     }},
    {"quoted values without white space", true,
     [](long n) {
         return "<p" + repeat(n, [](long i) { return " a" + std::to_string(i) + "=\"v\""; }) +
                ">x</p>";
     }},
    {"'>' inside values", true,
     [](long n) {
         return "<p " + repeat(n, [](long i) { return "a" + std::to_string(i) + "='>' "; }) +
                ">x</p>";
     }},
    {"'<' and tags inside values", true,
     [](long n) {
         return "<p " + repeat(n, [](long i) { return "a" + std::to_string(i) + "=\"<b c>\" "; }) +
                ">x</p>";
     }},
    {"after a comment that holds an open quote", true,
     [](long n) {
         return "<!-- <i a=\" --><p " +
                repeat(n, [](long i) { return "a" + std::to_string(i) + " "; }) +
                ">x</p><!-- \" -->";
     }},
    {"after a skipped name that opens a quote", true,
     [](long n) {
         return "<p \xC3\xA9=\"x " +
                repeat(n, [](long i) { return "a" + std::to_string(i) + " "; }) + "\">x</p>";
     }},
    {"names cut at 100 characters", true,
     [](long n) {
         std::string name;
         for (long i = 0; i < n; ++i) name += std::string(99, 'a') + char('a' + i % 26);
         return "<p " + name + ">x</p>";
     }},
    {"XML names beyond ASCII", false,
     [](long n) {
         return "<plist><dict " +
                repeat(n, [](long i) { return "\xC3\xA9" + std::to_string(i) + "=\"v\" "; }) +
                "/></plist>";
     }},
    {"XML in an Info.plist", false,
     [](long n) {
         return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict " +
                repeat(n, [](long i) { return "k" + std::to_string(i) + "='v' "; }) +
                "><key>A</key><string>b</string></dict></plist>";
     }},
};

TEST(MarkupAttributeBoundTest, CountsEveryElementAsLibxml2ReadsIt) {
    const long bound = long(kMaxMarkupAttributes);
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        // The shape holds what it claims (a few distinct letters suffice for the cut names).
        EXPECT_EQ(readerAttributes(shape.document(5), shape.html), 5);
        EXPECT_TRUE(withinAttributeBound(shape.document(bound)));
        EXPECT_FALSE(withinAttributeBound(shape.document(bound + 1)));
        EXPECT_FALSE(withinAttributeBound(shape.document(20 * bound)));
    }
}

TEST(MarkupAttributeBoundTest, BoundsEachElementNotTheDocument) {
    const long bound = long(kMaxMarkupAttributes);
    std::string many;
    for (int element = 0; element < 50; ++element) many += kShapes[0].document(bound);
    EXPECT_TRUE(withinAttributeBound(many));
    // Text is not attributes, however many words it has; nor are end tags and comments.
    std::string prose = "<p>";
    for (long i = 0; i < 20 * bound; ++i) prose += "word" + std::to_string(i) + " = 'x' ";
    EXPECT_TRUE(withinAttributeBound(prose + "</p><!-- " + prose + " -->"));
    EXPECT_TRUE(withinAttributeBound(""));
    EXPECT_TRUE(withinAttributeBound("<"));
    EXPECT_TRUE(withinAttributeBound("<p a=\"unclosed"));
}

TEST(MarkupAttributeBoundTest, AttributeDefaultsAreDeclaredOnlyThroughTheirDeclarations) {
    struct Case {
        const char* name;
        std::string subset;
        bool declares;
    } cases[] = {
        {"no document type", "", false},
        {"general entities", "<!ENTITY inner \"text\"><!ENTITY file SYSTEM \"file:///x\">", false},
        {"an element declaration", "<!ELEMENT dict ANY>", false},
        {"an attribute list", "<!ATTLIST dict a CDATA 'v'>", true},
        {"an attribute list from a parameter entity",
         "<!ENTITY % e '&#60;!ATTLIST dict a CDATA \"v\"&#62;'>%e;", true},
        {"a parameter entity after a line break", "<!ENTITY\n\t% e ''>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = "<?xml version=\"1.0\"?>" +
                                (c.subset.empty() ? "" : "<!DOCTYPE plist [" + c.subset + "]>") +
                                "<plist><dict/></plist>";
        EXPECT_NE(readerAttributes(xml, false), -1) << "well-formed";
        EXPECT_EQ(declaresAttributeDefaults(xml), c.declares);
    }
}

}  // namespace
}  // namespace foundation
