package com.quorvane.tessel.core.sync.mac;

/**
 * Natives of cloud sync. A session is driven by commands (open happens on open, then fetch,
 * send and delete zone, one at a time) and reports everything as events, UTF-8 JSON documents
 * that the JVM polls. The JVM program loads libtessel_audio first.
 */
public final class SyncNative {
    private SyncNative() {}

    /** Whether this process's signature grants the sync container. */
    public static native boolean available();

    /**
     * Opens a session from the state its predecessor last reported (null or empty: none) and
     * starts its open command. Returns a handle of 1 or more, or -1.
     */
    public static native int open(byte[] savedState);

    /** Starts a fetch: 0, -1 unknown or closed session, -2 a command is running. */
    public static native int fetch(int handle);

    /** Starts a send of the request document: 0, -1, -2 as fetch, -3 the request was refused. */
    public static native int send(int handle, byte[] request);

    /** Starts deleting the sync zone: 0, -1, -2 as fetch. */
    public static native int deleteZone(int handle);

    /**
     * The oldest event, waiting up to the time-out; null when there is none. Element 0 of
     * status receives 0 (an event), 1 (timed out), -1 (unknown or closed session) or -2 (no
     * memory for the event).
     */
    public static native byte[] poll(int handle, int timeoutMillis, int[] status);

    /** Closes the session; an unknown handle does nothing. */
    public static native void close(int handle);

    /**
     * The iCloud account as UTF-8 text: "AVAILABLE " and the user's digest, "NO_ACCOUNT",
     * "RESTRICTED", "UNAVAILABLE", "OFFLINE" (also when it takes longer than the time-out) or
     * "NOT_ENTITLED"; null without memory.
     */
    public static native byte[] user(int timeoutMillis);
}
