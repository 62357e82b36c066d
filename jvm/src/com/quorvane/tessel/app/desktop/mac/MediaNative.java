package com.quorvane.tessel.app.desktop.mac;

/**
 * Natives of audio file playback: a player per opened file under a handle, started, paused,
 * moved and polled by the JVM; playback runs in the platform and calls nothing back. Times are
 * seconds. The JVM program loads libtessel_audio first.
 */
public final class MediaNative {
    private MediaNative() {}

    /**
     * Opens and prepares a player of the file. Returns a handle of 1 or more (never reused), or
     * 0 for a null path or a file that cannot be played (missing, unreadable, empty, no audio
     * format that plays, no frames).
     */
    public static native long open(String path);

    /** The file's duration; 0 for an unknown or closed handle. */
    public static native double duration(long handle);

    /** The playback position; 0 for an unknown or closed handle. */
    public static native double position(long handle);

    /** 1 while playing, else 0 (after pause, at the end, for an unknown or closed handle). */
    public static native int playing(long handle);

    /** Starts or resumes playback; an unknown handle does nothing. */
    public static native void play(long handle);

    /** Pauses, keeping the position. */
    public static native void pause(long handle);

    /** Moves the position: below 0 or NaN to 0, beyond the duration to the duration. */
    public static native void seek(long handle, double seconds);

    /** Stops the player and forgets the handle. */
    public static native void close(long handle);
}
