package com.quorvane.tessel.testkit;

/**
 * Scripts the main bundle and the simulated software-update framework that libtessel_update
 * sees. The application object is scripted through {@link UiWorld}.
 */
public final class UpdateWorld {
    private static boolean loaded;

    private UpdateWorld() {}

    /** Loads the update library under test, then the audio library and the test kit. */
    public static synchronized void load() {
        if (!loaded) {
            System.load(System.getProperty("tessel.update"));
            loaded = true;
        }
        Native.load();
    }

    /** The main bundle from now on: the X.app folder; null: the process runs outside a bundle. */
    public static native void setMainBundle(String path);

    /** Back to the bundle around the process's executable. */
    public static native void clearMainBundle();

    /** Forgets the controllers made, the checks and the relaunches. */
    public static native void reset();

    /**
     * Controllers made since the reset; -1 when one of them was not made on the main thread
     * with "start now", an updater delegate and no user-driver delegate.
     */
    public static native int controllers();

    /** Checks since the reset; -1 when one of them was off the main thread or had a sender. */
    public static native int checks();

    /**
     * Asks the updater's delegate whether to postpone the relaunch after an installed update:
     * 1 yes, 0 no, -1 no live updater.
     */
    public static native int askToPostponeRelaunch();

    /** Calls of the handed-over relaunch blocks since the reset; -1 when one was off main. */
    public static native int relaunches();
}
