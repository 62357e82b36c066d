#include "com_quorvane_tessel_testkit_NativeHeap.h"

#include <malloc.h>

jlong Java_com_quorvane_tessel_testkit_NativeHeap_bytesInUse(JNIEnv*, jclass) {
    // glibc sums every arena: blocks in use plus the chunks it mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return jlong(info.uordblks + info.hblkhd);
}
