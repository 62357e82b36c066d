package com.quorvane.tessel.launcher.probe;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/**
 * Started through the launcher by the end-to-end tests: prints what the JVM was given, one
 * "name=value" line each, then ends as the system property probe.end asks ("return", "exit3",
 * "throw").
 */
public final class Probe {
    private Probe() {}

    public static void main(String[] args) throws IOException {
        System.out.println("class.path=" + System.getProperty("java.class.path"));
        System.out.println("folder.resource=" + folderResource());
        System.out.println("option=" + System.getProperty("probe.option"));
        System.out.println("app.path=" + System.getProperty("jpackage.app-path"));
        System.out.println("DYLD_LIBRARY_PATH=" + System.getenv("DYLD_LIBRARY_PATH"));
        for (String arg : args) {
            System.out.println("arg=" + arg);
        }
        switch (System.getProperty("probe.end", "return")) {
            case "exit3" -> System.exit(3);
            case "throw" -> throw new IllegalStateException("the probe fails on purpose");
            default -> {}
        }
    }

    /** A resource that only the class path's folder entry holds. */
    private static String folderResource() throws IOException {
        try (InputStream in = ClassLoader.getSystemResourceAsStream("probe/folder.txt")) {
            return in == null ? "none" : new String(in.readAllBytes(), StandardCharsets.UTF_8);
        }
    }
}
