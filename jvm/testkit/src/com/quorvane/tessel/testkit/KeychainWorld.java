package com.quorvane.tessel.testkit;

/** Scripts the Security stand-in's keychain: which store, the entitlement, the calls made. */
public final class KeychainWorld {
    private KeychainWorld() {}

    /** The app's signature, an empty in-memory keychain, no recorded calls. */
    public static native void reset();

    /** Grants (true) or removes the entitlement of the data-protection keychain. */
    public static native void setEntitled(boolean entitled);

    /** Items from now on live in the session's Secret Service, as in the product. */
    public static native void useSecretService();

    /** How many item look-ups (SecItemCopyMatching) were made since the last call. */
    public static native int takeLookups();
}
