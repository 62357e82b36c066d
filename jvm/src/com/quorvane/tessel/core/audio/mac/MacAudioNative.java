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

    /** The microphone permission: 0 not yet asked, 1 authorised, 2 refused or restricted. */
    public static native int micPermission();

    /** Asks for the microphone permission; blocks until the user answers: 1 granted, 2 not. */
    public static native int micRequest();

    /** The host time in nanoseconds (an unsigned count), the clock of every capture stamp. */
    public static native long hostNanos();

    /**
     * Begins a process activity that keeps the system from idle sleep while recording; a null
     * reason counts as the empty text. Returns the activity's handle (at least 1).
     */
    public static native int activityBegin(String reason);

    /** Ends the activity; an unknown or already ended handle does nothing. */
    public static native void activityEnd(int handle);

    /** The thermal state: 0 nominal, 1 fair, 2 serious, 3 critical. */
    public static native int thermalState();

    /** 1 when low-power mode is on, else 0. */
    public static native int lowPower();

    /**
     * Schedules opening the URL in the user's default handler and returns 0; -1 when the text
     * (null counts as the empty text) is no URL. Whether it could be opened is not reported.
     */
    public static native int openUrl(String url);

    /**
     * Writes the process's resident memory now and at its peak (bytes; the peak -1 when the
     * kernel does not report it), and its user and system CPU times (microseconds) into
     * elements 0 to 3. Returns 0, -2 when the array has fewer than four elements (it is then
     * left untouched), -1 when the kernel could not be asked.
     */
    public static native int processStats(long[] stats);

    /** Makes an echo canceller for 10 ms mono frames at the rate; its handle, or -1. */
    public static native int aecCreate(int sampleRate);

    /**
     * Cancels the far end's echo in one 10 ms frame of the near end, which is overwritten with
     * the result on success. Returns 0, -1 for an unknown handle, -2 when the far end is shorter
     * than the near end, or the processing library's negative code (-8 when the near end is not
     * exactly rate / 100 samples, -7 for a rate it cannot run at); the near end is changed only
     * on 0.
     */
    public static native int aecProcess(int handle, float[] farEnd, float[] nearEnd);

    /** Destroys the echo canceller; an unknown handle does nothing. */
    public static native void aecDestroy(int handle);
}
