package com.quorvane.tessel.launcher.probe;

/** Does nothing: the launch benchmark times a JVM's start and exit around it. */
public final class Trivial {
    private Trivial() {}

    public static void main(String[] args) {}
}
