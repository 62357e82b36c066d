package com.quorvane.tessel.core.audio.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.quorvane.tessel.testkit.CoreAudioWorld;
import com.quorvane.tessel.testkit.Native;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

class DeviceListsTest {
    private static final String RS = "\u001E";
    private static final String US = "\u001F";

    @BeforeAll
    static void load() {
        Native.load();
    }

    @BeforeEach
    @AfterEach
    void emptyMachine() {
        CoreAudioWorld.reset();
    }

    @Test
    void anEmptyMachineHasEmptyLists() {
        assertEquals("", MacAudioNative.inputDevices());
        assertEquals("", MacAudioNative.audioProcesses());
    }

    @Test
    void namesOutsideTheBasicPlaneAndAccentsArriveIntact() {
        String name = "Mic\u00E9 \uD83C\uDFA4 Stra\u00DFe \u65E5\u672C";
        int mic = CoreAudioWorld.addDevice("usb-\uD83D\uDE00", name, new int[] {1});
        CoreAudioWorld.addDevice("speakers", "Speakers", new int[0]);
        CoreAudioWorld.setDefaultInputDevice(mic);
        assertEquals("usb-\uD83D\uDE00" + US + name + US + "1", MacAudioNative.inputDevices());
    }

    @Test
    void aListLargerThanTheFirstBufferArrivesWhole() {
        StringBuilder expected = new StringBuilder();
        for (int i = 0; i < 40; i++) {
            String uid = "device-" + i;
            String name = ("\u00C9" + i).repeat(250);  // two-byte characters push it past 16384 bytes
            CoreAudioWorld.addDevice(uid, name, new int[] {2});
            if (i > 0) expected.append(RS);
            expected.append(uid).append(US).append(name).append(US).append("0");
        }
        String list = MacAudioNative.inputDevices();
        assertEquals(true, list.getBytes(java.nio.charset.StandardCharsets.UTF_8).length > 16384);
        assertEquals(expected.toString(), list);
    }

    @Test
    void processListShowsWhatPlaysAndRecords() {
        CoreAudioWorld.addProcess("com.example.player", 512, true, false);
        CoreAudioWorld.addProcess(null, 77, false, true);
        CoreAudioWorld.addProcess("com.example.\u00FC\uD83C\uDFB5", -1, true, true);
        assertEquals(
                "com.example.player" + US + "512" + US + "1" + US + "0" + RS
                        + US + "77" + US + "0" + US + "1" + RS
                        + "com.example.\u00FC\uD83C\uDFB5" + US + "-1" + US + "1" + US + "1",
                MacAudioNative.audioProcesses());
    }
}
