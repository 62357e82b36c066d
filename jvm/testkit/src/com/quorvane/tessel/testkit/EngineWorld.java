package com.quorvane.tessel.testkit;

/** Scripts the simulated audio engines behind microphones. */
public final class EngineWorld {
    private EngineWorld() {}

    /** Every input delivers 48000 Hz mono again; nothing fails. */
    public static native void reset();

    /** The format the input node delivers (for every device). */
    public static native void setInputFormat(double rate, int channels);

    /** From now on engines fail to start, or start again. */
    public static native void failStart(boolean fail);

    /**
     * Hands every running engine's input tap one buffer, on the calling thread: the samples are
     * channel after channel, each of samples.length / channels frames. Returns the taps called.
     */
    public static native int render(float[] samples, int channels, long hostTime,
                                    boolean hostTimeValid);

    /** Posts a configuration change for every running engine; returns the posts. */
    public static native int postConfigurationChange();

    /** The engines that exist now. */
    public static native int liveEngines();

    /** The device selected on the first live engine's input unit, or 0 when none was. */
    public static native int selectedDevice();
}
