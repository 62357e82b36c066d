package com.quorvane.tessel.core.stt.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.SpeechWorld;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The local recogniser from the JVM, on toy models that understand the tone language. */
class MacSpeechNativeTest {
    private static final char RS = '\u001E';
    private static final char US = '\u001F';
    private static final Pattern TIME = Pattern.compile("-?\\d+\\.\\d+");

    /** The pieces of the tone-language tokens these tests use (U+2581 read as a space). */
    private static final Map<Integer, String> PIECES = Map.of(
            200, " ka", 3576, "ko", 411, " lo", 5475, "n", 622, " mi", 4420, "re", 7956, "?",
            7883, ".");

    /** A scripted note: token, onset frame, hold frames. */
    record Note(int token, int onset, int hold) {}

    // "kako lon mire?": seven notes over about three seconds.
    private static final List<Note> SENTENCE = List.of(new Note(200, 3, 2), new Note(3576, 7, 1),
            new Note(411, 12, 2), new Note(5475, 16, 1), new Note(622, 21, 3),
            new Note(4420, 27, 2), new Note(7956, 33, 2));

    @TempDir static Path scratch;
    private static Path models;
    private static int recognizer;

    @BeforeAll
    static void openOnToyModels() {
        Native.load();
        models = scratch.resolve("toy");
        assertTrue(SpeechWorld.writeToyModels(models.toString()));
        recognizer = MacSpeechNative.open(models.toString(), true);
        assertTrue(recognizer >= 1, () -> "open failed: " + MacSpeechNative.error());
    }

    @AfterAll
    static void closeIt() {
        MacSpeechNative.close(recognizer);
    }

    static float[] render(List<Note> notes, int totalSamples) {
        int[] ids = notes.stream().mapToInt(Note::token).toArray();
        int[] onsets = notes.stream().mapToInt(Note::onset).toArray();
        int[] holds = notes.stream().mapToInt(Note::hold).toArray();
        float[] audio = SpeechWorld.render(ids, onsets, holds, totalSamples);
        assertNotNull(audio);
        return audio;
    }

    /**
     * The records the toy models give for a script: each token starts one frame (the emission
     * delay) before its onset and lasts until the next onset, at most four frames, one frame
     * for the last token.
     */
    static List<String[]> expectedTokens(List<Note> notes) {
        List<String[]> tokens = new ArrayList<>();
        for (int i = 0; i < notes.size(); i++) {
            Note note = notes.get(i);
            double start = (note.onset() - 1) * 0.08;
            int frames = i + 1 < notes.size()
                    ? Math.min(notes.get(i + 1).onset() - note.onset(), 4) : 1;
            double end = start + Math.max(frames * 0.08, 0.08);
            tokens.add(new String[] {PIECES.get(note.token()), String.valueOf(start),
                                     String.valueOf(end)});
        }
        return tokens;
    }

    static String transcriptOf(List<Note> notes) {
        StringBuilder text = new StringBuilder();
        for (Note note : notes) text.append(PIECES.get(note.token()));
        return text.toString().strip();
    }

    /** Checks the result text record by record; times compare as the doubles they read back. */
    static void assertResult(String transcript, List<String[]> tokens, String result) {
        assertResult(transcript, tokens, result, true);
    }

    /**
     * With exactEnds false, an end need only lie one to four whole frames after its start: a
     * window of the long path ends its last token after one frame.
     */
    static void assertResult(String transcript, List<String[]> tokens, String result,
                             boolean exactEnds) {
        assertNotNull(result, () -> "transcription failed: " + MacSpeechNative.error());
        String[] records = result.split(String.valueOf(RS), -1);
        assertEquals(transcript, records[0]);
        assertEquals(tokens.size(), records.length - 1, result);
        for (int i = 0; i < tokens.size(); i++) {
            String[] fields = records[i + 1].split(String.valueOf(US), -1);
            assertEquals(3, fields.length, records[i + 1]);
            assertEquals(tokens.get(i)[0], fields[0], "token " + i);
            for (int f = 1; f <= 2; f++) assertTrue(TIME.matcher(fields[f]).matches(), fields[f]);
            double start = Double.parseDouble(fields[1]);
            double end = Double.parseDouble(fields[2]);
            assertEquals(Double.parseDouble(tokens.get(i)[1]), start, "start of token " + i);
            if (exactEnds) {
                assertEquals(Double.parseDouble(tokens.get(i)[2]), end, "end of token " + i);
            } else {
                boolean wholeFrames = false;
                for (int frames = 1; frames <= 4; frames++)
                    wholeFrames |= end == start + frames * 0.08;
                assertTrue(wholeFrames, "end of token " + i + ": " + records[i + 1]);
            }
        }
    }

    @Test
    void aSentenceTranscribesToItsTranscriptAndTokenRecords() {
        String result = MacSpeechNative.transcribe(recognizer, render(SENTENCE, 0));
        assertResult("kako lon mire?", expectedTokens(SENTENCE), result);
        // The same text again: no context carries from one call to the next.
        assertEquals(result, MacSpeechNative.transcribe(recognizer, render(SENTENCE, 0)));
        assertEquals(result, SpeechWorld.result(recognizer));
    }

    @Test
    void silenceAndAnEmptyArrayTranscribeToTheEmptyText() {
        assertEquals("", MacSpeechNative.transcribe(recognizer, new float[0]));
        assertEquals("", MacSpeechNative.transcribe(recognizer, new float[16000]));
    }

    @Test
    void anEmptyFolderFailsWithTheEnginesText(@TempDir Path empty) {
        assertEquals(-1, MacSpeechNative.open(empty.toString(), false));
        assertEquals("ASR model 'parakeet_vocab.json' not found at: " + empty
                     + "/parakeet_vocab.json", MacSpeechNative.error());
        // Reading does not clear it.
        assertEquals("ASR model 'parakeet_vocab.json' not found at: " + empty
                     + "/parakeet_vocab.json", MacSpeechNative.error());
    }

    @Test
    void nullArgumentsAreRefused() {
        assertEquals(-1, MacSpeechNative.open(null, false));
        assertNull(MacSpeechNative.transcribe(recognizer, null));
    }

    @Test
    void aClosedHandleTranscribesToNullWithItsText() {
        int handle = MacSpeechNative.open(models.toString(), false);
        assertTrue(handle > recognizer);
        MacSpeechNative.close(handle);
        MacSpeechNative.close(handle);  // a second close does nothing
        assertNull(MacSpeechNative.transcribe(handle, render(SENTENCE, 0)));
        assertEquals("unknown recognizer " + handle, MacSpeechNative.error());
        assertNull(SpeechWorld.result(handle));
        assertNull(MacSpeechNative.transcribe(-3, new float[0]));
        assertEquals("unknown recognizer -3", MacSpeechNative.error());
    }

    @Test
    void aFailedTranscriptionKeepsThePreviousResult() {
        String first = MacSpeechNative.transcribe(recognizer, render(SENTENCE, 0));
        assertNotNull(first);
        SpeechWorld.failNextArrayCreations(Integer.MAX_VALUE);
        try {
            assertNull(MacSpeechNative.transcribe(recognizer, render(SENTENCE, 0)));
        } finally {
            SpeechWorld.failNextArrayCreations(0);
        }
        assertEquals("Multi-array creation failed (scripted)", MacSpeechNative.error());
        assertEquals(first, SpeechWorld.result(recognizer));
    }

    @Test
    void aTokenOutsideTheBasicMultilingualPlaneArrivesIntact(@TempDir Path folder)
            throws IOException {
        assertTrue(SpeechWorld.writeToyModels(folder.toString()));
        Path vocabulary = folder.resolve("parakeet_vocab.json");
        String pieces = Files.readString(vocabulary, StandardCharsets.UTF_8);
        String microphone = new String(Character.toChars(0x1F3A4));
        String changed = pieces.replace("\"\u2581ka\"", "\"\u2581k" + microphone + "a\"");
        assertTrue(!changed.equals(pieces));
        Files.writeString(vocabulary, changed, StandardCharsets.UTF_8);
        int handle = MacSpeechNative.open(folder.toString(), false);
        assertTrue(handle >= 1, MacSpeechNative::error);
        try {
            List<Note> word = List.of(new Note(200, 2, 2), new Note(3576, 6, 1));
            String result = MacSpeechNative.transcribe(handle, render(word, 0));
            List<String[]> tokens = expectedTokens(word);
            tokens.get(0)[0] = " k" + microphone + "a";
            assertResult("k" + microphone + "ako", tokens, result);
        } finally {
            MacSpeechNative.close(handle);
        }
    }

    @Test
    void tenMinutesTranscribeThroughTheLongPath() {
        // A note every 10 frames, cycling through the sentence's tokens, with silence between:
        // 750 notes over 7500 frames (600 s).
        List<Note> notes = new ArrayList<>();
        int[] tokens = SENTENCE.stream().mapToInt(Note::token).toArray();
        for (int i = 0; i < 750; i++) notes.add(new Note(tokens[i % tokens.length], 10 * i + 2, 2));
        float[] audio = render(notes, 600 * 16000);
        assertEquals(9_600_000, audio.length);
        String result = MacSpeechNative.transcribe(recognizer, audio);
        assertResult(transcriptOf(notes), expectedTokens(notes), result, false);
    }

    @Test
    void anErrorLongerThanTheFirstBufferIsFetchedWhole() {
        // Longer than the first 257-byte buffer: fetched through the retry.
        String longPath = scratch.resolve("x".repeat(150)).resolve("y".repeat(150)).toString();
        assertEquals(-1, MacSpeechNative.open(longPath, false));
        assertEquals("ASR model 'parakeet_vocab.json' not found at: " + longPath
                     + "/parakeet_vocab.json", MacSpeechNative.error());
    }
}
