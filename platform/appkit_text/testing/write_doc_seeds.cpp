// Writes made Word documents into a folder, as seeds of the document fuzz target: shapes no word
// processor writes (one-character runs under a long modifier list, styles whose toggles turn
// against each other, lower-case stream names). Usage: write_doc_seeds <folder>
#include <fstream>
#include <string>

#include "platform/appkit_text/testing/doc_writer.h"

using appkit::testing::DocumentParts;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    bool saved = true;  // a seed that could not be written fails the run, not keeps an old one
    auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream file(folder + "/" + name, std::ios::binary);
        saved = bool(file << bytes) && saved;
    };
    const std::string red = {'\x42', '\x2A', '\x06'};
    const std::string onePoint = {'\x43', '\x4A', '\x02', '\x00'};
    const std::string hidden = {'\x3C', '\x08', '\x01'}, opposite = {'\x3C', '\x08', '\x81'};
    const std::string characterStyle2 = {'\x30', '\x4A', '\x02', '\x00'};

    DocumentParts runs;
    for (int i = 0; i < 400; ++i) {
        runs.text += i % 40 == 39 ? u'\r' : char16_t(u'a' + i % 26);
        runs.runs.push_back({1, i % 2 == 0 ? red : std::string()});
    }
    for (int i = 0; i < 1024; ++i) runs.pieceModifiers += onePoint;
    save("one_character_runs.doc", appkit::testing::writeDocument(runs));

    DocumentParts styled;
    styled.text = u"Shown again\rhidden\rstyled words\r";
    styled.styles = {{1, 0x0FFF, ""}, {1, 0, hidden}, {2, 0x0FFF, onePoint + opposite}};
    styled.paragraphs = {{12, 1}, {7, 1}, {13, 0}};
    styled.runs = {{11, opposite}, {8, ""}, {6, characterStyle2}};
    save("styles_and_toggles.doc", appkit::testing::writeDocument(styled));
    styled.wordDocumentName = "worddocument";
    styled.tableName = "1table";
    save("lower_case_streams.doc", appkit::testing::writeDocument(styled));
    return saved ? 0 : 1;
}
