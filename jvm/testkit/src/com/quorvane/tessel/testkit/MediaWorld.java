package com.quorvane.tessel.testkit;

/**
 * Scripts the audio-file players that libtessel_audio makes: silence on a clock the test steps,
 * so that no test reaches the machine's sound server.
 */
public final class MediaWorld {
    private MediaWorld() {}

    /** Players made from now on play silently on the test clock. */
    public static native void useTestClock();

    /**
     * Back to the first state: players made from now on play to the sound server in real time,
     * and no scan is held.
     */
    public static native void reset();

    /** Moves the test clock on by the seconds. */
    public static native void advanceClock(double seconds);

    /**
     * Held, the scans that find the exact length of an MP3 without a length header wait (its
     * duration stays the estimate); released, they go on. reset() releases them.
     */
    public static native void holdLengthScans(boolean hold);

    /**
     * Copies a file to the path whose bytes are given, whatever the JVM's file-name encoding
     * (under a C locale it cannot name a file outside ASCII). False when the copy failed.
     */
    public static native boolean copyFile(String from, byte[] to);
}
