package com.quorvane.tessel.launcher.probe;

import com.quorvane.tessel.app.desktop.mac.UpdateNative;
import com.quorvane.tessel.testkit.UiWorld;
import com.quorvane.tessel.testkit.UpdateWorld;

/**
 * Started through the launcher in a bundle: loads the update library from the bundle (it finds
 * the framework through its run path alone), then the test kit, which makes the application
 * object and reads what the framework was asked. Prints one line per finding.
 */
public final class UpdateProbe {
    private UpdateProbe() {}

    public static void main(String[] args) {
        System.load(System.getProperty("probe.update"));
        System.load(System.getProperty("probe.testkit"));
        UiWorld.createApplication();
        UiWorld.awaitReady();
        UpdateWorld.reset();
        System.out.println("start=" + UpdateNative.start());
        UiWorld.awaitReady();
        System.out.println("controllers=" + UpdateWorld.controllers());
        UpdateNative.check();
        UiWorld.awaitReady();
        System.out.println("checks=" + UpdateWorld.checks());
    }
}
