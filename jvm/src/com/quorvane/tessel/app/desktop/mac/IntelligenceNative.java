package com.quorvane.tessel.app.desktop.mac;

/**
 * Natives of the language-model jobs: the system's on-device model writes text in jobs that run on
 * their own and are polled. No method throws. The JVM program loads libtessel_audio first.
 */
public final class IntelligenceNative {
    private IntelligenceNative() {}

    /**
     * 0 available; 1 device not eligible; 2 Apple Intelligence not enabled; 3 model not ready; 4
     * system older than macOS 26; 5 unavailable for another reason.
     */
    public static native int availability();

    /** The model's context size in tokens. */
    public static native int contextSize();

    /**
     * Starts a job writing a reply to the prompt under the instructions, at most maxTokens long
     * when it is 1 or more. Returns the job's handle (1 or more), or 0 when a string cannot be
     * read.
     */
    public static native long start(String instructions, String prompt, int maxTokens);

    /**
     * The job's record, a JSON object: "text" the reply so far, "done", "error" (0 none, 1 context
     * exceeded, 2 guardrail or refusal, 3 rate limited or concurrent requests, 4 unsupported
     * language, 5 assets unavailable, 6 system older than macOS 26, 9 other or unknown job) and
     * "message". Null when it cannot be made.
     */
    public static native String poll(long job);

    /** Forgets the job and stops it; later polls answer the unknown-job record. */
    public static native void release(long job);
}
