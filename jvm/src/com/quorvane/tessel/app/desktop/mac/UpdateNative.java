package com.quorvane.tessel.app.desktop.mac;

/**
 * Natives of the update library: the software-update framework that the app bundle ships. Every
 * call returns at once; the framework's work runs on the platform's main thread once the
 * application has started.
 */
public final class UpdateNative {
    private UpdateNative() {}

    /**
     * Starts the updater (once) when the bundle's information dictionary names the update feed
     * (SUFeedURL) and the signing key (SUPublicEDKey); false, and nothing started, otherwise.
     */
    public static native boolean start();

    /** Asks for an update check on the user's behalf; nothing happens before the updater runs. */
    public static native void check();

    /** While busy, a relaunch after an installed update waits until the next call with false. */
    public static native void busy(boolean busy);
}
