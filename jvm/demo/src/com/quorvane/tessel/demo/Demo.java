package com.quorvane.tessel.demo;

import com.quorvane.tessel.ai.privacy.mac.DetectNative;
import com.quorvane.tessel.app.desktop.mac.IntelligenceNative;
import com.quorvane.tessel.app.desktop.mac.MacUiNative;
import com.quorvane.tessel.app.desktop.mac.MediaNative;
import com.quorvane.tessel.app.desktop.mac.PrintNative;
import com.quorvane.tessel.app.desktop.mac.UpdateNative;
import com.quorvane.tessel.core.audio.mac.MacAudioNative;
import com.quorvane.tessel.core.documents.mac.FilesNative;
import com.quorvane.tessel.core.secrets.mac.KeychainNative;
import com.quorvane.tessel.core.stt.mac.MacAppleSpeechNative;
import com.quorvane.tessel.core.stt.mac.MacSpeechNative;
import com.quorvane.tessel.testkit.CoreAudioWorld;
import com.quorvane.tessel.testkit.SpeechWorld;
import com.quorvane.tessel.testkit.TapHardware;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Function;
import java.util.function.Supplier;
import javax.sound.sampled.AudioFileFormat;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;

/**
 * The demo program that {@code scripts/demo} starts through the launcher: it loads the audio
 * library and prints, one line each, what the natives built so far report.
 */
public final class Demo {
    private static final String RECORDS = "\u001E";
    private static final String FIELDS = "\u001F";
    private static final String EMPTY_WORLD = "none (the simulated Core Audio world is empty)";

    /** One line of the report. A new native gets a new entry in {@link #LINES}. */
    private record Line(String label, Supplier<String> text) {}

    private static final List<Line> LINES =
            List.of(
                    new Line("Input devices", () -> devices(MacAudioNative.inputDevices())),
                    new Line("Audio processes", () -> processes(MacAudioNative.audioProcesses())),
                    new Line("Microphone permission", Demo::permission),
                    new Line(
                            "Host clock",
                            () -> Long.toUnsignedString(MacAudioNative.hostNanos()) + " ns"),
                    new Line("Thermal state", Demo::thermal),
                    new Line("Low-power mode", () -> MacAudioNative.lowPower() == 1 ? "on" : "off"),
                    new Line("Process", Demo::process),
                    new Line("Echo canceller at 16 kHz", Demo::echo),
                    new Line("Audio file playback", Demo::media));

    private Demo() {}

    public static void main(String[] args) {
        System.loadLibrary("tessel_audio");
        System.out.println(
                "Tessel demo: Java "
                        + Runtime.version()
                        + " started by "
                        + System.getProperty("jpackage.app-path"));
        for (Line line : LINES) {
            System.out.println(line.label() + ": " + line.text().get());
        }
        speechRoad();
        detection();
        userInterface();
        printing();
        intelligence();
        keychain();
        touch();
        printDocumentText();
        updates();
    }

    /**
     * A time in seconds as a person reads it: to the millisecond, without trailing zeros
     * ("1.9200000000000002" is "1.92").
     */
    private static String seconds(String value) {
        try {
            return new java.math.BigDecimal(value)
                    .setScale(3, java.math.RoundingMode.HALF_EVEN)
                    .stripTrailingZeros()
                    .toPlainString();
        } catch (NumberFormatException e) {
            return value;
        }
    }

    /** A short HTML document exported as PDF into the temporary folder. */
    private static void printing() {
        java.nio.file.Path file =
                java.nio.file.Path.of(System.getProperty("java.io.tmpdir"), "tessel-demo.pdf");
        byte[] html =
                ("<h1>Tessel</h1><p>Printed by the native layer, read as a browser reads"
                                + " <b>malformed<p>HTML</b> &#150; &check; done.</p>"
                                + "<ol start=3 type=i><li>third<li>fourth</ol>")
                        .getBytes(java.nio.charset.StandardCharsets.UTF_8);
        byte[] title = "Tessel demo".getBytes(java.nio.charset.StandardCharsets.UTF_8);
        byte[] path = file.toString().getBytes(java.nio.charset.StandardCharsets.UTF_8);
        System.out.println(
                "PDF export: "
                        + (PrintNative.pdf(html, title, path) == 1 ? "wrote " + file : "failed"));
    }

    /**
     * The product's main road on the simulated world, which the test kit drives: an application
     * plays a sentence of the toy models' tone language, a system tap captures about three
     * seconds of it, and the local recogniser transcribes them on the toy models generated at
     * build time; then what the system recogniser answers on this machine.
     */
    private static void speechRoad() {
        System.loadLibrary("tessel_testkit");
        final int rate = 16000;
        final int seconds = 3;
        // "kako lon mire?": token ids with their onset and hold in 0.08 s frames.
        int[] tokens = {200, 3576, 411, 5475, 622, 4420, 7956};
        int[] onsets = {3, 7, 12, 16, 21, 27, 33};
        int[] holds = {2, 1, 2, 1, 3, 2, 2};
        String application = "com.example.lessons";

        CoreAudioWorld.reset();
        try {
            TapHardware.setDefaultSystemOutputDevice(
                    CoreAudioWorld.addDevice("speakers", "Speakers", new int[0]));
            TapHardware.setTapFormat(rate, 1, false);
            int player = CoreAudioWorld.addProcess(application, 4242, true, false);
            TapHardware.playSamples(
                    player, SpeechWorld.render(tokens, onsets, holds, seconds * rate), rate);
            System.out.println(
                    "Simulated application: " + application + " plays a tone-language sentence");

            int tap = MacAudioNative.tapOpen(application);
            if (tap < 0) {
                System.out.println("System tap: could not be opened (" + tap + ")");
                return;
            }
            float[] captured = new float[seconds * rate];
            int filled = 0;
            try {
                TapHardware.runIOCycles(seconds * 100, rate / 100);  // 10 ms cycles
                float[] chunk = new float[rate / 100];
                int read;
                while (filled < captured.length
                        && (read = MacAudioNative.captureRead(tap, chunk, new long[1])) > 0) {
                    int kept = Math.min(read, captured.length - filled);
                    System.arraycopy(chunk, 0, captured, filled, kept);
                    filled += kept;
                }
            } finally {
                MacAudioNative.captureClose(tap);
            }
            System.out.printf(
                    "System tap on %s: %d samples captured (%.2f s at %d Hz)%n",
                    application, filled, filled / (double) rate, rate);

            int recognizer = MacSpeechNative.open(System.getProperty("tessel.demo.models"), true);
            if (recognizer < 0) {
                System.out.println(
                        "Local recogniser: could not open (" + MacSpeechNative.error() + ")");
                return;
            }
            String result;
            try {
                result = MacSpeechNative.transcribe(recognizer, captured);
            } finally {
                MacSpeechNative.close(recognizer);
            }
            if (result == null) {
                System.out.println("Local recogniser: failed (" + MacSpeechNative.error() + ")");
                return;
            }
            String[] records = result.split(RECORDS, -1);
            System.out.println("Local recogniser transcript: \"" + records[0] + "\"");
            for (int i = 1; i < records.length; i++) {
                String[] fields = records[i].split(FIELDS, -1);
                System.out.println(
                        "  token \"" + fields[0] + "\" from " + seconds(fields[1]) + " s to "
                                + seconds(fields[2]) + " s");
            }
        } finally {
            CoreAudioWorld.reset();
        }

        String language = "en-US";
        System.out.println(
                "System recogniser status for " + language + ": "
                        + MacAppleSpeechNative.status(language));
        int system = MacAppleSpeechNative.open(language);
        System.out.println(
                "System recogniser open: "
                        + (system < 0
                                ? "failed (" + MacSpeechNative.error() + ")"
                                : "handle " + system));
        if (system > 0) MacAppleSpeechNative.close(system);
    }

    /** What sensitive-text detection finds in a sample sentence, names included. */
    private static void detection() {
        String text =
                "Ask Sarah Connor at Victoria Station to call +44 20 7946 0958 or write to"
                        + " 1 Infinite Loop, Cupertino, CA 95014.";
        System.out.println("Detection in \"" + text + "\": " + DetectNative.scan(text, true));
        // Names weighed in the sentence's own language: places and phrases, of either
        // language, are no persons.
        String portuguese =
                "Conheça Marcio Suzuki, da Mesa Diretora, em Belo Horizonte: Rua da Bahia, 1148,"
                        + " Centro, Belo Horizonte - MG, 30160-011. A Happy Hour chega amanhã.";
        System.out.println(
                "Detection in \"" + portuguese + "\": " + DetectNative.scan(portuguese, true));
        // Names in capitals, as court documents and forms write them, a family name in capitals
        // as parliaments write it, and a peer by title.
        String capitals =
                "RELATOR: MARIA MENDES DA ROCHA. The Duke of Wellington wrote to JOHN MORRISON"
                        + " and Martin BRANDT.";
        System.out.println(
                "Detection in \"" + capitals + "\": " + DetectNative.scan(capitals, true));
        // A monarch's numeral, a listed name written with a second capital, an Arabic particle.
        String shapes =
                "Henrique VIII wrote to JoAnne Keller, Brendan OConnor and Yusuf abu Hamdan.";
        System.out.println("Detection in \"" + shapes + "\": " + DetectNative.scan(shapes, true));
    }

    /**
     * The user's language, the appearance snapshots taken and a window's panel flags (none and
     * -1 until the application object exists).
     */
    private static void userInterface() {
        MacUiNative.start();
        String language = MacUiNative.preferredLanguage();
        System.out.println(
                "Preferred language: " + (language != null ? language : "neither pt-BR nor en"));
        System.out.println(
                "Appearance snapshots: "
                        + MacUiNative.version()
                        + " (they wait for the application object)");
        System.out.println(
                "Panel flags of window \"Tessel\": "
                        + MacUiNative.floatPanelFlags("Tessel")
                        + " (no such window without the application object)");
    }

    /** The on-device language model: its availability, context and one job's first record. */
    private static void intelligence() {
        String[] reasons = {
            "available",
            "device not eligible",
            "Apple Intelligence not enabled",
            "model not ready",
            "system older than macOS 26",
            "unavailable",
        };
        int availability = IntelligenceNative.availability();
        System.out.println(
                "Language model: "
                        + (availability >= 0 && availability < reasons.length
                                ? reasons[availability]
                                : "unknown (" + availability + ")")
                        + ", context "
                        + IntelligenceNative.contextSize()
                        + " tokens");
        long job = IntelligenceNative.start("Answer in one sentence.", "What is Tessel?", 64);
        System.out.println("Language-model job " + job + ": " + IntelligenceNative.poll(job));
        IntelligenceNative.release(job);
    }

    /**
     * A device-bound item written, read back and deleted: in the session's Secret Service, or
     * "not available" where there is none.
     */
    private static void keychain() {
        String service = "com.quorvane.tessel.demo";
        byte[] value = "demo value".getBytes(StandardCharsets.UTF_8);
        int[] where = {0};
        int stored = KeychainNative.setDevice(service, "demo", value, where);
        String text;
        if (stored == -25291) {
            text = "not available (no Secret Service answers)";
        } else if (stored != 0) {
            text = "store failed (" + stored + ")";
        } else {
            int[] status = {0};
            byte[] read = KeychainNative.getDevice(service, "demo", status);
            int deleted = KeychainNative.deleteDevice(service, "demo");
            text = String.format(
                    "stored in the %s keychain, read back %s, deleted (%d)",
                    where[0] == 1 ? "data-protection" : "legacy",
                    Arrays.equals(read, value) ? "intact" : "as " + status[0],
                    deleted);
        }
        System.out.println("Keychain: " + text);
    }

    /** Whether secrets can be sealed behind a fingerprint here. */
    private static void touch() {
        System.out.println(
                "Touch ID sealing: "
                        + (KeychainNative.touchAvailable() == 1
                                ? "available"
                                : "not available (no biometry enrolled)"));
    }

    /** Text recognised in an image drawn here, and what the document reader makes of it. */
    private static void printDocumentText() {
        BufferedImage image = new BufferedImage(700, 120, BufferedImage.TYPE_INT_RGB);
        Graphics2D graphics = image.createGraphics();
        graphics.setColor(Color.WHITE);
        graphics.fillRect(0, 0, image.getWidth(), image.getHeight());
        graphics.setColor(Color.BLACK);
        graphics.setRenderingHint(
                RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        graphics.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 48));
        graphics.drawString("Tessel reads images", 30, 80);
        graphics.dispose();
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        try {
            javax.imageio.ImageIO.write(image, "png", png);
        } catch (IOException e) {
            System.out.println("Image text: the image could not be drawn");
            return;
        }
        ByteArrayOutputStream bmp = new ByteArrayOutputStream();
        try {
            javax.imageio.ImageIO.write(image, "bmp", bmp);
        } catch (IOException e) {
            System.out.println("Image text: the image could not be drawn");
            return;
        }
        System.out.println("Image text: " + recognised(FilesNative.ocr(png.toByteArray())));
        System.out.println(
                "Image text of the same picture as BMP: "
                        + recognised(FilesNative.ocr(bmp.toByteArray())));
        System.out.println(
                "Document text of the same image: "
                        + (FilesNative.doc(png.toByteArray()) == null
                                ? "refused (not a Word 97-2004 document)"
                                : "read"));
    }

    private static String recognised(byte[] text) {
        return text == null
                ? "not recognised"
                : "\"" + new String(text, StandardCharsets.UTF_8) + "\"";
    }

    /** Starts the updater from the bundle's Info.plist (its feed and signing key). */
    private static void updates() {
        System.loadLibrary("tessel_update");
        System.out.println(
                UpdateNative.start()
                        ? "Updater: started from the bundle's Info.plist (its controller waits"
                                + " for the application object)"
                        : "Updater: not started (the bundle's Info.plist names no feed and key)");
    }

    private static String permission() {
        return switch (MacAudioNative.micPermission()) {
            case 0 -> "not yet asked";
            case 1 -> "authorised";
            case 2 -> "refused or restricted";
            default -> "unknown";
        };
    }

    private static String thermal() {
        int state = MacAudioNative.thermalState();
        String[] names = {"nominal", "fair", "serious", "critical"};
        return state >= 0 && state < names.length ? names[state] : "unknown (" + state + ")";
    }

    /** Resident memory now and at its peak, and the CPU times so far. */
    private static String process() {
        long[] stats = new long[4];
        if (MacAudioNative.processStats(stats) != 0) return "statistics not available";
        return String.format(
                "resident %d KiB (peak %s), CPU user %d ms, system %d ms",
                stats[0] / 1024,
                stats[1] < 0 ? "unknown" : (stats[1] / 1024) + " KiB",
                stats[2] / 1000,
                stats[3] / 1000);
    }

    /** One 10 ms frame of silence through a fresh canceller. */
    private static String echo() {
        int handle = MacAudioNative.aecCreate(16000);
        if (handle < 0) return "could not be made (" + handle + ")";
        try {
            int status = MacAudioNative.aecProcess(handle, new float[160], new float[160]);
            return status == 0 ? "processes 10 ms frames" : "frame failed (" + status + ")";
        } finally {
            MacAudioNative.aecDestroy(handle);
        }
    }

    /** Records of UID, name and default-input flag, each as "name (UID)" with a default mark. */
    private static String devices(String list) {
        return describe(
                list,
                fields ->
                        fields[1]
                                + " ("
                                + fields[0]
                                + ("1".equals(fields[2]) ? ", default input" : "")
                                + ")");
    }

    /** Records of bundle identifier, pid, output and input flags. */
    private static String processes(String list) {
        return describe(
                list,
                fields -> {
                    String name = fields[0].isEmpty() ? "(no bundle identifier)" : fields[0];
                    List<String> facts = new ArrayList<>(List.of("pid " + fields[1]));
                    if ("1".equals(fields[2])) facts.add("playing");
                    if ("1".equals(fields[3])) facts.add("recording");
                    return name + " (" + String.join(", ", facts) + ")";
                });
    }

    /** A separated text list as readable text, each record described by {@code record}. */
    private static String describe(String list, Function<String[], String> record) {
        if (list == null) return "could not be listed";
        if (list.isEmpty()) return EMPTY_WORLD;
        List<String> described = new ArrayList<>();
        for (String entry : list.split(RECORDS, -1)) {
            described.add(record.apply(entry.split(FIELDS, -1)));
        }
        return String.join("; ", described);
    }

    /** A quiet one-second tone written as a WAV file, played for a moment, then closed. */
    private static String media() {
        File file = null;
        try {
            final float rate = 16000;
            byte[] samples = new byte[(int) rate * 2];
            for (int i = 0; i < rate; i++) {
                short value = (short) (2000 * Math.sin(2 * Math.PI * 440 * i / rate));
                samples[2 * i] = (byte) value;
                samples[2 * i + 1] = (byte) (value >> 8);
            }
            AudioFormat format = new AudioFormat(rate, 16, 1, true, false);
            file = File.createTempFile("tessel-demo", ".wav");
            AudioSystem.write(
                    new AudioInputStream(new ByteArrayInputStream(samples), format, (long) rate),
                    AudioFileFormat.Type.WAVE,
                    file);
            long handle = MediaNative.open(file.getPath());
            if (handle == 0) return "the tone could not be opened";
            try {
                MediaNative.play(handle);
                Thread.sleep(200);
                return String.format(
                        "a %.2f s tone, at %.2f s after 0.2 s, %s",
                        MediaNative.duration(handle),
                        MediaNative.position(handle),
                        MediaNative.playing(handle) == 1 ? "playing" : "not playing");
            } finally {
                MediaNative.close(handle);
            }
        } catch (IOException | InterruptedException e) {
            return "the tone could not be made (" + e + ")";
        } finally {
            if (file != null) file.delete();
        }
    }
}
