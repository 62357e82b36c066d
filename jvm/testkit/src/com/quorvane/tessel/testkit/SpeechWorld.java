package com.quorvane.tessel.testkit;

/** Toy speech models, tone-language audio and the Core ML stand-in for the speech tests. */
public final class SpeechWorld {
    private SpeechWorld() {}

    /** Writes a toy model set into the folder (created with its parents); false on failure. */
    public static native boolean writeToyModels(String folder);

    /**
     * Renders a tone-language script: note i is token tokenIds[i] sounding from frame
     * onsets[i] for holds[i] frames (frames of 1280 samples). totalSamples 0: just long enough.
     * Null when the script is refused.
     */
    public static native float[] render(int[] tokenIds, int[] onsets, int[] holds,
                                        int totalSamples);

    /** The next `count` multi-array creations fail (0: none). */
    public static native void failNextArrayCreations(int count);

    /** The recogniser's kept result text, read straight from the C interface; null for -1. */
    public static native String result(int handle);
}
