#pragma once
// Writes a complete toy model set: the four compiled models the engine needs, an optional CTC
// head and the vocabulary, with weights chosen so that the models decode tone-language audio
// (tone_language.h) to exactly its scripted tokens at their onset frames, and silence to
// nothing. README.md documents the folder format and the architectures.

#include <filesystem>
#include <string>

namespace tessel::toymodels {

struct Options {
    // Encoder output layout: [1, 1024, T] (hidden on axis 1) or [1, T, 1024].
    bool timeMajorEncoder = false;
    // Elements added to the encoder output's innermost row (padded strides).
    int encoderRowPadding = 0;
    // The encoder finds no token starts unless it is told that the whole feature sequence is
    // valid ("mel_length" equal to the extent of "mel").
    bool fullLengthGate = false;
    // Writes "CtcHead.mlmodelc"; damaged, its weights file is cut short so that it fails to load.
    bool ctcHead = false;
    bool damagedCtcHead = false;
    // "parakeet_vocab.json" as an object of decimal ids instead of an array.
    bool vocabularyAsObject = false;
};

// Creates `folder` (and its parents) and writes the model set into it, replacing files of the
// same names. Throws std::runtime_error when a file cannot be written.
void writeModelSet(const std::filesystem::path& folder, const Options& options = {});

}  // namespace tessel::toymodels
