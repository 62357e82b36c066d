package com.quorvane.tessel.app.desktop.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.MediaWorld;
import com.quorvane.tessel.testkit.Native;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class MediaNativeTest {
    @TempDir Path folder;

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    void silentPlayersOnTheTestClock() {
        MediaWorld.useTestClock();
    }

    @AfterEach
    void firstState() {
        MediaWorld.reset();
    }

    /** A tone of exactly `frames` frames made by sox; the extension names the format. */
    private String tone(String name, int rate, long frames) throws Exception {
        Path path = folder.resolve(name);
        String count = frames + "s";
        run(List.of("sox", "-r", Integer.toString(rate), "-c", "1", "-n", path.toString(),
                "synth", count, "sine", "440", "trim", "0", count));
        return path.toString();
    }

    @Test
    void everyNativeOnAGeneratedFile() throws Exception {
        long h = MediaNative.open(tone("tone.wav", 8000, 16000)); // 2 s
        assertTrue(h > 0);
        assertEquals(2.0, MediaNative.duration(h));
        assertEquals(0.0, MediaNative.position(h));
        assertEquals(0, MediaNative.playing(h));

        MediaNative.play(h);
        MediaWorld.advanceClock(0.5);
        assertEquals(1, MediaNative.playing(h));
        assertEquals(0.5, MediaNative.position(h), 1e-9);
        MediaNative.pause(h);
        MediaWorld.advanceClock(1);
        assertEquals(0, MediaNative.playing(h));
        assertEquals(0.5, MediaNative.position(h), 1e-9);

        double[][] seeks = {{-5, 0}, {Double.NaN, 0}, {99, 2}, {Double.NEGATIVE_INFINITY, 0},
            {1.25, 1.25}};
        for (double[] seek : seeks) {
            MediaNative.seek(h, seek[0]);
            assertEquals(seek[1], MediaNative.position(h), "seek to " + seek[0]);
        }

        MediaNative.play(h);
        MediaWorld.advanceClock(0.75); // reaches the end
        assertEquals(0, MediaNative.playing(h));

        MediaNative.play(h);
        MediaNative.close(h); // while playing
        MediaNative.play(h);
        MediaNative.pause(h);
        MediaNative.seek(h, 1);
        MediaNative.close(h);
        assertEquals(0.0, MediaNative.duration(h));
        assertEquals(0.0, MediaNative.position(h));
        assertEquals(0, MediaNative.playing(h));
    }

    @Test
    void handlesGrowByOneAndFailedOpensTakeNone() throws Exception {
        String flac = tone("tone.flac", 16000, 8000);
        long first = MediaNative.open(flac);
        long second = MediaNative.open(tone("tone.ogg", 16000, 4000));
        assertTrue(first > 0);
        assertEquals(first + 1, second);
        assertEquals(0.25, MediaNative.duration(second));
        MediaNative.close(first);

        Path empty = Files.createFile(folder.resolve("empty.wav"));
        Path text = Files.writeString(folder.resolve("notes.wav"), "no sound here");
        for (String path : new String[] {null, "", empty.toString(), text.toString(),
                folder.toString(), folder.resolve("missing.wav").toString()}) {
            assertEquals(0, MediaNative.open(path), String.valueOf(path));
        }
        long third = MediaNative.open(flac);
        assertEquals(second + 1, third);
        assertEquals(0.5, MediaNative.duration(third));
        MediaNative.close(second);
        MediaNative.close(third);
    }

    /** Runs a command, which must succeed within a minute. */
    private static void run(List<String> command) throws Exception {
        Process process = new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        if (!process.waitFor(60, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IOException(command.get(0) + " did not finish");
        }
        assertEquals(0, process.exitValue(), command.get(0));
    }

    /**
     * A player resuming a saved position seeks at once after opening, before the scan of an MP3
     * without a length header (lame's -t) has found its length; the estimate from its size is
     * far short (its loud start has the highest bit rate), and the position asked for is kept.
     * Until the scan has ended (held here, so that the seek surely comes first) the position
     * reads as no more than the estimate.
     */
    @Test
    void aSeekAtOnceAfterOpeningAnMp3WithoutALengthHeaderIsKept() throws Exception {
        String wav = folder.resolve("loud.wav").toString();
        String mp3 = folder.resolve("bare.mp3").toString();
        List<String> concatenated = new ArrayList<>(List.of("sox"));
        String[][] parts = {{"0.5", "whitenoise"}, {"2", "sine", "440"}, {"2", "sine", "880"}};
        for (int i = 0; i < parts.length; ++i) {
            String part = folder.resolve("part" + i + ".wav").toString();
            List<String> command = new ArrayList<>(
                    List.of("sox", "-r", "44100", "-c", "1", "-n", part, "synth"));
            command.addAll(List.of(parts[i]));
            run(command);
            concatenated.add(part);
        }
        concatenated.add(wav);
        run(concatenated);
        run(List.of("lame", "--quiet", "-V", "2", "-t", wav, mp3));
        MediaWorld.holdLengthScans(true);
        long h = MediaNative.open(mp3);
        assertTrue(h > 0);
        double estimate = MediaNative.duration(h);
        assertTrue(estimate < 4.25, "estimate " + estimate);
        MediaNative.seek(h, 4.25);
        assertEquals(estimate, MediaNative.position(h));
        MediaWorld.holdLengthScans(false);
        // Once the scan has ended the length is exact, and the position stands.
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
        while (MediaNative.duration(h) < 4.25 && System.nanoTime() < deadline) Thread.sleep(10);
        assertTrue(MediaNative.duration(h) > 4.25);
        assertEquals(4.25, MediaNative.position(h));
        MediaNative.close(h);
    }

    @Test
    void aPathOutsideAsciiOpens() throws Exception {
        String made = tone("tone.wav", 8000, 4000);
        // Latin, CJK and a character outside the Basic Multilingual Plane.
        String named = folder + "/Stra\u00DFe \u97F3\u58F0 \uD83C\uDFB5.wav";
        // Named through bytes made by Java's own encoder, apart from the native under test.
        assertTrue(MediaWorld.copyFile(made, named.getBytes(StandardCharsets.UTF_8)));
        long h = MediaNative.open(named);
        assertTrue(h > 0, named);
        assertEquals(0.5, MediaNative.duration(h));
        MediaNative.close(h);
        // The same name with a different character does not name the file.
        assertEquals(0, MediaNative.open(named.replace('\u00DF', 's')));
    }
}
