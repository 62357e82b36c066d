package com.quorvane.tessel.ai.privacy.mac;

/**
 * Native of sensitive-text detection. The JVM program loads libtessel_audio first.
 */
public final class DetectNative {
    private DetectNative() {}

    /**
     * Where the text holds phone numbers, postal addresses and, when names is true, personal
     * names: a JSON array of objects with "start" and "end" (offsets in UTF-16 code units, as
     * String indexes them) and "kind" ("PHONE", "ADDRESS" or "NAME"); the detector's findings
     * come first, then the names; findings may overlap. "[]" for none; null for a null text or
     * a failure.
     */
    public static native String scan(String text, boolean names);
}
