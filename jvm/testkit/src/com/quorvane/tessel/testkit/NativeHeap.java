package com.quorvane.tessel.testkit;

/** What the process's C heap holds, for tests of natives that must keep nothing per call. */
public final class NativeHeap {
    private NativeHeap() {}

    /** The bytes the C allocator has handed out and not had back, over all its arenas. */
    public static native long bytesInUse();

    /**
     * The heap's growth per call, in bytes, over {@code times} calls of {@code call}, after as many
     * calls again to fill whatever a native keeps up to a bound. Of three such rounds the median
     * counts: the JVM's own one-off allocations and releases (compiling the loop) move one of
     * them either way, while memory kept per call grows in all.
     */
    public static double growthPerCall(int times, Runnable call) {
        return growthPerCall(times, call, () -> {});
    }

    /** As above, with {@code settle} run before each reading to finish what the calls queued. */
    public static double growthPerCall(int times, Runnable call, Runnable settle) {
        for (int i = 0; i < times; i++) call.run();
        settle.run();
        long[] growth = new long[3];
        for (int round = 0; round < growth.length; round++) {
            long before = bytesInUse();
            for (int i = 0; i < times; i++) call.run();
            settle.run();
            growth[round] = bytesInUse() - before;
        }
        java.util.Arrays.sort(growth);
        return (double) growth[1] / times;
    }
}
