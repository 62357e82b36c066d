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

    /** Puts a translucent sidebar backdrop behind the content of the window with the title. */
    public static native void sidebarMaterial(String windowTitle);

    /** 0 pending (or never asked), 1 applied, -1 failed (no such window or no title). */
    public static native int sidebarMaterialState(String windowTitle);

    /** Disables the window's zoom button and keeps it out of full screen. */
    public static native void lockZoom(String windowTitle);

    /** 0 pending (or never asked), 1 applied, -1 failed. */
    public static native int lockZoomState(String windowTitle);

    /** Makes the window a floating, all-spaces, non-activating panel. */
    public static native void floatPanel(String windowTitle);

    /** 0 pending (or never asked), 1 applied, -1 failed. */
    public static native int floatPanelState(String windowTitle);

    /**
     * The window's panel properties: 1 all spaces, 2 full-screen auxiliary, 4 stays when the
     * app deactivates, 8 not in the Window menu, 16 floating, 32 a panel, 64 key, 128
     * non-activating; -1 when no window has the title.
     */
    public static native int floatPanelFlags(String windowTitle);

    /** Gives the window the keyboard focus, remembering the application that was in front. */
    public static native void focusPanel(String windowTitle);

    /** Hands the focus back to the application remembered by focusPanel, if it still runs. */
    public static native void restoreFocus();

    /** Starts a dump of the accessibility tree of the window with the title. */
    public static native void axDump(String windowTitle);

    /** The finished dump's lines joined by LF, or null while none is finished. */
    public static native String axResult();

    /** Asks assistive technology to speak the text at high priority. */
    public static native void announce(String text);
}
