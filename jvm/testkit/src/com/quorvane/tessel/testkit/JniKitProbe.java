package com.quorvane.tessel.testkit;

/** Runs the JNI kit's conversions on values a test chooses. */
public final class JniKitProbe {
    private JniKitProbe() {}

    /** The UTF-8 bytes a C function would receive for the string; null when it gets no call. */
    public static native byte[] utf8Of(String text, boolean nullAsEmpty);

    /** The Java string the kit makes from UTF-8 bytes. */
    public static native String fromUtf8(byte[] utf8);

    /** The UTF-16 code units a C function would receive; null when it gets no call. */
    public static native char[] utf16Of(String text);

    /**
     * Multiplies the samples in place as a C function would, copying them back only when
     * succeed is true; writes the sample count into element 0 of count. Returns the count, or
     * -1 when the samples could not be had.
     */
    public static native int scale(float[] samples, float factor, boolean succeed, long[] count);
}
