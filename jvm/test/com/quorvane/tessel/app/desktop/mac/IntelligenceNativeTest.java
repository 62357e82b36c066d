package com.quorvane.tessel.app.desktop.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.IntelligenceWorld;
import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.NativeHeap;
import java.util.LinkedHashMap;
import java.util.Map;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

// Ordered so that the first test sees the process's first handles.
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class IntelligenceNativeTest {
    private static final long PATIENCE_MILLIS = 30_000;
    private static final Map<String, Object> UNKNOWN = record("", true, 9, "unknown request");

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    @AfterEach
    void thisMachine() {
        IntelligenceWorld.reset();
    }

    private static Map<String, Object> record(
            String text, boolean done, long error, String message) {
        Map<String, Object> record = new LinkedHashMap<>();
        record.put("text", text);
        record.put("done", done);
        record.put("error", error);
        record.put("message", message);
        return record;
    }

    private static Map<String, Object> poll(long job) {
        String json = IntelligenceNative.poll(job);
        assertNotNull(json);
        return new FlatJson(json).object();
    }

    private static Map<String, Object> pollUntilDone(long job) throws InterruptedException {
        long deadline = System.currentTimeMillis() + PATIENCE_MILLIS;
        Map<String, Object> answer = poll(job);
        while (!(Boolean) answer.get("done") && System.currentTimeMillis() < deadline) {
            Thread.sleep(1);
            answer = poll(job);
        }
        return answer;
    }

    private static void installModel(String... snapshots) {
        IntelligenceWorld.installModel(
                snapshots, new boolean[snapshots.length], IntelligenceWorld.NO_FAILURE, "", false);
    }

    @Test
    @Order(1)
    void withNothingDrivingTheStandInEveryJobNeedsMacOs26() {
        assertEquals(4, IntelligenceNative.availability());
        assertEquals(4096, IntelligenceNative.contextSize());
        Map<String, Object> failed = record("", true, 6, "Apple Intelligence needs macOS 26");
        for (long expected = 1; expected <= 3; expected++) {
            long job = IntelligenceNative.start("Be brief.", "Hello", 64);
            assertEquals(expected, job);
            assertEquals(failed, poll(job));
        }
        IntelligenceNative.release(2);
        assertEquals(UNKNOWN, poll(2));
        assertEquals(failed, poll(3));
        assertEquals(0, IntelligenceWorld.sessionPrompts().length);
    }

    @ParameterizedTest
    @CsvSource({"true, 0, 0", "false, 0, 1", "false, 1, 2", "false, 2, 3", "false, 3, 5"})
    void availabilityFollowsTheModel(boolean available, int reason, int expected) {
        IntelligenceWorld.setSystemVersion(26, 0);
        IntelligenceWorld.setAvailability(available, reason);
        assertEquals(expected, IntelligenceNative.availability());
    }

    @Test
    void contextSizeIsTheModelsFrom26Point4ClampedTo32Bits() {
        IntelligenceWorld.setContextSize(1L << 40);
        IntelligenceWorld.setSystemVersion(26, 0);
        assertEquals(4096, IntelligenceNative.contextSize());
        IntelligenceWorld.setSystemVersion(26, 4);
        assertEquals(Integer.MAX_VALUE, IntelligenceNative.contextSize());
        IntelligenceWorld.setContextSize(8192);
        assertEquals(8192, IntelligenceNative.contextSize());
    }

    @Test
    void snapshotsReplaceTheTextAndTheFinalRecordStaysUntilRelease() throws Exception {
        IntelligenceWorld.setSystemVersion(26, 0);
        IntelligenceWorld.installModel(
                new String[] {"The", "The sky", "The sky is blue."},
                new boolean[] {false, false, true}, IntelligenceWorld.NO_FAILURE, "", false);
        long job = IntelligenceNative.start("Answer plainly.", "Why is the sky blue?", 40);
        assertTrue(IntelligenceWorld.awaitGateArrivals(1, PATIENCE_MILLIS));
        assertEquals(record("The sky", false, 0, ""), poll(job));
        IntelligenceWorld.openGate(1);
        Map<String, Object> finished = record("The sky is blue.", true, 0, "");
        assertEquals(finished, pollUntilDone(job));
        IntelligenceWorld.awaitIdle();
        assertEquals(finished, poll(job));
        IntelligenceNative.release(job);
        assertEquals(UNKNOWN, poll(job));
        assertArrayEquals(
                new String[] {"Answer plainly."}, IntelligenceWorld.sessionInstructions());
        assertArrayEquals(
                new String[] {"Why is the sky blue?"}, IntelligenceWorld.sessionPrompts());
    }

    @Test
    void aTokenLimitOfZeroOrBelowIsNoLimit() throws Exception {
        IntelligenceWorld.setSystemVersion(26, 0);
        installModel("ok");
        for (int limit : new int[] {0, -7, 5}) {
            pollUntilDone(IntelligenceNative.start("i", "p", limit));
        }
        assertArrayEquals(new int[] {0, 0, 5}, IntelligenceWorld.sessionTokenLimits());
    }

    @ParameterizedTest
    @CsvSource({
        "0, 1", "2, 2", "8, 2", "6, 3", "7, 3", "4, 4", "1, 5", "3, 9", "5, 9", "-2, 9",
    })
    void everyFailureReachesTheRecordWithItsMessage(int kind, int code) throws Exception {
        IntelligenceWorld.setSystemVersion(26, 0);
        String message = "failure of kind " + kind;
        IntelligenceWorld.installModel(
                new String[] {"part"}, new boolean[] {false}, kind, message, false);
        long job = IntelligenceNative.start("i", "p", 0);
        assertEquals(record("part", true, code, message), pollUntilDone(job));
        IntelligenceNative.release(job);
    }

    @Test
    void releaseWhileRunningStopsTheGeneration() {
        IntelligenceWorld.setSystemVersion(26, 0);
        IntelligenceWorld.installModel(
                new String[] {"a", "ab", "abc", "abcd"}, new boolean[] {false, true, false, false},
                IntelligenceWorld.NO_FAILURE, "", false);
        long job = IntelligenceNative.start("i", "p", 0);
        assertTrue(IntelligenceWorld.awaitGateArrivals(1, PATIENCE_MILLIS));
        assertEquals("a", poll(job).get("text"));
        IntelligenceNative.release(job);
        assertEquals(UNKNOWN, poll(job));
        IntelligenceWorld.awaitIdle();  // the gate does not hold a cancelled job
        assertArrayEquals(new int[] {2}, IntelligenceWorld.sessionSnapshotsDelivered());
        assertEquals(0, IntelligenceWorld.openStreams());
    }

    @Test
    void aReplyWithAnEmojiQuotesABackslashAndALineBreakArrivesIntact() throws Exception {
        IntelligenceWorld.setSystemVersion(26, 0);
        String reply = "Done 😀 — \"quoted\", C:\\path\nnext line\u0001";
        installModel(reply);
        long job = IntelligenceNative.start("i", "p", 0);
        assertEquals(record(reply, true, 0, ""), pollUntilDone(job));
    }

    @Test
    void aStringThatCannotBeReadStartsNothing() {
        IntelligenceWorld.setSystemVersion(26, 0);
        assertEquals(0, IntelligenceNative.start(null, "p", 0));
        assertEquals(0, IntelligenceNative.start("i", null, 0));
        assertEquals(0, IntelligenceWorld.sessionPrompts().length);
    }

    /** Just enough JSON for a flat object of strings, booleans and integers. */
    private static final class FlatJson {
        private final String text;
        private int at;

        FlatJson(String text) {
            this.text = text;
        }

        Map<String, Object> object() {
            Map<String, Object> members = new LinkedHashMap<>();
            expect('{');
            while (text.charAt(at) != '}') {
                String name = string();
                expect(':');
                if (members.put(name, value()) != null) throw new IllegalStateException(name);
                if (text.charAt(at) == ',') at++;
            }
            expect('}');
            if (at != text.length()) throw new IllegalStateException("trailing text: " + text);
            return members;
        }

        private Object value() {
            char c = text.charAt(at);
            if (c == '"') return string();
            if (text.startsWith("true", at)) {
                at += 4;
                return true;
            }
            if (text.startsWith("false", at)) {
                at += 5;
                return false;
            }
            int start = at;
            while (at < text.length()
                    && (text.charAt(at) == '-' || Character.isDigit(text.charAt(at)))) {
                at++;
            }
            return Long.parseLong(text.substring(start, at));
        }

        private String string() {
            expect('"');
            StringBuilder out = new StringBuilder();
            for (char c = text.charAt(at++); c != '"'; c = text.charAt(at++)) {
                if (c < 0x20) throw new IllegalStateException("unescaped control character");
                if (c != '\\') {
                    out.append(c);
                    continue;
                }
                char escape = text.charAt(at++);
                switch (escape) {
                    case 'n' -> out.append('\n');
                    case 't' -> out.append('\t');
                    case 'r' -> out.append('\r');
                    case 'b' -> out.append('\b');
                    case 'f' -> out.append('\f');
                    case 'u' -> {
                        out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
                        at += 4;
                    }
                    default -> out.append(escape);  // \" \\ \/
                }
            }
            return out.toString();
        }

        private void expect(char c) {
            if (text.charAt(at) != c) {
                throw new IllegalStateException("expected " + c + " at " + at);
            }
            at++;
        }
    }

    @Test
    void jobsKeepNoMemoryPerCall() {
        IntelligenceWorld.setSystemVersion(26, 0);
        installModel("ok");
        String prompt = "Why is the sky blue? ".repeat(50);
        double growth = NativeHeap.growthPerCall(2_000, () -> {
            long job = IntelligenceNative.start("Answer plainly.", prompt, 64);
            IntelligenceWorld.awaitIdle();
            IntelligenceNative.release(job);
        });
        assertTrue(growth < 100, growth + " bytes a call");
    }
}
