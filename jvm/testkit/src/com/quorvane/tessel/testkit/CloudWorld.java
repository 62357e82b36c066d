package com.quorvane.tessel.testkit;

/** Scripts the simulated iCloud: the account, the server and held sends. */
public final class CloudWorld {
    private CloudWorld() {}

    /** An empty server, an available account, the app's signature, nothing held or failing. */
    public static native void reset();

    /** The account status (0 undetermined, 1 available, 2 restricted, 3 none, 4 unavailable). */
    public static native void setAccountStatus(int status);

    /** From now on sends wait at their start until released (false). */
    public static native void holdSends(boolean hold);

    /** Waits until a send is held. */
    public static native void awaitHeldSend();

    /** The sync engines alive now. */
    public static native int liveEngines();
}
