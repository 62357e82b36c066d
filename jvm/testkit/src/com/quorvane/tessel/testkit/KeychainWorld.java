package com.quorvane.tessel.testkit;

/**
 * Scripts the Security stand-in's keychain (which store, the entitlement, the calls made) and
 * the LocalAuthentication stand-in's biometry and prompts.
 */
public final class KeychainWorld {
    private KeychainWorld() {}

    /** The app's signature, an empty in-memory keychain, no keys, no biometry, no prompts. */
    public static native void reset();

    /** Grants (true) or removes the entitlement of the data-protection keychain. */
    public static native void setEntitled(boolean entitled);

    /** Items from now on live in the session's Secret Service, as in the product. */
    public static native void useSecretService();

    /**
     * Stores a plain item of size bytes, all equal to fill, without the bytes ever being on the
     * Java heap: a status.
     */
    public static native int setFilled(String service, String account, int size, byte fill);

    /** How many item look-ups (SecItemCopyMatching) were made since the last call. */
    public static native int takeLookups();

    /** Enrols fingerprints (true) or removes them all. */
    public static native void setBiometryEnrolled(boolean enrolled);

    /** The answer the next biometric prompt gets: 0 approved, 1 cancelled, 2 no match. */
    public static native void answerPrompt(int answer);

    /** The reasons of the prompts shown since the last call, oldest first. */
    public static native String[] takePromptReasons();
}
