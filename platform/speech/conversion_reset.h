#pragma once
// Inside the stand-in: control::reset() also clears the audio conversion's scripted failures.

namespace speech::control {

void resetConversion();

}  // namespace speech::control
