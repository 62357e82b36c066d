package com.quorvane.tessel.core.documents.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.quorvane.tessel.testkit.Native;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class FilesNativeTest {
    @BeforeAll
    static void load() {
        Native.load();
    }

    private static byte[] fixture(String name) throws IOException {
        return Files.readAllBytes(Path.of(System.getProperty("tessel.files.testdata"), name));
    }

    private static String utf8(byte[] bytes) {
        assertNotNull(bytes);
        return new String(bytes, StandardCharsets.UTF_8);
    }

    @Test
    void docAnswersTheHiddenCountAndTheVisibleText() throws IOException {
        assertEquals(
                "1\nFirst visible paragraph.\n\nLast visible paragraph.\n",
                utf8(FilesNative.doc(fixture("white_on_white.doc"))));
        // Non-ASCII text crosses as standard UTF-8 bytes.
        assertEquals("0\nCafé “quoted” – ok\n", utf8(FilesNative.doc(fixture("eight_bit.doc"))));
    }

    @Test
    void ocrAnswersTheRecognisedLines() throws IOException {
        assertEquals(
                "The quick brown fox jumps over the lazy dog\n"
                        + "Ação rápida: coração, pão e informação",
                utf8(FilesNative.ocr(fixture("orientation6.jpg"))));
        // Nothing recognised is an empty array, not null.
        assertArrayEquals(new byte[0], FilesNative.ocr(fixture("blank.png")));
    }

    @Test
    void badBytesAndNullArraysAnswerNull() throws IOException {
        byte[] text = "plain text".getBytes(StandardCharsets.UTF_8);
        assertNull(FilesNative.doc(text));
        assertNull(FilesNative.ocr(text));
        assertNull(FilesNative.doc(new byte[0]));
        assertNull(FilesNative.ocr(new byte[0]));
        assertNull(FilesNative.doc(fixture("word.png")));
        assertNull(FilesNative.ocr(fixture("white_on_white.doc")));
        assertNull(FilesNative.doc(null));
        assertNull(FilesNative.ocr(null));
    }
}
