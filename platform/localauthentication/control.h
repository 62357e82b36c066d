#pragma once
// Test control of the LocalAuthentication stand-in. Deliverables never include this header.
//
// Every function is thread-safe.

#include <chrono>
#include <string>
#include <vector>

#include "platform/localauthentication/local_authentication.h"

namespace localauthentication::control {

// No biometry, no answers waiting, no prompts recorded. A prompt still waiting is cancelled.
void reset();

// Enrols fingerprints (a new enrolled set) or removes them all.
void setBiometryEnrolled(bool enrolled);
// Enrols another finger: a new enrolled set, which invalidates keys bound to the old one.
void changeEnrolledSet();

// The answer the next prompt gets; answers queue up and are used in order. A prompt with no
// answer waiting blocks until one is given.
void answerPrompt(PromptAnswer answer);
// Waits up to the time-out until a prompt is blocked waiting for its answer.
bool waitForWaitingPrompt(std::chrono::milliseconds timeout);

// The reasons of the prompts shown since the last reset or takeReasons, oldest first: the last
// 256 of them.
std::vector<std::string> takeReasons();

}  // namespace localauthentication::control
