package com.quorvane.tessel.core.stt.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.SystemSpeechWorld;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The system recogniser from the JVM, on the simulated Speech framework. */
class MacAppleSpeechNativeTest {
    private static final String RS = "\u001E";
    private static final String US = "\u001F";
    private static final String REQUIRES = "Apple speech transcription requires macOS 26";
    private static final double NONE = Double.NaN;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    @AfterEach
    void olderSystem() {
        SystemSpeechWorld.reset();
    }

    @Test
    void withNothingDrivingTheFrameworkTheSystemIsTooOld() {
        assertEquals(0, MacAppleSpeechNative.status("en-US"));
        assertEquals(-1, MacAppleSpeechNative.install("en-US"));
        assertEquals(REQUIRES, MacSpeechNative.error());
        assertEquals(-1, MacAppleSpeechNative.open("en-US"));
        assertEquals(REQUIRES, MacSpeechNative.error());
        assertEquals(-1.0, MacAppleSpeechNative.installProgress(1));
        assertEquals("unknown installation 1", MacSpeechNative.error());
        assertNull(MacAppleSpeechNative.transcribe(1, new float[16000]));
        assertEquals(REQUIRES, MacSpeechNative.error());
        assertEquals(0.0, MacAppleSpeechNative.confidence(1));
        MacAppleSpeechNative.close(1);
    }

    @Test
    void nullArgumentsAreRefusedWithoutACall() {
        SystemSpeechWorld.setSystemVersion(26, 0);
        MacAppleSpeechNative.open("xx");
        String before = MacSpeechNative.error();
        assertEquals(0, MacAppleSpeechNative.status(null));
        assertEquals(-1, MacAppleSpeechNative.install(null));
        assertEquals(-1, MacAppleSpeechNative.open(null));
        assertNull(MacAppleSpeechNative.transcribe(1, null));
        // Cut at U+0000 the language would be another one.
        assertEquals(-1, MacAppleSpeechNative.open("en\u0000-US"));
        assertEquals(before, MacSpeechNative.error());
    }

    @Test
    void installOpenTranscribeAndClose() {
        SystemSpeechWorld.setSystemVersion(26, 4);
        SystemSpeechWorld.supportLocale("en-US", new String[] {"en"});
        assertEquals(2, MacAppleSpeechNative.status("en"));
        int installation = MacAppleSpeechNative.install("en");
        assertTrue(installation >= 1, MacSpeechNative::error);
        assertTrue(SystemSpeechWorld.awaitInstallations(1, 10_000));
        SystemSpeechWorld.setInstallationProgress(0.25);
        assertEquals(0.25, MacAppleSpeechNative.installProgress(installation));
        assertTrue(SystemSpeechWorld.completeInstallation());
        // The task may not have recorded its end yet: until then the poll says 0.99.
        long deadline = System.nanoTime() + 10_000_000_000L;
        double progress;
        do {
            progress = MacAppleSpeechNative.installProgress(installation);
        } while (progress == 0.99 && System.nanoTime() < deadline);
        assertEquals(1.0, progress);
        assertEquals(-1.0, MacAppleSpeechNative.installProgress(installation));
        assertEquals(3, MacAppleSpeechNative.status("en"));

        SystemSpeechWorld.scriptAnalysis(new String[] {"warm"}, new double[] {0.4},
                                         new double[] {NONE}, new double[] {NONE});
        int handle = MacAppleSpeechNative.open("en");
        assertTrue(handle >= 1, MacSpeechNative::error);
        assertEquals(0.4, MacAppleSpeechNative.confidence(handle));

        String microphone = new String(Character.toChars(0x1F3A4));
        SystemSpeechWorld.scriptAnalysis(new String[] {"Sing", microphone + "along"},
                                         new double[] {0.5, 1.0}, new double[] {0.25, 1.0},
                                         new double[] {0.5, 0.75});
        String result = MacAppleSpeechNative.transcribe(handle, new float[4000]);
        assertEquals("Sing " + microphone + "along" + RS + "Sing" + US + "0.25" + US + "0.75"
                     + RS + " " + microphone + "along" + US + "1.0" + US + "1.75", result);
        assertEquals(0.75, MacAppleSpeechNative.confidence(handle));
        // No results: the empty text, confidence 0.
        assertEquals("", MacAppleSpeechNative.transcribe(handle, new float[0]));
        assertEquals(0.0, MacAppleSpeechNative.confidence(handle));

        MacAppleSpeechNative.close(handle);
        assertNull(MacAppleSpeechNative.transcribe(handle, new float[10]));
        assertEquals("unknown recognizer " + handle, MacSpeechNative.error());
        assertEquals(0.0, MacAppleSpeechNative.confidence(handle));
    }
}
