#pragma once
// Marks a function that leaves a deliverable: the C interface (nb_*) and the JNI natives (Java_*).
// Everything else is hidden (-fvisibility=hidden), and the link's version script agrees.
#define NB_EXPORT extern "C" __attribute__((visibility("default")))
