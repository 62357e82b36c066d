package com.quorvane.tessel.demo;

import com.quorvane.tessel.ai.privacy.mac.DetectNative;
import com.quorvane.tessel.app.desktop.mac.MacUiNative;
import com.quorvane.tessel.app.desktop.mac.UpdateNative;
import com.quorvane.tessel.core.audio.mac.MacAudioNative;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.function.Supplier;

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
                    new Line("Echo canceller at 16 kHz", Demo::echo));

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
        detection();
        userInterface();
        updates();
    }

    /** What sensitive-text detection finds in a sample sentence, names included. */
    private static void detection() {
        String text = "Ask Sarah Connor to call +44 20 7946 0958 or visit 221B Baker Street.";
        System.out.println("Detection in \"" + text + "\": " + DetectNative.scan(text, true));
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
}
