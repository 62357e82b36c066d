// Each line of standard input (UTF-8) through a scan with names, one line of JSON out for each
// line in: for measuring what detection finds in texts made elsewhere (accuracy.py beside it).
// A text's own line breaks and tabs come escaped, as \n, \r and \t, and a backslash as \\.
#include <unicode/unistr.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "audio/desktop/detection/c_interface.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string unescaped;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                unescaped += line[i];
                continue;
            }
            const char next = line[++i];
            unescaped += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        }
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(unescaped);
        char* found = nb_detect_scan(reinterpret_cast<const std::uint16_t*>(text.getBuffer()),
                                     text.length(), 1);
        std::cout << (found != nullptr ? found : "null") << '\n';
        nb_detect_free(found);
    }
    return 0;
}
