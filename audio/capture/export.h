#pragma once
// Marks a function that leaves the library: the C interface (nb_*) and the JNI natives (Java_*).
#define NB_EXPORT extern "C" __attribute__((visibility("default")))
