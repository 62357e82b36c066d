package com.quorvane.tessel.testkit;

/** The least a native can do with a float array, as a yardstick for the audio natives. */
public final class JniBaseline {
    private JniBaseline() {}

    /**
     * Takes the array's elements, copies as many samples from a native buffer into them,
     * releases them with copy-back and writes the count into element 0 of count.
     */
    public static native int copyInto(float[] samples, long[] count);
}
