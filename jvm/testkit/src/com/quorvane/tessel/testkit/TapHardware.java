package com.quorvane.tessel.testkit;

/**
 * Scripts the simulated audio hardware behind system taps: the host clock, the default output
 * device, the taps' format, what each process plays, and the IO cycles. CoreAudioWorld.reset()
 * brings all of it back to the start.
 */
public final class TapHardware {
    private TapHardware() {}

    /** Host ticks to nanoseconds: ticks × numer / denom (125/3 at first). */
    public static native void setHostTimeBase(int numer, int denom);

    public static native void setDefaultSystemOutputDevice(int device);

    /** The 32-bit float format of the taps created from now on. */
    public static native void setTapFormat(double rate, int channels, boolean interleaved);

    /** Makes the process play a sine of the frequency and amplitude on every channel. */
    public static native void playTone(int process, double hz, double amplitude);

    /**
     * Makes the process play the samples (mono at sampleRate, on every channel) from the first
     * frame of the device that taps it, at whatever rate it runs (the nearest earlier sample),
     * and silence after them.
     */
    public static native void playSamples(int process, float[] samples, double sampleRate);

    /** Runs IO cycles of the frames on every aggregate device; returns the blocks called. */
    public static native int runIOCycles(int cycles, int frames);

    /** The number of live process taps and aggregate devices together. */
    public static native int liveObjects();
}
