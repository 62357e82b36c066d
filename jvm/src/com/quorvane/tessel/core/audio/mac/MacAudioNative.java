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
}
