package com.quorvane.tessel.app.desktop.mac;

/**
 * Natives of the audio library's printing: HTML documents printed through the platform's print
 * panel or exported silently as PDF. Texts are passed as UTF-8 bytes.
 */
public final class PrintNative {
    private PrintNative() {}

    /**
     * Queues the print panel for the HTML under the job title and returns 1 at once; the panel
     * shows once the application has started. 0 when either array is null.
     */
    public static native int show(byte[] html, byte[] title);

    /**
     * Writes the HTML as a PDF file at the path, the job title as its title: 1 when written, 0
     * otherwise (also when any array is null). Waits for the platform's main thread.
     */
    public static native int pdf(byte[] html, byte[] title, byte[] path);
}
