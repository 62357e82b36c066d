package com.quorvane.tessel.core.documents.mac;

/**
 * Natives of document and image text. Both take a file's bytes, run on the calling thread and
 * answer UTF-8 text, or null when the bytes cannot be read. The JVM program loads
 * libtessel_audio first.
 */
public final class FilesNative {
    private FilesNative() {}

    /**
     * The text recognised in the file's first image, lines joined by LF (empty when there is
     * none); null for bytes that are no image or a failed recognition.
     */
    public static native byte[] ocr(byte[] image);

    /**
     * The number of hidden text segments in decimal, LF, and the visible text of a Word
     * 97-2004 document; null for an unreadable document.
     */
    public static native byte[] doc(byte[] document);
}
