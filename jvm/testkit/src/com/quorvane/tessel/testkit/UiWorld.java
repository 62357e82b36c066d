package com.quorvane.tessel.testkit;

/**
 * Scripts the simulated application that libtessel_audio's user-interface natives see: the
 * application object, its menu bar, the user's appearance and languages.
 */
public final class UiWorld {
    private UiWorld() {}

    /** Creates the application object; requests waiting for it run on the main queue. */
    public static native void createApplication();

    /** Ends the application object; later requests wait for a new one. */
    public static native void destroyApplication();

    /** Requests that wait for the application object. */
    public static native int applicationWaiters();

    /** Waits (at most five seconds) until no request waits, then until the main queue settles. */
    public static native void awaitReady();

    /**
     * Gives the application a menu bar with the top-level items (the first holding the
     * application menu with appItems, every other one an empty menu).
     */
    public static native void installMenuBar(String[] appItems, String[] topItems);

    /** Creates the application object and its menu bar in one step of the main queue. */
    public static native void createApplicationWithMenuBar(String[] appItems, String[] topItems);

    /** The titles of the application menu's items. */
    public static native String[] appMenuTitles();

    /** Chooses the application menu's item with the identifier. */
    public static native void chooseAppMenuItem(String identifier);

    /** Sets the appearance by name ("NSAppearanceNameDarkAqua", ...). */
    public static native void setAppearance(String name);

    /** Posts the distributed notification with the name, as the system does for the user. */
    public static native void postDistributed(String name);

    /**
     * Sets LANGUAGE and LANG of this process (null unsets one) and makes the platform read the
     * user's languages from them again.
     */
    public static native void useLocale(String language, String lang);

    /**
     * Opens a window with the title whose accessibility children are one static text with the
     * value; returns nothing, the window stays until the application ends.
     */
    public static native void openWindowWithText(String title, String value);
}
