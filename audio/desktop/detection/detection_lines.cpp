// Each line of standard input (UTF-8) through a scan with names, one line of JSON out for each
// line in: for measuring what detection finds in texts made elsewhere (accuracy.py beside it).
#include <unicode/unistr.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "audio/desktop/detection/c_interface.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
        char* found = nb_detect_scan(reinterpret_cast<const std::uint16_t*>(text.getBuffer()),
                                     text.length(), 1);
        std::cout << (found != nullptr ? found : "null") << '\n';
        nb_detect_free(found);
    }
    return 0;
}
