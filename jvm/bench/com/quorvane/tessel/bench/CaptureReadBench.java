package com.quorvane.tessel.bench;

import com.quorvane.tessel.core.audio.mac.MacAudioNative;
import com.quorvane.tessel.testkit.CoreAudioWorld;
import com.quorvane.tessel.testkit.JniBaseline;
import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.TapHardware;

/**
 * Times a captureRead round trip of 480 samples (one 10 ms chunk at 48 kHz) against the least
 * a native can do with the same array: take its elements, copy 480 floats in, copy them back.
 * Run by hand (the jvm_bench target); prints nanoseconds per call.
 */
public final class CaptureReadBench {
    private static final int SAMPLES = 480;
    private static final int CHUNKS = 5000;  // within the queue's 2,880,000-sample limit
    private static final int ROUNDS = 40;

    private CaptureReadBench() {}

    public static void main(String[] args) {
        Native.load();
        CoreAudioWorld.reset();
        TapHardware.setDefaultSystemOutputDevice(
                CoreAudioWorld.addDevice("speakers", "Speakers", new int[0]));
        int handle = MacAudioNative.tapOpen("");
        if (handle <= 0) throw new IllegalStateException("tapOpen: " + handle);

        float[] samples = new float[SAMPLES];
        long[] end = new long[1];
        long readNanos = 0;
        long baselineNanos = 0;
        long calls = 0;
        for (int round = 0; round < ROUNDS; round++) {
            TapHardware.runIOCycles(CHUNKS, SAMPLES);
            long start = System.nanoTime();
            for (int i = 0; i < CHUNKS; i++) {
                if (MacAudioNative.captureRead(handle, samples, end) != SAMPLES) {
                    throw new IllegalStateException("short read");
                }
            }
            long read = System.nanoTime() - start;
            start = System.nanoTime();
            for (int i = 0; i < CHUNKS; i++) JniBaseline.copyInto(samples, end);
            long baseline = System.nanoTime() - start;
            if (round >= ROUNDS / 4) {  // the first rounds warm the JIT up
                readNanos += read;
                baselineNanos += baseline;
                calls += CHUNKS;
            }
        }
        MacAudioNative.captureClose(handle);
        CoreAudioWorld.reset();

        double read = (double) readNanos / calls;
        double baseline = (double) baselineNanos / calls;
        System.out.printf("captureRead of %d samples: %.0f ns per call (%.1f M samples/s)%n",
                SAMPLES, read, SAMPLES * 1e3 / read);
        System.out.printf("bare JNI float-array copy of %d samples: %.0f ns per call%n",
                SAMPLES, baseline);
        System.out.printf("overhead of the read over the bare copy: %.0f ns%n", read - baseline);
    }
}
