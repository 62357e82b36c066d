package com.quorvane.tessel.core.audio.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.quorvane.tessel.testkit.JniKitProbe;
import com.quorvane.tessel.testkit.Native;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The conversions every native is made of, seen from a real JVM. */
class JniKitTest {
    @BeforeAll
    static void load() {
        Native.load();
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "plain", "caf\u00E9", "\u20AC", "\uD83C\uDFA4 mic", "\uDBFF\uDFFF"})
    void stringsCrossAsStandardUtf8(String text) {
        byte[] utf8 = text.getBytes(StandardCharsets.UTF_8);
        assertArrayEquals(utf8, JniKitProbe.utf8Of(text, false));
        assertEquals(text, JniKitProbe.fromUtf8(utf8));
        assertArrayEquals(text.toCharArray(), JniKitProbe.utf16Of(text));
    }

    @Test
    void nullStringsAreEmptyOnlyWhereTheRuleSaysSo() {
        assertArrayEquals(new byte[0], JniKitProbe.utf8Of(null, true));
        assertNull(JniKitProbe.utf8Of(null, false));
        assertNull(JniKitProbe.utf16Of(null));
    }

    @Test
    void aStringHoldingNulNeverReachesC() {
        assertNull(JniKitProbe.utf8Of("abc\u0000def", false));
        assertNull(JniKitProbe.utf8Of("\u0000", true));
    }

    @Test
    void brokenTextBecomesReplacementCharacters() {
        assertEquals("a\uFFFD", JniKitProbe.fromUtf8(new byte[] {'a', (byte) 0xC0}));
        assertArrayEquals("\uFFFD".getBytes(StandardCharsets.UTF_8),
                JniKitProbe.utf8Of("\uD83C", false));  // a lone surrogate
    }

    @Test
    void writtenArraysAreCopiedBackOnlyOnSuccess() {
        float[] samples = {1f, 2f, -3f};
        long[] count = {-7};
        assertEquals(3, JniKitProbe.scale(samples, 2f, false, count));
        assertArrayEquals(new float[] {1f, 2f, -3f}, samples);
        assertEquals(3, count[0]);
        assertEquals(3, JniKitProbe.scale(samples, 2f, true, count));
        assertArrayEquals(new float[] {2f, 4f, -6f}, samples);
    }

    @Test
    void missingAndEmptyArraysNeverCrash() {
        long[] count = {-7};
        assertEquals(-1, JniKitProbe.scale(null, 2f, true, count));
        assertEquals(0, count[0]);  // the out-value is written whatever the outcome
        assertEquals(0, JniKitProbe.scale(new float[0], 2f, true, count));
        assertEquals(1, JniKitProbe.scale(new float[] {1f}, 2f, true, null));
        assertEquals(1, JniKitProbe.scale(new float[] {1f}, 2f, true, new long[0]));
        assertNull(JniKitProbe.fromUtf8(null));
        assertEquals("", JniKitProbe.fromUtf8(new byte[0]));
    }
}
