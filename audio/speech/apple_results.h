#pragma once
// Joins the system transcriber's results into one transcript, its timed tokens and their mean
// confidence.

#include <string>
#include <vector>

#include "audio/speech/result_text.h"
#include "platform/speech/speech.h"

namespace tessel::speech {

struct JoinedResults {
    std::string transcript;
    std::vector<TokenRecord> tokens;
    double confidence = 0;  // the mean of every run's confidence; 0 without any
};

// Results in arrival order. A result that does not begin with white space gets one leading space
// once the transcript holds text, and that space goes to its first timed run; a space no timed
// run of its result took is dropped. Every run with a time range is a token; every run with a
// confidence counts, timed or not.
JoinedResults joinResults(const std::vector<::speech::SpeechTranscriber::Result>& results);

}  // namespace tessel::speech
