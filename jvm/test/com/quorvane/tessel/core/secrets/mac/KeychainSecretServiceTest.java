package com.quorvane.tessel.core.secrets.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.KeychainWorld;
import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.NativeHeap;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer.OrderAnnotation;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * The keychain natives against a real Secret Service: run only inside the private D-Bus session
 * and gnome-keyring of testing/with_private_keyring.sh, under -Xcheck:jni, which reports a
 * changed SIGPIPE handler ("Warning: SIGPIPE handler modified!") and so fails the run.
 */
@Tag("secret-service")
@TestMethodOrder(OrderAnnotation.class)
class KeychainSecretServiceTest {
    @BeforeAll
    static void load() {
        Native.load();
        KeychainWorld.useSecretService();
    }

    private static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    /** First: the process's first keychain calls, from eight threads at once. */
    @Test
    @Order(1)
    void threadsCallingAtOnceAllSucceed() throws InterruptedException {
        AtomicInteger failures = new AtomicInteger();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 8; t++) {
            String account = "thread-" + t;
            threads.add(new Thread(() -> {
                int[] status = {99};
                for (int i = 0; i < 50; i++) {
                    byte[] value = utf8(account + "/" + i);
                    if (KeychainNative.set("svc", account, value) != 0
                            || !Arrays.equals(value, KeychainNative.get("svc", account, status))
                            || KeychainNative.delete("svc", account) != 0) {
                        failures.incrementAndGet();
                    }
                }
            }));
        }
        threads.forEach(Thread::start);
        for (Thread thread : threads) thread.join();
        assertEquals(0, failures.get());
    }

    @Test
    @Order(2)
    void itemCallsKeepNoMemoryPerCall() {
        byte[] secret = utf8("s3cret");
        assertEquals(0, KeychainNative.set("svc", "heap", secret));
        int[] status = {99};
        double getGrowth = NativeHeap.growthPerCall(2_000, () -> {
            KeychainNative.get("svc", "heap", status);
        });
        assertEquals(0, status[0]);
        int[] replaced = {99};
        double setGrowth = NativeHeap.growthPerCall(2_000, () -> {
            replaced[0] = KeychainNative.set("svc", "heap", secret);
        });
        assertEquals(0, replaced[0]);
        assertArrayEquals(secret, KeychainNative.get("svc", "heap", status));
        assertEquals(0, KeychainNative.delete("svc", "heap"));
        assertTrue(getGrowth < 100, getGrowth + " bytes a get");
        assertTrue(setGrowth < 100, setGrowth + " bytes a set");
    }
}
