package com.quorvane.tessel.app.desktop.mac;

/**
 * Natives of the audio library's user-interface integration: the platform's appearance, the
 * user's language and the application menu. Every call returns at once; the work on the
 * platform's user interface runs on its main thread once the application has started.
 */
public final class MacUiNative {
    private MacUiNative() {}

    /** Installs the system observers and takes the first appearance snapshot (once). */
    public static native void start();

    /** The number of appearance snapshots so far; it moves whenever the look may have changed. */
    public static native int version();

    /**
     * The snapshot's flags: 1 dark, 2 reduce transparency, 4 reduce motion, 8 increase contrast,
     * 16 differentiate without colour, 32 VoiceOver, 64 full keyboard access.
     */
    public static native int flags();

    /**
     * Copies the first colours of the snapshot (24 system colours as packed ARGB) into the array
     * and returns their count (24, or 0 before the first snapshot); -1 when the array could not
     * be had.
     */
    public static native int colors(int[] colors);

    /** "pt-BR" or "en", whichever suits the user's languages; null when neither does. */
    public static native String preferredLanguage();

    /**
     * Translates the application menu's items by the pairs (lines of from TAB to, "{app}"
     * standing for the application's name) and makes the menus titled windowTitle and
     * helpTitle the application's Window and Help menus.
     */
    public static native void appMenu(String pairs, String windowTitle, String helpTitle);

    /** Shows the updates item below About with the title; the empty text removes it. */
    public static native void appUpdates(String title);

    /** Clicks on the updates item so far. */
    public static native int updatesRequests();
}
