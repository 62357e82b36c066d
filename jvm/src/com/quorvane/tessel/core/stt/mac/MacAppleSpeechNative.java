package com.quorvane.tessel.core.stt.mac;

/**
 * Natives of the system speech recogniser of macOS 26 and of its asset installation. The order
 * of use: {@link #status}; while it is 2, {@link #install} and poll {@link #installProgress}
 * until it answers 1.0 or -1.0; then {@link #open}, {@link #transcribe} and {@link #confidence}
 * as often as needed, and {@link #close}. No method throws; failures answer -1, -1.0 or null and
 * {@link MacSpeechNative#error} tells why. The JVM program loads libtessel_audio first.
 */
public final class MacAppleSpeechNative {
    private MacAppleSpeechNative() {}

    /**
     * 0 the recogniser is not available (older than macOS 26, or not on this Mac), 1 the
     * language is not supported, 2 supported without its assets, 3 installed.
     */
    public static native int status(String language);

    /** Starts installing the language's assets: an installation handle of 1 or more, or -1. */
    public static native int install(String language);

    /**
     * 0 to 0.99 while the installation runs, 1.0 once done, -1.0 when it failed or the handle
     * is unknown. The first answer of 1.0 or -1.0 forgets the handle.
     */
    public static native double installProgress(int installation);

    /** Opens the recogniser for an installed language: a handle of 1 or more, or -1. */
    public static native int open(String language);

    /**
     * Transcribes 16 kHz mono samples: the transcript, then for each token U+001E, its text,
     * U+001F, its start and U+001F, its end in seconds. Null on failure.
     */
    public static native String transcribe(int handle, float[] samples);

    /** The mean confidence of the recogniser's last analysis; 0.0 for an unknown handle. */
    public static native double confidence(int handle);

    /** Closes the recogniser; an unknown handle does nothing. */
    public static native void close(int handle);
}
