package com.quorvane.tessel.core.secrets.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.quorvane.tessel.testkit.KeychainWorld;
import com.quorvane.tessel.testkit.Native;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Run in a JVM whose heap is smaller than the item, under -Xcheck:jni: the value's array cannot
 * be made, and the natives make no JNI call after the OutOfMemoryError (the check would warn).
 */
@Tag("small-heap")
class KeychainNativeSmallHeapTest {
    /** Larger than the whole heap of the run that holds this class. */
    private static final int LARGE_ITEM = 40 << 20;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    @AfterEach
    void emptyKeychain() {
        KeychainWorld.reset();
    }

    @Test
    void aValueTheHeapCannotHoldThrowsWithItsStatusWritten() {
        assertEquals(0, KeychainWorld.setFilled("svc", "large", LARGE_ITEM, (byte) 7));
        int[] status = {99};
        assertThrows(OutOfMemoryError.class, () -> KeychainNative.get("svc", "large", status));
        assertEquals(0, status[0]);

        // A plain item is in the legacy keychain, where the device family looks last.
        status[0] = 99;
        assertThrows(
                OutOfMemoryError.class, () -> KeychainNative.getDevice("svc", "large", status));
        assertEquals(0, status[0]);
    }
}
