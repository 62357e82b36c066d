package com.quorvane.tessel.testkit;

/** Loads the audio library under test and the test kit, once per JVM. */
public final class Native {
    private static boolean loaded;

    private Native() {}

    public static synchronized void load() {
        if (loaded) return;
        System.load(System.getProperty("tessel.audio"));
        System.load(System.getProperty("tessel.testkit"));
        loaded = true;
    }
}
