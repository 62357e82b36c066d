package com.quorvane.tessel.app.desktop.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.UiWorld;
import com.quorvane.tessel.testkit.UpdateWorld;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/** The update library's process-wide state lives as long as the JVM: the steps run in order. */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class UpdateNativeTest {
    private static final String FEED = "<string>https://updates.example.org/appcast.xml</string>";
    private static final String KEY = "<string>pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=</string>";

    private static Path root;
    private static Path app;

    @BeforeAll
    static void load() throws IOException {
        UpdateWorld.load();
        root = Files.createTempDirectory("tessel-update");
        app = root.resolve("Tessel.app");
        Files.createDirectories(app.resolve("Contents"));
        UiWorld.createApplication();
        UiWorld.awaitReady();
        UpdateWorld.reset();
    }

    @AfterAll
    static void clean() throws IOException {
        UpdateWorld.clearMainBundle();
        try (Stream<Path> paths = Files.walk(root)) {
            for (Path path : paths.sorted(Comparator.reverseOrder()).toList()) {
                Files.delete(path);
            }
        }
    }

    private static void infoPlist(String feed, String key) throws IOException {
        Files.writeString(
                app.resolve("Contents/Info.plist"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                        + "<key>SUFeedURL</key>" + feed + "\n"
                        + "<key>SUPublicEDKey</key>" + key + "\n</dict></plist>\n");
    }

    @Test
    @Order(1)
    void withoutBothKeysNothingStartsAndChecksDoNothing() throws IOException {
        UpdateWorld.setMainBundle(null);
        assertFalse(UpdateNative.start());
        UpdateWorld.setMainBundle(app.toString());
        infoPlist("<string></string>", KEY);
        assertFalse(UpdateNative.start());
        infoPlist(FEED, "<integer>5</integer>");
        assertFalse(UpdateNative.start());
        UpdateNative.check();
        UiWorld.awaitReady();
        assertEquals(0, UpdateWorld.controllers());
        assertEquals(0, UpdateWorld.checks());
    }

    @Test
    @Order(2)
    void theUpdaterStartsOnceAndAUserCheckReachesIt() throws IOException {
        infoPlist(FEED, KEY);
        assertTrue(UpdateNative.start());
        assertTrue(UpdateNative.start());
        UiWorld.awaitReady();
        assertEquals(1, UpdateWorld.controllers());
        UpdateNative.check();
        UiWorld.awaitReady();
        assertEquals(1, UpdateWorld.checks());
    }

    @Test
    @Order(3)
    void theRelaunchWaitsWhileBusy() {
        UpdateNative.busy(true);
        assertEquals(1, UpdateWorld.askToPostponeRelaunch());
        UiWorld.awaitReady();
        assertEquals(0, UpdateWorld.relaunches());
        UpdateNative.busy(false);
        UiWorld.awaitReady();
        assertEquals(1, UpdateWorld.relaunches());
        UpdateNative.busy(false);
        UiWorld.awaitReady();
        assertEquals(1, UpdateWorld.relaunches());
        assertEquals(0, UpdateWorld.askToPostponeRelaunch());
    }
}
