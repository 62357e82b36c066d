package com.quorvane.tessel.core.stt.mac;

/**
 * Natives of the local speech recogniser and of the speech front's last-error text, which the
 * system recogniser shares. No method throws; failures answer -1 or null and {@link #error}
 * tells why. The JVM program loads libtessel_audio first.
 */
public final class MacSpeechNative {
    private MacSpeechNative() {}

    /**
     * Opens a recogniser on the folder of compiled model files, on the CPU only when asked.
     * Blocks while the models load and warm up. Returns a handle of 1 or more, or -1.
     */
    public static native int open(String modelFolder, boolean cpuOnly);

    /** The last failure's text of either recogniser (empty before any), or null. */
    public static native String error();

    /**
     * Transcribes 16 kHz mono samples: the transcript, then for each token U+001E, its text,
     * U+001F, its start and U+001F, its end in seconds. Null on failure.
     */
    public static native String transcribe(int handle, float[] samples);

    /** Closes the recogniser; an unknown handle does nothing. */
    public static native void close(int handle);
}
