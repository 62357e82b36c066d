package com.quorvane.tessel.core.audio.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import java.util.Arrays;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class EchoCancellationTest {
    @BeforeAll
    static void load() {
        Native.load();
    }

    private static float[] filled(int length, float value) {
        float[] samples = new float[length];
        Arrays.fill(samples, value);
        return samples;
    }

    @Test
    void cancelsTheEchoOfGatedNoiseFrameByFrame() {
        int rate = 16000;
        int frame = 160;
        int length = rate * 10;
        int delay = rate * 40 / 1000;
        Random random = new Random(11);
        float[] far = new float[length];
        for (int i = 0; i < length; i++) {
            // Bursts of noise in a syllable rhythm: 150 ms on, 100 ms off.
            far[i] = (i % 4000) < 2400 ? (float) (random.nextGaussian() * 0.1) : 0f;
        }
        int handle = MacAudioNative.aecCreate(rate);
        assertTrue(handle >= 1);
        double echoPower = 0;
        double outPower = 0;
        for (int at = 0; at < length; at += frame) {
            float[] near = new float[frame];
            for (int i = 0; i < frame; i++) {
                near[i] = at + i >= delay ? 0.5f * far[at + i - delay] : 0f;
            }
            float[] echo = near.clone();
            assertEquals(0, MacAudioNative.aecProcess(handle, Arrays.copyOfRange(far, at, at + frame), near));
            if (at >= length / 2) {
                for (int i = 0; i < frame; i++) {
                    echoPower += echo[i] * echo[i];
                    outPower += near[i] * near[i];
                    assertTrue(Float.isFinite(near[i]));
                }
            }
        }
        MacAudioNative.aecDestroy(handle);
        assertTrue(10 * Math.log10(echoPower / Math.max(outPower, 1e-30)) >= 20,
                "echo " + echoPower + ", out " + outPower);
    }

    @Test
    void handlesCountUpAndAreNotReusedAfterADestroy() {
        int first = MacAudioNative.aecCreate(16000);
        MacAudioNative.aecDestroy(first);
        int second = MacAudioNative.aecCreate(48000);
        int third = MacAudioNative.aecCreate(16000);
        assertTrue(first >= 1);
        assertEquals(first + 1, second);
        assertEquals(second + 1, third);
        MacAudioNative.aecDestroy(second);
        MacAudioNative.aecDestroy(third);
        MacAudioNative.aecDestroy(third);  // unknown now: nothing happens
    }

    @Test
    void refusalsLeaveBothArraysAsTheyWere() {
        int handle = MacAudioNative.aecCreate(48000);
        float[] far = filled(479, 0.25f);
        float[] near = filled(480, 0.5f);
        assertEquals(-2, MacAudioNative.aecProcess(handle, far, near));
        assertArrayEquals(filled(479, 0.25f), far);
        assertArrayEquals(filled(480, 0.5f), near);

        float[] shortNear = filled(479, 0.5f);
        assertEquals(-8, MacAudioNative.aecProcess(handle, filled(480, 0.25f), shortNear));
        assertArrayEquals(filled(479, 0.5f), shortNear);
        assertEquals(-8, MacAudioNative.aecProcess(handle, new float[0], new float[0]));

        assertEquals(-2, MacAudioNative.aecProcess(handle, null, near));
        assertEquals(-2, MacAudioNative.aecProcess(handle, filled(480, 0.25f), null));
        assertEquals(-2, MacAudioNative.aecProcess(handle, null, null));
        assertArrayEquals(filled(480, 0.5f), near);

        assertEquals(-1, MacAudioNative.aecProcess(handle + 1000, filled(480, 0.25f), near));
        assertArrayEquals(filled(480, 0.5f), near);
        MacAudioNative.aecDestroy(handle);
        assertEquals(-1, MacAudioNative.aecProcess(handle, filled(480, 0.25f), near));
        assertArrayEquals(filled(480, 0.5f), near);
    }

    @Test
    void destroyOnAnotherThreadDuringProcessingIsSafe() throws Exception {
        int handle = MacAudioNative.aecCreate(48000);
        CountDownLatch running = new CountDownLatch(20);
        AtomicInteger last = new AtomicInteger();
        Thread worker = new Thread(() -> {
            float[] far = new float[480];
            for (int n = 0; ; n++) {
                for (int i = 0; i < 480; i++) {
                    far[i] = (float) (0.3 * Math.sin(0.05 * (n * 480 + i)));
                }
                float[] near = far.clone();
                int code = MacAudioNative.aecProcess(handle, far, near);
                if (code != 0) {
                    last.set(code);
                    return;
                }
                running.countDown();
            }
        });
        worker.start();
        running.await();
        MacAudioNative.aecDestroy(handle);
        worker.join();
        assertEquals(-1, last.get());
        assertEquals(-1, MacAudioNative.aecProcess(handle, new float[480], new float[480]));
    }
}
