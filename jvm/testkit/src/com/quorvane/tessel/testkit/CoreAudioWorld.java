package com.quorvane.tessel.testkit;

/** Scripts the simulated Core Audio world that libtessel_audio sees. */
public final class CoreAudioWorld {
    private CoreAudioWorld() {}

    /** Back to a machine with no devices and no processes. */
    public static native void reset();

    /**
     * Adds a device and returns its object id. A null uid or name cannot be read; the channel
     * counts are those of the input stream buffers (none: an output-only device).
     */
    public static native int addDevice(String uid, String name, int[] inputChannels);

    /** Adds an audio process; a null bundle identifier gives no text, pid -1 is unreadable. */
    public static native int addProcess(String bundleID, int pid, boolean output, boolean input);

    public static native void setDefaultInputDevice(int device);
}
