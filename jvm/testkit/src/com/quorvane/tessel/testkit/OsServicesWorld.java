package com.quorvane.tessel.testkit;

/**
 * Scripts the simulated OS services that libtessel_audio sees: capture authorisation, the
 * process information (activities, thermal state, low-power mode) and the workspace.
 */
public final class OsServicesWorld {
    private OsServicesWorld() {}

    /** Back to an authorised, cool, mains-powered machine with no activities and no opened URLs. */
    public static native void reset();

    /** Sets the microphone permission: 0 not determined, 1 restricted, 2 denied, 3 authorised. */
    public static native void setMicAuthorization(int status);

    /** Waits until at least count permission requests wait for the user; false on time-out. */
    public static native boolean awaitMicRequests(int count, long timeoutMillis);

    /** The user answers every waiting permission request. */
    public static native void answerMicRequests(boolean granted);

    /** The options of each activity begun since the reset, in order. */
    public static native long[] activityOptions();

    /** The reason of each activity begun since the reset, in order. */
    public static native String[] activityReasons();

    /** How often each activity begun since the reset was ended, in order. */
    public static native int[] activityEndCounts();

    /** Sets the thermal state: 0 nominal to 3 critical. */
    public static native void setThermalState(int state);

    public static native void setLowPowerMode(boolean enabled);

    /** Waits until the main queue has run every block queued so far. */
    public static native void drainMainQueue();

    /** The URLs the workspace opened since the reset, in order. */
    public static native String[] openedUrls();

    /** For each opened URL, whether it was opened on the main thread. */
    public static native boolean[] openedOnMainThread();
}
