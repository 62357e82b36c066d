package com.quorvane.tessel.app.desktop.mac;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import com.quorvane.tessel.testkit.NativeHeap;
import com.quorvane.tessel.testkit.UiWorld;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class MacUiNativeTest {
    private static final String[] TOP = {"Demo", "Arquivo", "Janela", "Ajuda"};
    private static final String UPDATES_ID = "com.quorvane.tessel.updates";

    @BeforeAll
    static void load() {
        Native.load();
    }

    @Test
    @Order(1)
    void requestsMadeBeforeTheApplicationExistsTakeEffectOnceItDoes() {
        UiWorld.destroyApplication();
        MacUiNative.start();
        MacUiNative.appMenu("Quit {app}\tEncerrar {app}\nSettings\u2026\tAjustes\u2026",
                "Janela", "Ajuda");
        MacUiNative.appUpdates("Procurar atualiza\u00e7\u00f5es\u2026 \uD83D\uDE80");
        assertTrue(UiWorld.applicationWaiters() >= 2);

        UiWorld.createApplicationWithMenuBar(
                new String[] {"About Demo", "Settings\u2026", "Quit Demo"}, TOP);
        UiWorld.awaitReady();
        assertArrayEquals(new String[] {"About Demo",
                "Procurar atualiza\u00e7\u00f5es\u2026 \uD83D\uDE80", "Ajustes\u2026",
                "Encerrar Demo"}, UiWorld.appMenuTitles());

        int before = MacUiNative.updatesRequests();
        UiWorld.chooseAppMenuItem(UPDATES_ID);
        UiWorld.chooseAppMenuItem(UPDATES_ID);
        assertEquals(before + 2, MacUiNative.updatesRequests());
    }

    @Test
    @Order(2)
    void nullTextsAreRefusedWithoutACall() {
        UiWorld.createApplication();
        MacUiNative.appMenu("Quit {app}\tSair", "Janela", "Ajuda");
        MacUiNative.appUpdates("X");
        UiWorld.awaitReady();
        MacUiNative.appMenu(null, "Janela", "Ajuda");
        MacUiNative.appMenu("Quit {app}\tBeenden", null, "Ajuda");
        MacUiNative.appMenu("Quit {app}\tBeenden", "Janela", null);
        MacUiNative.appUpdates(null);
        // A fresh menu bar, and a pass (scheduled by the updates title) that shows what the
        // requests hold.
        UiWorld.installMenuBar(new String[] {"About Demo", "Quit Demo"}, TOP);
        MacUiNative.appUpdates("Y");
        UiWorld.awaitReady();
        assertArrayEquals(new String[] {"About Demo", "Y", "Sair"}, UiWorld.appMenuTitles());
    }

    @Test
    @Order(3)
    void theLookReachesJava() {
        UiWorld.createApplication();
        MacUiNative.start();
        UiWorld.setAppearance("NSAppearanceNameDarkAqua");
        int version = MacUiNative.version();
        // The application may be newer than the start pass's observation: the system's theme
        // notification makes a snapshot either way.
        UiWorld.postDistributed("AppleInterfaceThemeChangedNotification");
        UiWorld.awaitReady();
        assertTrue(MacUiNative.version() > version);
        assertEquals(1, MacUiNative.flags() & 1);

        int[] colors = new int[24];
        assertEquals(24, MacUiNative.colors(colors));
        assertTrue(colors[14] < 0, "the system red is opaque");
        assertEquals(24, MacUiNative.colors(new int[0]));
        assertEquals(-1, MacUiNative.colors(null));
        UiWorld.setAppearance("NSAppearanceNameAqua");
    }

    @Test
    @Order(4)
    void preferredLanguageFollowsTheProcessLocale() {
        try {
            UiWorld.useLocale("pt_BR", "en_US.UTF-8");
            assertEquals("pt-BR", MacUiNative.preferredLanguage());
            UiWorld.useLocale(null, "en_GB.UTF-8");
            assertEquals("en", MacUiNative.preferredLanguage());
            UiWorld.useLocale("de", "de_DE.UTF-8");
            assertNull(MacUiNative.preferredLanguage());
        } finally {
            UiWorld.useLocale(System.getenv("LANGUAGE"), System.getenv("LANG"));
        }
    }

    @Test
    @Order(5)
    void aNonAsciiTitleAndAnEmojiSurviveTheDump() {
        UiWorld.createApplication();
        String title = "Ditado \u2014 notas \u00e0 m\u00e3o";
        String value = "Ol\u00e1 \uD83D\uDC4B\uD83C\uDFFD";
        UiWorld.openWindowWithText(title, value);
        MacUiNative.axDump(title);
        UiWorld.awaitReady();
        assertEquals("AXWindow title=" + title + "\n AXStaticText value=" + value,
                MacUiNative.axResult());

        MacUiNative.axDump("no such window");
        UiWorld.awaitReady();
        assertEquals("window not found", MacUiNative.axResult());
        MacUiNative.axDump(null);  // refused: the last result stays
        assertEquals("window not found", MacUiNative.axResult());
    }

    @Test
    @Order(6)
    void windowRequestsByTitleReachTheirStates() {
        UiWorld.createApplication();
        String title = "Painel \u00e9\u00e8";
        UiWorld.openWindowWithText(title, "");
        assertEquals(0, MacUiNative.floatPanelState(title));
        MacUiNative.floatPanel(title);
        MacUiNative.sidebarMaterial(title);
        MacUiNative.lockZoom("missing");
        UiWorld.awaitReady();
        assertEquals(1, MacUiNative.floatPanelState(title));
        assertEquals(1, MacUiNative.sidebarMaterialState(title));
        assertEquals(-1, MacUiNative.lockZoomState("missing"));
        assertEquals(31, MacUiNative.floatPanelFlags(title));
        assertEquals(-1, MacUiNative.floatPanelFlags(null));
        assertEquals(-1, MacUiNative.lockZoomState(null));
        MacUiNative.focusPanel(title);
        MacUiNative.restoreFocus();
        MacUiNative.announce("Pronto \u2714");
        UiWorld.awaitReady();
        assertEquals(95, MacUiNative.floatPanelFlags(title));
    }

    @Test
    @Order(7)
    void announcingKeepsNoMemoryPerCall() {
        UiWorld.createApplication();
        String text = "Pronto ".repeat(150);
        double growth = NativeHeap.growthPerCall(
                10_000, () -> MacUiNative.announce(text), UiWorld::awaitReady);
        // Generous: a kept record of the 1,000-character text would be over a kilobyte a call.
        assertTrue(growth < 100, growth + " bytes a call");
    }
}
