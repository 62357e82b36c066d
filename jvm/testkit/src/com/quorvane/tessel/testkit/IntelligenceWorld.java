package com.quorvane.tessel.testkit;

/**
 * Scripts the language-model stand-in that libtessel_audio sees, and the system version it
 * consults: availability, context size, and a scripted model whose replies stream as snapshots.
 */
public final class IntelligenceWorld {
    private IntelligenceWorld() {}

    /** Generation error kinds, in the order of the stand-in's enumeration. */
    public static final int EXCEEDED_CONTEXT_WINDOW_SIZE = 0;
    public static final int ASSETS_UNAVAILABLE = 1;
    public static final int GUARDRAIL_VIOLATION = 2;
    public static final int UNSUPPORTED_GUIDE = 3;
    public static final int UNSUPPORTED_LANGUAGE_OR_LOCALE = 4;
    public static final int DECODING_FAILURE = 5;
    public static final int RATE_LIMITED = 6;
    public static final int CONCURRENT_REQUESTS = 7;
    public static final int REFUSAL = 8;
    /** A failure that is no generation error. */
    public static final int OTHER_ERROR = -2;
    /** No failure: the reply ends after its snapshots. */
    public static final int NO_FAILURE = -1;

    /** Unavailability reasons. */
    public static final int DEVICE_NOT_ELIGIBLE = 0;
    public static final int INTELLIGENCE_NOT_ENABLED = 1;
    public static final int MODEL_NOT_READY = 2;
    public static final int OTHER_REASON = 3;

    /**
     * Waits for every running job to end, then goes back to this machine: a system older than
     * macOS 26, the model unavailable as not eligible, no model installed, no sessions recorded.
     * Jobs waiting at a gate go on at once.
     */
    public static native void reset();

    /** The system version every stand-in reports from now on. */
    public static native void setSystemVersion(int major, int minor);

    public static native void setAvailability(boolean available, int reason);

    public static native void setContextSize(long tokens);

    /**
     * Installs a model answering every request with the snapshots (a gated one waits for {@link
     * #openGate}), then the failure (a kind above with its description) or the end.
     */
    public static native void installModel(
            String[] snapshots, boolean[] gated, int failure, String description,
            boolean refuseConcurrentRequests);

    /** Lets count gated snapshots pass. */
    public static native void openGate(int count);

    /**
     * Waits until streams have reached a gate count times since the reset; false on time-out.
     */
    public static native boolean awaitGateArrivals(int count, long timeoutMillis);

    /** Waits until every job's generation has ended. */
    public static native void awaitIdle();

    /** The instructions of each request since the reset, in order. */
    public static native String[] sessionInstructions();

    /** The prompt of each request since the reset, in order. */
    public static native String[] sessionPrompts();

    /** The token limit of each request since the reset, 0 where it had none. */
    public static native int[] sessionTokenLimits();

    /** How many snapshots each request since the reset delivered. */
    public static native int[] sessionSnapshotsDelivered();

    /** The streams neither read to their end nor abandoned. */
    public static native int openStreams();
}
