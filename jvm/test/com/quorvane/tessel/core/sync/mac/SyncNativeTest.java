package com.quorvane.tessel.core.sync.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.CloudWorld;
import com.quorvane.tessel.testkit.Native;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class SyncNativeTest {
    private static final int WAIT = 20000;
    private static final Pattern DATA = Pattern.compile("\"data\":\"([^\"]*)\"");

    private final List<Integer> handles = new ArrayList<>();

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    void emptyCloud() {
        CloudWorld.reset();
    }

    @AfterEach
    void closeAll() {
        for (int handle : handles) SyncNative.close(handle);
        assertEquals(0, CloudWorld.liveEngines());
        CloudWorld.reset();
    }

    private int open(byte[] state) {
        int handle = SyncNative.open(state);
        assertTrue(handle > 0, "handle " + handle);
        handles.add(handle);
        return handle;
    }

    /** The events of one command, up to and including its "done". */
    private static List<String> untilDone(int handle) {
        List<String> events = new ArrayList<>();
        int[] status = {99};
        while (true) {
            byte[] event = SyncNative.poll(handle, WAIT, status);
            assertNotNull(event, "no \"done\" event, status " + status[0]);
            assertEquals(0, status[0]);
            String text = new String(event, StandardCharsets.UTF_8);
            events.add(text);
            if (text.contains("\"t\":\"done\"")) return events;
        }
    }

    private static String kind(String event, String t) {
        assertTrue(event.contains("\"t\":\"" + t + "\""), event + " is not " + t);
        return event;
    }

    private static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    @Test
    void everyNativeBindsAndAnswersItsRefusals() {
        assertTrue(SyncNative.available());
        int fromNull = open(null);
        int fromEmpty = open(new byte[0]);
        for (int handle : new int[] {fromNull, fromEmpty}) {
            List<String> events = untilDone(handle);
            assertTrue(kind(events.get(0), "account").contains("\"account\":\"AVAILABLE\""));
            assertTrue(events.get(1).contains("\"outcome\":\"OK\""));
        }
        assertEquals(-3, SyncNative.send(fromNull, null));
        assertEquals(-3, SyncNative.send(fromNull, new byte[0]));
        assertEquals(-1, SyncNative.send(987654, utf8("{}")));
        assertEquals(0, SyncNative.deleteZone(fromNull));
        assertTrue(untilDone(fromNull).get(0).contains("\"outcome\":\"OK\""));
        assertEquals(-1, SyncNative.fetch(987654));

        int[] status = {99};
        assertNull(SyncNative.poll(fromNull, 0, status));
        assertEquals(1, status[0]);
        assertNull(SyncNative.poll(987654, 0, status));
        assertEquals(-1, status[0]);
        SyncNative.close(fromEmpty);
        assertNull(SyncNative.poll(fromEmpty, 0, status));
        assertEquals(-1, status[0]);
        assertNull(SyncNative.poll(fromEmpty, 0, null));  // no status array: nothing written

        String user = new String(SyncNative.user(WAIT), StandardCharsets.UTF_8);
        assertTrue(user.matches("AVAILABLE [0-9a-f]{32}"), user);
        CloudWorld.setAccountStatus(3);
        assertArrayEquals(utf8("NO_ACCOUNT"), SyncNative.user(WAIT));
    }

    @Test
    void sendFetchSaveTheStateAndReopenFromIt() {
        int handle = open(null);
        untilDone(handle);
        String request = "{\"records\":[{\"name\":\"n1\",\"type\":\"Note\",\"fields\":{\"body\":\""
                + Base64.getEncoder().encodeToString(utf8("hello")) + "\"}}],\"deletes\":[]}";
        assertEquals(0, SyncNative.send(handle, utf8(request)));
        List<String> sent = untilDone(handle);
        String saved = kind(sent.get(0), "saved");
        assertTrue(saved.contains("\"name\":\"n1\"") && saved.contains("\"fields\":{}"), saved);
        assertTrue(sent.get(sent.size() - 1).contains("\"outcome\":\"OK\""));

        assertEquals(0, SyncNative.fetch(handle));
        List<String> fetched = untilDone(handle);
        assertTrue(kind(fetched.get(0), "fetched").contains(
                Base64.getEncoder().encodeToString(utf8("hello"))));
        String state = null;
        for (String event : fetched) {
            Matcher data = DATA.matcher(event);
            if (event.contains("\"t\":\"state\"") && data.find()) state = data.group(1);
        }
        assertNotNull(state, fetched.toString());
        byte[] document = Base64.getDecoder().decode(state);
        assertTrue(new String(document, StandardCharsets.UTF_8).contains("\"zone\":true"));
        SyncNative.close(handle);

        int again = open(document);
        assertTrue(kind(untilDone(again).get(0), "account").contains("AVAILABLE"));
        assertEquals(0, SyncNative.fetch(again));
        List<String> nothingNew = untilDone(again);
        assertEquals(1, nothingNew.size(), nothingNew.toString());
    }

    @Test
    void closeRacingAPollAndAHeldSend() throws Exception {
        int handle = open(null);
        untilDone(handle);
        CloudWorld.holdSends(true);
        assertEquals(0, SyncNative.send(handle, utf8("{\"records\":[],\"deletes\":[]}")));
        assertEquals(-2, SyncNative.fetch(handle));
        CloudWorld.awaitHeldSend();
        ExecutorService pool = Executors.newSingleThreadExecutor();
        try {
            Future<Integer> poll = pool.submit(() -> {
                int[] status = {99};
                assertNull(SyncNative.poll(handle, WAIT, status));
                return status[0];
            });
            // Whether the poll is waiting already or comes after the close, it learns of it.
            SyncNative.close(handle);
            assertEquals(-1, poll.get());
        } finally {
            pool.shutdown();
        }
        assertEquals(-1, SyncNative.send(handle, utf8("{\"records\":[],\"deletes\":[]}")));
        CloudWorld.holdSends(false);
    }
}
