package com.quorvane.tessel.core.secrets.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.KeychainWorld;
import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.NativeHeap;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.Arrays;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class KeychainNativeTest {
    private static final int NOT_FOUND = -25300;
    private static final int NOT_AVAILABLE = -25291;
    private static final int PARAM = -50;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    @AfterEach
    void emptyKeychain() {
        KeychainWorld.reset();
    }

    private static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    @Test
    void aLargeSecretTakesExactlyTwoCalls() {
        byte[] secret = new byte[5000];
        for (int i = 0; i < secret.length; i++) secret[i] = (byte) (i * 7);
        assertEquals(0, KeychainNative.set("svc", "acct", secret));
        KeychainWorld.takeLookups();

        int[] status = {99};
        assertArrayEquals(secret, KeychainNative.get("svc", "acct", status));
        assertEquals(0, status[0]);
        assertEquals(2, KeychainWorld.takeLookups());

        // One byte under the first buffer's size: one call.
        assertEquals(0, KeychainNative.set("svc", "acct", Arrays.copyOf(secret, 4096)));
        KeychainWorld.takeLookups();
        assertEquals(4096, KeychainNative.get("svc", "acct", status).length);
        assertEquals(1, KeychainWorld.takeLookups());
    }

    @Test
    void missingItemsAreNullWithTheStatusAndEmptyValuesAreEmptyArrays() {
        int[] status = {99};
        assertNull(KeychainNative.get("svc", "none", status));
        assertEquals(NOT_FOUND, status[0]);
        status[0] = 99;
        assertNull(KeychainNative.getDevice("svc", "none", status));
        assertEquals(NOT_FOUND, status[0]);

        assertEquals(0, KeychainNative.set("svc", "empty", new byte[0]));
        byte[] empty = KeychainNative.get("svc", "empty", status);
        assertNotNull(empty);
        assertEquals(0, empty.length);
        assertEquals(0, status[0]);

        assertEquals(0, KeychainNative.delete("svc", "empty"));
        assertEquals(0, KeychainNative.delete("svc", "empty"));
        assertEquals(0, KeychainNative.deleteDevice("svc", "empty"));
    }

    @Test
    void namesDifferingOnlyInAnEmojiStayTwoItems() {
        String grin = "svc\uD83D\uDE00";
        String beam = "svc\uD83D\uDE01";
        assertEquals(0, KeychainNative.set(grin, "acct", utf8("grin")));
        assertEquals(0, KeychainNative.set("svc", "acct\uD83D\uDE01", utf8("beam")));
        assertEquals(0, KeychainNative.set(beam, "acct", utf8("beam")));
        int[] status = {99};
        assertArrayEquals(utf8("grin"), KeychainNative.get(grin, "acct", status));
        assertArrayEquals(utf8("beam"), KeychainNative.get(beam, "acct", status));
        assertNull(KeychainNative.get("svc", "acct\uD83D\uDE00", status));
    }

    @Test
    void theDeviceFamilyReportsWhichKeychainHoldsTheItem() {
        int[] where = {99};
        assertEquals(0, KeychainNative.setDevice("svc", "dp", utf8("a"), where));
        assertEquals(1, where[0]);

        KeychainWorld.setEntitled(false);
        where[0] = 99;
        assertEquals(0, KeychainNative.setDevice("svc", "legacy", utf8("b"), where));
        assertEquals(0, where[0]);
        int[] status = {99};
        assertArrayEquals(utf8("b"), KeychainNative.getDevice("svc", "legacy", status));
        assertEquals(0, KeychainNative.deleteDevice("svc", "legacy"));
        assertNull(KeychainNative.getDevice("svc", "legacy", status));
        assertEquals(NOT_FOUND, status[0]);
    }

    @Test
    void nullArgumentsFailWithoutACallAndEmptyOutArraysAreNotWritten() {
        KeychainWorld.takeLookups();
        int[] status = {99};
        assertEquals(PARAM, KeychainNative.set(null, "a", utf8("v")));
        assertEquals(PARAM, KeychainNative.set("s", "a", null));
        assertEquals(PARAM, KeychainNative.setDevice("s", null, utf8("v"), new int[1]));
        assertEquals(PARAM, KeychainNative.delete("s", null));
        assertEquals(PARAM, KeychainNative.deleteDevice(null, "a"));
        assertNull(KeychainNative.get(null, "a", status));
        assertEquals(PARAM, status[0]);
        assertNull(KeychainNative.getDevice("s", "nul\u0000", status));
        assertEquals(PARAM, status[0]);
        assertEquals(0, KeychainWorld.takeLookups());

        assertEquals(0, KeychainNative.setDevice("s", "a", utf8("v"), new int[0]));
        assertNotNull(KeychainNative.getDevice("s", "a", new int[0]));
        assertNotNull(KeychainNative.getDevice("s", "a", null));
    }

    @Test
    void withoutASecretServiceEveryNativeAnswersNotAvailableAtOnce() {
        // The test run's session bus points nowhere.
        KeychainWorld.useSecretService();
        assertTimeoutPreemptively(Duration.ofSeconds(1), () -> {
            int[] status = {99};
            int[] where = {99};
            assertEquals(NOT_AVAILABLE, KeychainNative.set("s", "a", utf8("v")));
            assertNull(KeychainNative.get("s", "a", status));
            assertEquals(NOT_AVAILABLE, status[0]);
            assertEquals(NOT_AVAILABLE, KeychainNative.delete("s", "a"));
            assertEquals(NOT_AVAILABLE, KeychainNative.setDevice("s", "a", utf8("v"), where));
            assertEquals(1, where[0]);
            status[0] = 99;
            assertNull(KeychainNative.getDevice("s", "a", status));
            assertEquals(NOT_AVAILABLE, status[0]);
            assertEquals(NOT_AVAILABLE, KeychainNative.deleteDevice("s", "a"));
        });
    }

    @Test
    void itemCallsKeepNoMemoryPerCall() {
        String account = "account ".repeat(125);
        byte[] secret = utf8("s3cret");
        int[] status = {99};
        double growth = NativeHeap.growthPerCall(10_000, () -> {
            KeychainNative.set("svc", account, secret);
            KeychainNative.get("svc", account, status);
            KeychainNative.delete("svc", account);
        });
        assertEquals(0, status[0]);
        // Generous: kept records of the 1,000-character account would be kilobytes a call.
        assertTrue(growth < 100, growth + " bytes a call");
    }
}
