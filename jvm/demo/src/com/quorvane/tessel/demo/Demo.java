package com.quorvane.tessel.demo;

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
                    new Line("Audio processes", () -> processes(MacAudioNative.audioProcesses())));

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
