package com.quorvane.tessel.core.audio.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.NativeHeap;
import com.quorvane.tessel.testkit.OsServicesWorld;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class OsServicesTest {
    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    @AfterEach
    void plainMachine() {
        OsServicesWorld.reset();
    }

    @ParameterizedTest
    @CsvSource({"0, 0", "1, 2", "2, 2", "3, 1"})
    void micPermissionMapsThePlatformsStates(int status, int expected) {
        OsServicesWorld.setMicAuthorization(status);
        assertEquals(expected, MacAudioNative.micPermission());
    }

    @Test
    void micRequestBlocksUntilTheUserAnswersLate() throws Exception {
        OsServicesWorld.setMicAuthorization(0);
        CompletableFuture<Integer> answer = CompletableFuture.supplyAsync(MacAudioNative::micRequest);
        assertTrue(OsServicesWorld.awaitMicRequests(1, 30_000));
        assertFalse(answer.isDone());
        OsServicesWorld.answerMicRequests(false);
        assertEquals(2, answer.get(30, TimeUnit.SECONDS));
        assertEquals(2, MacAudioNative.micPermission());
        assertEquals(2, MacAudioNative.micRequest());  // decided: answered without asking
        OsServicesWorld.setMicAuthorization(3);
        assertEquals(1, MacAudioNative.micRequest());
    }

    @Test
    void hostNanosNeverRunsBackwards() {
        long previous = MacAudioNative.hostNanos();
        assertTrue(previous > 0);
        for (int i = 0; i < 1000; i++) {
            long now = MacAudioNative.hostNanos();
            assertTrue(Long.compareUnsigned(now, previous) >= 0, previous + " then " + now);
            previous = now;
        }
    }

    @Test
    void activitiesRecordTheirOptionsAndReasonAndEndOnce() {
        // Each reason as given and as the activity carries it: a stray U+0000 or unpaired
        // surrogate must not keep the system from staying awake.
        String[][] reasons = {
            {"Recording \u00E9 \uD83C\uDFA4", "Recording \u00E9 \uD83C\uDFA4"},
            {null, ""},
            {"Meeting\u0000notes", "Meeting\uFFFDnotes"},
            {"\u0000", "\uFFFD"},
            {"half \uD83C", "half \uFFFD"},
        };
        int[] handles = new int[reasons.length];
        for (int i = 0; i < reasons.length; i++) {
            handles[i] = MacAudioNative.activityBegin(reasons[i][0]);
            assertTrue(handles[i] >= 1, "handle for reason " + i);
            if (i > 0) assertTrue(handles[i] > handles[i - 1]);
        }
        String[] expected = new String[reasons.length];
        for (int i = 0; i < reasons.length; i++) expected[i] = reasons[i][1];
        assertArrayEquals(expected, OsServicesWorld.activityReasons());
        long[] options = OsServicesWorld.activityOptions();
        assertEquals(reasons.length, options.length);
        for (long option : options) assertEquals(0xFFFFFFL, option);

        MacAudioNative.activityEnd(handles[0]);
        MacAudioNative.activityEnd(handles[0]);
        MacAudioNative.activityEnd(0);
        assertArrayEquals(new int[] {1, 0, 0, 0, 0}, OsServicesWorld.activityEndCounts());
        for (int i = 1; i < handles.length; i++) MacAudioNative.activityEnd(handles[i]);
        assertArrayEquals(new int[] {1, 1, 1, 1, 1}, OsServicesWorld.activityEndCounts());
    }

    @Test
    void thermalStateAndLowPowerFollowThePlatform() {
        assertEquals(0, MacAudioNative.thermalState());
        assertEquals(0, MacAudioNative.lowPower());
        OsServicesWorld.setThermalState(2);
        OsServicesWorld.setLowPowerMode(true);
        assertEquals(2, MacAudioNative.thermalState());
        assertEquals(1, MacAudioNative.lowPower());
    }

    @Test
    void openUrlSchedulesEncodedUrlsOnTheMainThreadAndRefusesNullAndEmpty() {
        assertEquals(-1, MacAudioNative.openUrl(null));
        assertEquals(-1, MacAudioNative.openUrl(""));
        assertEquals(0, MacAudioNative.openUrl("https://example.com/release notes/caf\u00E9"));
        OsServicesWorld.drainMainQueue();
        assertArrayEquals(new String[] {"https://example.com/release%20notes/caf%C3%A9"},
                OsServicesWorld.openedUrls());
        assertArrayEquals(new boolean[] {true}, OsServicesWorld.openedOnMainThread());
    }

    @Test
    void activitiesAndOpenedUrlsKeepNoMemoryPerCall() {
        String reason = "Recording ".repeat(100);
        String url = "https://example.com/" + "a".repeat(1000);
        double activity = NativeHeap.growthPerCall(10_000,
                () -> MacAudioNative.activityEnd(MacAudioNative.activityBegin(reason)));
        double opened = NativeHeap.growthPerCall(10_000, () -> {
            MacAudioNative.openUrl(url);
            OsServicesWorld.drainMainQueue();
        });
        // Generous: a kept record of the 1,000-character text would be over a kilobyte a call.
        assertTrue(activity < 100, "activity: " + activity + " bytes a call");
        assertTrue(opened < 100, "openUrl: " + opened + " bytes a call");
    }

    @Test
    void processStatsNeedsFourElementsAndReportsThisProcess() {
        long[] three = {7, 8, 9};
        assertEquals(-2, MacAudioNative.processStats(three));
        assertArrayEquals(new long[] {7, 8, 9}, three);
        assertEquals(-2, MacAudioNative.processStats(null));

        long[] stats = {-7, -7, -7, -7};
        assertEquals(0, MacAudioNative.processStats(stats));
        assertTrue(stats[0] > 8L << 20, "resident " + stats[0]);  // a JVM holds megabytes
        assertTrue(stats[1] == -1 || stats[1] >= stats[0], "peak " + stats[1]);
        assertTrue(stats[2] > 0, "user " + stats[2]);  // starting the JVM took CPU time
        assertTrue(stats[3] >= 0, "system " + stats[3]);
    }
}
