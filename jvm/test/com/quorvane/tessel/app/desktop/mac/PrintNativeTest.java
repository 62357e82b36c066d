package com.quorvane.tessel.app.desktop.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.UiWorld;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class PrintNativeTest {
    private static final byte[] HTML =
            "<h1>Relat\u00f3rio</h1><p>Ol\u00e1 \uD83D\uDE80</p>".getBytes(StandardCharsets.UTF_8);

    @TempDir Path folder;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @AfterEach
    void runQueuedPanels() {
        // Let a panel queued while no application existed run, and leave none behind.
        UiWorld.createApplication();
        UiWorld.awaitReady();
        UiWorld.destroyApplication();
    }

    private static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    private static String pdfinfo(Path file) throws IOException, InterruptedException {
        Process process = new ProcessBuilder("pdfinfo", file.toString())
                .redirectErrorStream(true).start();
        String report = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(process.waitFor(30, TimeUnit.SECONDS));
        return report;
    }

    @Test
    void pdfNeedsNoApplicationAndWritesAFilePdfinfoReads() throws Exception {
        UiWorld.destroyApplication();
        Path file = folder.resolve("Relat\u00f3rio.pdf");
        assertEquals(1, PrintNative.pdf(HTML, utf8("Relat\u00f3rio \uD83D\uDE80"),
                utf8(file.toString())));
        String report = pdfinfo(file);
        assertTrue(report.contains("Relat\u00f3rio \uD83D\uDE80"), report);
        assertTrue(report.matches("(?s).*Page size: +612 x 792 pts.*"), report);

        // A title of length 0 is an empty title; a folder that does not exist is a failure.
        Path untitled = folder.resolve("untitled.pdf");
        assertEquals(1, PrintNative.pdf(HTML, new byte[0], utf8(untitled.toString())));
        assertTrue(Files.size(untitled) > 0);
        Path missing = folder.resolve("missing").resolve("x.pdf");
        assertEquals(0, PrintNative.pdf(HTML, utf8("t"), utf8(missing.toString())));
        assertFalse(Files.exists(missing));
    }

    @Test
    void nullArraysGiveZeroWithoutACall() {
        Path file = folder.resolve("never.pdf");
        byte[] path = utf8(file.toString());
        assertEquals(0, PrintNative.pdf(null, utf8("t"), path));
        assertEquals(0, PrintNative.pdf(HTML, null, path));
        assertEquals(0, PrintNative.pdf(HTML, utf8("t"), null));
        assertFalse(Files.exists(file));

        UiWorld.destroyApplication();
        int waiters = UiWorld.applicationWaiters();
        assertEquals(0, PrintNative.show(null, utf8("t")));
        assertEquals(0, PrintNative.show(HTML, null));
        assertEquals(waiters, UiWorld.applicationWaiters());
    }

    @Test
    void showReturnsAtOnceWithNoApplication() {
        UiWorld.destroyApplication();
        int waiters = UiWorld.applicationWaiters();
        assertEquals(1, PrintNative.show(HTML, new byte[0]));
        assertEquals(waiters + 1, UiWorld.applicationWaiters());
    }
}
