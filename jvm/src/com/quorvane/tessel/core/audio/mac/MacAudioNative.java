package com.quorvane.tessel.core.audio.mac;

/** Natives of the audio library's audio class. The JVM program loads libtessel_audio first. */
public final class MacAudioNative {
    private MacAudioNative() {}

    /**
     * The audio processes Core Audio knows: records joined by U+001E, fields by U+001F (bundle
     * identifier, pid, output running "1"/"0", input running "1"/"0"); null when the list
     * could not be fetched.
     */
    public static native String audioProcesses();

    /** The input devices: records of UID, name and default-input flag, separated as above. */
    public static native String inputDevices();

    /**
     * Opens a tap on what the applications whose bundle identifier begins with the prefix play,
     * mixed down, or on all system output for the empty text (or null). Returns a handle of 1
     * or more, or a negative status: -60 no application matches, -50 the tap's format is not
     * floating point, -51 no default output device, -1 the text could not be had, any other
     * value a platform status.
     */
    public static native int tapOpen(String bundleIdPrefix);

    /**
     * Opens a capture of the input device with the UID, or of the default input for the empty
     * text (or null). Returns a handle of 1 or more, or a negative status: -72 no such device,
     * -73 unusable input format, -71 the audio engine did not start, -1 the text could not be
     * had, any other value a platform status.
     */
    public static native int micOpen(String deviceUid);

    /** The capture's sample rate in Hz; 0 for an unknown handle. */
    public static native double captureRate(int handle);

    /**
     * Reads up to samples.length mono samples from the oldest queued chunk of the capture.
     * Returns the number read (the array is written only then), 0 when nothing is queued, -1
     * for an unknown handle, or -2 when a microphone could not reopen after its device changed.
     * Element 0 of endNanos receives the host-clock time in nanoseconds at the end of the last
     * sample read, 0 when none was read.
     */
    public static native int captureRead(int handle, float[] samples, long[] endNanos);

    /** Samples the capture dropped because they were not read in time; 0 for an unknown handle. */
    public static native long captureDropped(int handle);

    /** Stops the capture and forgets the handle; an unknown handle does nothing. */
    public static native void captureClose(int handle);
}
