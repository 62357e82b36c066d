package com.quorvane.tessel.testkit;

/**
 * Scripts the simulated Speech framework behind the system recogniser, and the system version
 * it depends on. With nothing scripted the machine is older than macOS 26.
 */
public final class SystemSpeechWorld {
    private SystemSpeechWorld() {}

    /**
     * Back to a system older than macOS 26 and the framework's first state (available from 26
     * on, nothing supported or installed, best format 16 kHz mono float, nothing scripted);
     * running downloads fail.
     */
    public static native void reset();

    /** The operating-system version every stand-in consults. */
    public static native void setSystemVersion(int major, int minor);

    /** Supports one more locale; a requested locale named by an equivalent maps to it. */
    public static native void supportLocale(String identifier, String[] equivalents);

    public static native void setInstalledLocales(String[] identifiers);

    /** Waits until at least count downloads run; false on time-out. */
    public static native boolean awaitInstallations(int count, long timeoutMillis);

    /** Sets the fraction completed of every running download. */
    public static native void setInstallationProgress(double fraction);

    /** Ends the oldest running download as installed; false when none runs. */
    public static native boolean completeInstallation();

    /**
     * The format the analyser prefers: 32-bit float (true) or 16-bit integer samples, at the
     * rate, with the channels, interleaved or not.
     */
    public static native void setBestAudioFormat(boolean floatSamples, double rate, int channels,
                                                 boolean interleaved);

    /** The words spoken into the audio: each sounding stretch becomes the next one. */
    public static native void setWords(String[] words, double[] confidences);

    /**
     * The next analysis yields one result per run, in place of what it hears: run i is texts[i]
     * with confidences[i] (NaN: none) and the range from starts[i] for durations[i] seconds
     * (NaN start: no range).
     */
    public static native void scriptAnalysis(String[] texts, double[] confidences,
                                             double[] starts, double[] durations);
}
