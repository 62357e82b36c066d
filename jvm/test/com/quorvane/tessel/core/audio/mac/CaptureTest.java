package com.quorvane.tessel.core.audio.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.CoreAudioWorld;
import com.quorvane.tessel.testkit.EngineWorld;
import com.quorvane.tessel.testkit.NativeHeap;
import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.TapHardware;
import java.util.Arrays;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class CaptureTest {
    private static final double AMPLITUDE = 0.25;

    private int player;
    private int radio;
    private int other;
    private int usbMic;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    void machine() {
        CoreAudioWorld.reset();
        EngineWorld.reset();
        int speakers = CoreAudioWorld.addDevice("speakers", "Speakers", new int[0]);
        TapHardware.setDefaultSystemOutputDevice(speakers);
        usbMic = CoreAudioWorld.addDevice("usb-mic", "USB Mic", new int[] {2});
        player = CoreAudioWorld.addProcess("com.example.player", 100, true, false);
        other = CoreAudioWorld.addProcess("org.other.app", 200, true, false);
        radio = CoreAudioWorld.addProcess("com.example.radio", 300, true, false);
        TapHardware.playTone(player, 440, AMPLITUDE);
        TapHardware.playTone(radio, 880, AMPLITUDE);
        TapHardware.playTone(other, 3000, AMPLITUDE);
    }

    @AfterEach
    void emptyMachine() {
        CoreAudioWorld.reset();
        EngineWorld.reset();
    }

    private static double tone(double hz, long frame, double rate) {
        return AMPLITUDE * Math.sin(2 * Math.PI * hz * frame / rate);
    }

    @ParameterizedTest
    @CsvSource({"48000, true, 125, 3", "44100, true, 125, 3", "44100, false, 1, 1",
                "48000, false, 1, 1"})
    void aTapOnAPrefixMixesBothApplicationsAtTheTapsRate(
            double rate, boolean interleaved, int numer, int denom) {
        TapHardware.setHostTimeBase(numer, denom);
        TapHardware.setTapFormat(rate, 2, interleaved);
        int handle = MacAudioNative.tapOpen("com.example.");
        assertTrue(handle > 0, "handle " + handle);
        assertEquals(rate, MacAudioNative.captureRate(handle));

        int frames = (int) (rate / 100);  // 10 ms per cycle
        assertEquals(4, TapHardware.runIOCycles(4, frames));
        float[] samples = new float[frames];
        long[] end = {-1};
        long previous = 0;
        for (int chunk = 0; chunk < 4; chunk++) {
            assertEquals(frames, MacAudioNative.captureRead(handle, samples, end));
            if (chunk > 0) assertEquals(10_000_000L, end[0] - previous, "chunk " + chunk);
            previous = end[0];
            for (int i = 0; i < frames; i++) {
                long frame = (long) chunk * frames + i;
                double expected = tone(440, frame, rate) + tone(880, frame, rate);
                assertEquals(expected, samples[i], 1e-5, "frame " + frame);
            }
        }
        assertEquals(0, MacAudioNative.captureRead(handle, samples, end));
        assertEquals(0, end[0]);
        MacAudioNative.captureClose(handle);
        assertEquals(0, TapHardware.liveObjects());
    }

    @Test
    void partialReadsEndAtTheirLastSample() {
        TapHardware.setHostTimeBase(1, 1);
        int handle = MacAudioNative.tapOpen("com.example");
        TapHardware.runIOCycles(1, 480);
        float[] half = new float[240];
        long[] first = {0};
        long[] second = {0};
        assertEquals(240, MacAudioNative.captureRead(handle, half, first));
        assertEquals(240, MacAudioNative.captureRead(handle, half, second));
        assertEquals(5_000_000L, second[0] - first[0]);
        MacAudioNative.captureClose(handle);
    }

    @Test
    void aNullPrefixTapsAllSystemOutputLikeTheEmptyOne() {
        for (String prefix : new String[] {null, ""}) {
            int handle = MacAudioNative.tapOpen(prefix);
            assertTrue(handle > 0);
            TapHardware.runIOCycles(1, 480);
            float[] samples = new float[480];
            assertEquals(480, MacAudioNative.captureRead(handle, samples, new long[1]));
            double expected = tone(440, 7, 48000) + tone(880, 7, 48000) + tone(3000, 7, 48000);
            assertEquals(expected, samples[7], 1e-5);
            MacAudioNative.captureClose(handle);
        }
    }

    @Test
    void failedOpensConsumeNoHandleAndAPrefixThatCannotBePassedWholeOpensNothing() {
        int first = MacAudioNative.tapOpen("com.example");
        assertEquals(-60, MacAudioNative.tapOpen("com.nobody"));
        // Cut at U+0000, this prefix would open a tap on all system output.
        assertEquals(-1, MacAudioNative.tapOpen("\u0000com.example"));
        assertEquals(-72, MacAudioNative.micOpen("no-such-mic"));
        assertEquals(2, TapHardware.liveObjects());  // the first tap and its aggregate device
        int second = MacAudioNative.tapOpen("com.example");
        assertEquals(first + 1, second);
        MacAudioNative.captureClose(first);
        MacAudioNative.captureClose(second);
        MacAudioNative.captureClose(second);
        assertEquals(0, TapHardware.liveObjects());
    }

    @Test
    void readingAnUnknownHandleLeavesTheSamplesAndWritesZeroTime() {
        float[] samples = {1, 2, 3};
        long[] end = {77};
        assertEquals(-1, MacAudioNative.captureRead(987654, samples, end));
        assertArrayEquals(new float[] {1, 2, 3}, samples);
        assertEquals(0, end[0]);
        assertEquals(-1, MacAudioNative.captureRead(987654, null, end));
        assertEquals(0.0, MacAudioNative.captureRate(987654));
        assertEquals(0, MacAudioNative.captureDropped(987654));
        MacAudioNative.captureClose(987654);
    }

    @Test
    void aReadOfNothingLeavesTheArrayAsItWas() {
        int handle = MacAudioNative.tapOpen("");
        float[] samples = {5, 6};
        long[] end = {9};
        assertEquals(0, MacAudioNative.captureRead(handle, samples, end));
        assertArrayEquals(new float[] {5, 6}, samples);
        assertEquals(0, end[0]);
        TapHardware.runIOCycles(1, 480);
        assertEquals(0, MacAudioNative.captureRead(handle, new float[0], end));
        assertEquals(0, MacAudioNative.captureRead(handle, null, end));
        assertEquals(2, MacAudioNative.captureRead(handle, samples, end));
        assertEquals(2, MacAudioNative.captureRead(handle, samples, null));  // no out-value array
        assertEquals(2, MacAudioNative.captureRead(handle, samples, new long[0]));
        MacAudioNative.captureClose(handle);
    }

    @Test
    void aSlowReaderLosesWholeOldChunks() {
        int handle = MacAudioNative.tapOpen("");
        TapHardware.runIOCycles(3, 1_000_000);
        assertEquals(1_000_000L, MacAudioNative.captureDropped(handle));
        MacAudioNative.captureClose(handle);
    }

    @Test
    void theDefaultMicrophoneDeliversTheFirstChannelOfAStereoInput() {
        TapHardware.setHostTimeBase(1, 1);
        EngineWorld.setInputFormat(44100, 2);
        int handle = MacAudioNative.micOpen(null);
        assertTrue(handle > 0);
        assertEquals(0, EngineWorld.selectedDevice());
        assertEquals(44100.0, MacAudioNative.captureRate(handle));
        float[] stereo = new float[2 * 441];
        Arrays.fill(stereo, 0, 441, 0.5f);
        Arrays.fill(stereo, 441, 882, -1f);
        assertEquals(1, EngineWorld.render(stereo, 2, 1_000_000_000L, true));
        float[] samples = new float[1000];
        long[] end = {0};
        assertEquals(441, MacAudioNative.captureRead(handle, samples, end));
        assertEquals(0.5f, samples[0]);
        assertEquals(0.5f, samples[440]);
        assertEquals(1_010_000_000L, end[0]);
        MacAudioNative.captureClose(handle);
        assertEquals(0, EngineWorld.liveEngines());
    }

    @Test
    void aMicrophoneReopensOnAConfigurationChangeAndKeepsWhatWasQueued() {
        int handle = MacAudioNative.micOpen("usb-mic");
        assertEquals(usbMic, EngineWorld.selectedDevice());
        EngineWorld.render(new float[] {0.1f, 0.2f}, 1, 5, true);
        EngineWorld.setInputFormat(16000, 1);
        assertEquals(1, EngineWorld.postConfigurationChange());
        assertEquals(16000.0, MacAudioNative.captureRate(handle));
        assertEquals(usbMic, EngineWorld.selectedDevice());
        EngineWorld.render(new float[] {0.3f}, 1, 5, true);
        float[] samples = new float[8];
        long[] end = {0};
        assertEquals(2, MacAudioNative.captureRead(handle, samples, end));
        assertEquals(0.2f, samples[1]);
        assertEquals(1, MacAudioNative.captureRead(handle, samples, end));
        assertEquals(0.3f, samples[0]);
        MacAudioNative.captureClose(handle);
        assertEquals(0, EngineWorld.liveEngines());
    }

    @Test
    void aFailedReopenMakesEveryReadReportMinusTwo() {
        int handle = MacAudioNative.micOpen("");
        EngineWorld.render(new float[] {0.1f}, 1, 5, true);
        EngineWorld.failStart(true);
        EngineWorld.postConfigurationChange();
        float[] samples = {4};
        long[] end = {3};
        for (int i = 0; i < 2; i++) {
            assertEquals(-2, MacAudioNative.captureRead(handle, samples, end));
            assertEquals(4f, samples[0]);
            assertEquals(0, end[0]);
        }
        assertEquals(0, EngineWorld.liveEngines());
        MacAudioNative.captureClose(handle);
        assertEquals(-1, MacAudioNative.captureRead(handle, samples, end));
    }

    @Test
    void openingAndClosingTapsKeepsNoMemoryPerCall() {
        double growth = NativeHeap.growthPerCall(10_000,
                () -> MacAudioNative.captureClose(MacAudioNative.tapOpen("com.example")));
        assertTrue(growth < 100, growth + " bytes a call");
    }
}
