// toy_models: writes a toy speech model set, or renders a tone-language script to audio.
//
//   toy_models generate FOLDER [--time-major] [--row-padding N] [--gate] [--ctc-head]
//                              [--damaged-ctc-head] [--vocabulary-object]
//   toy_models render SCRIPT OUTPUT     (OUTPUT: raw little-endian float32 samples at 16 kHz)

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/toy_models/generator.h"
#include "tools/toy_models/tone_language.h"

namespace {

// Prints the synopsis to stderr and returns 2, the exit code for a malformed command line. A
// failure while running returns 1 instead.
int usage() {
    std::fputs(
        "usage: toy_models generate FOLDER [--time-major] [--row-padding N] [--gate]\n"
        "                                  [--ctc-head] [--damaged-ctc-head] "
        "[--vocabulary-object]\n"
        "       toy_models render SCRIPT OUTPUT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessel::toymodels;
    // Both commands need argv[2] (the folder or the script), so fewer than three arguments is a
    // usage error before the command is even compared.
    if (argc < 3) return usage();
    std::string command = argv[1];
    try {
        if (command == "generate") {
            Options options;
            // Flags start after FOLDER. An unknown flag, or --row-padding given last without a
            // value, returns usage before anything is written. std::stoi throws on a non-number,
            // and the catch below reports that with exit code 1.
            for (int i = 3; i < argc; ++i) {
                std::string flag = argv[i];
                if (flag == "--time-major")
                    options.timeMajorEncoder = true;
                else if (flag == "--gate")
                    options.fullLengthGate = true;
                else if (flag == "--ctc-head")
                    options.ctcHead = true;
                else if (flag == "--damaged-ctc-head")
                    options.damagedCtcHead = true;
                else if (flag == "--vocabulary-object")
                    options.vocabularyAsObject = true;
                else if (flag == "--row-padding" && i + 1 < argc)
                    options.encoderRowPadding = std::stoi(argv[++i]);
                else
                    return usage();
            }
            writeModelSet(argv[2], options);
            return 0;
        }
        if (command == "render" && argc == 4) {
            std::ifstream in(argv[2]);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[2]);
            // Reads the whole script at once. parseScript and render both throw on bad input
            // before the output file is opened, so a bad script leaves any existing OUTPUT
            // untouched.
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::vector<float> audio = render(parseScript(text));
            // trunc replaces any earlier output. Samples are written as raw float bytes, 4 per
            // sample.
            std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(audio.data()),
                      std::streamsize(audio.size() * 4));
            // Checking the flush also catches a stream that failed to open, since writes to it
            // fail and set its state.
            if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "toy_models: %s\n", e.what());
        return 1;
    }
    // An unknown command, or render without exactly two operands, falls through to here.
    return usage();
}
