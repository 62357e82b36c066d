package com.quorvane.tessel.core.secrets.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.KeychainWorld;
import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.NativeHeap;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class TouchSealingTest {
    private static final int APPROVE = 0;
    private static final int CANCEL = 1;
    private static final int PARAM = -50;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    void enrolled() {
        KeychainWorld.reset();
        KeychainWorld.setBiometryEnrolled(true);
    }

    @AfterEach
    void clean() {
        KeychainWorld.reset();
    }

    private static byte[] filled(int size) {
        byte[] bytes = new byte[size];
        for (int i = 0; i < size; i++) bytes[i] = (byte) (i * 31 + 7);
        return bytes;
    }

    @Test
    void availabilityNeedsBiometry() {
        assertEquals(1, KeychainNative.touchAvailable());
        KeychainWorld.setBiometryEnrolled(false);
        KeychainWorld.takeLookups();
        assertEquals(0, KeychainNative.touchAvailable());
        assertEquals(0, KeychainWorld.takeLookups());
    }

    @Test
    void theLargestPlainTextThatSealsIs4015Bytes() {
        assertEquals(0, KeychainNative.touchCreate("tag"));
        int[] status = {99};
        byte[] largest = filled(4015);
        byte[] sealed = KeychainNative.touchSeal("tag", largest, status);
        assertEquals(0, status[0]);
        assertEquals(4096, sealed.length);

        assertNull(KeychainNative.touchSeal("tag", filled(4016), status));
        assertEquals(1, status[0]);

        KeychainWorld.answerPrompt(APPROVE);
        assertArrayEquals(largest, KeychainNative.touchOpen("tag", "Show the key", sealed, status));
        assertEquals(0, status[0]);
        assertArrayEquals(new String[] {"Show the key"}, KeychainWorld.takePromptReasons());
    }

    @Test
    void anEmptyPlainTextOpensToAnEmptyArray() {
        assertEquals(0, KeychainNative.touchCreate("tag"));
        int[] status = {99};
        byte[] sealed = KeychainNative.touchSeal("tag", new byte[0], status);
        assertEquals(81, sealed.length);
        KeychainWorld.answerPrompt(APPROVE);
        byte[] opened = KeychainNative.touchOpen("tag", "r", sealed, status);
        assertNotNull(opened);
        assertEquals(0, opened.length);
        assertEquals(0, status[0]);
    }

    @Test
    void failuresComeBackAsNullWithTheirStatus() {
        int[] status = {99};
        byte[] plain = "secret".getBytes(StandardCharsets.UTF_8);
        assertNull(KeychainNative.touchSeal("none", plain, status));
        assertEquals(-25300, status[0]);

        assertEquals(0, KeychainNative.touchCreate("tag"));
        assertEquals(-25299, KeychainNative.touchCreate("tag"));
        byte[] sealed = KeychainNative.touchSeal("tag", plain, status);
        KeychainWorld.answerPrompt(CANCEL);
        assertNull(KeychainNative.touchOpen("tag", "r", sealed, status));
        assertEquals(-128, status[0]);

        assertEquals(0, KeychainNative.touchDelete("tag"));
        assertEquals(0, KeychainNative.touchDelete("tag"));
        assertNull(KeychainNative.touchOpen("tag", "r", sealed, status));
        assertEquals(-25300, status[0]);
    }

    @Test
    void nullArgumentsFailWithoutACall() {
        assertEquals(0, KeychainNative.touchCreate("tag"));
        KeychainWorld.takeLookups();
        int[] status = {99};
        assertEquals(PARAM, KeychainNative.touchCreate(null));
        assertEquals(PARAM, KeychainNative.touchDelete(null));
        assertNull(KeychainNative.touchSeal("tag", null, status));
        assertEquals(PARAM, status[0]);
        status[0] = 99;
        assertNull(KeychainNative.touchOpen("tag", null, new byte[81], status));
        assertEquals(PARAM, status[0]);
        assertNull(KeychainNative.touchOpen(null, "r", new byte[81], new int[0]));
        assertEquals(0, KeychainWorld.takeLookups());
        assertEquals(0, KeychainWorld.takePromptReasons().length);
    }

    @Test
    void openingKeepsNoMemoryPerCall() {
        assertEquals(0, KeychainNative.touchCreate("tag"));
        int[] status = {99};
        byte[] sealed = KeychainNative.touchSeal("tag", filled(16), status);
        String reason = "Show the key ".repeat(80);
        double growth = NativeHeap.growthPerCall(10_000, () -> {
            KeychainWorld.answerPrompt(APPROVE);
            KeychainNative.touchOpen("tag", reason, sealed, status);
        });
        assertEquals(0, status[0]);
        // Generous: a kept record of the 1,000-character reason would be over a kilobyte a call.
        assertTrue(growth < 100, growth + " bytes a call");
    }
}
