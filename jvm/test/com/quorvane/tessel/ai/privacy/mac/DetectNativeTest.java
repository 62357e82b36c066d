package com.quorvane.tessel.ai.privacy.mac;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.quorvane.tessel.testkit.Native;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class DetectNativeTest {
    private static final Pattern OBJECT = Pattern.compile("\\{([^{}]*)\\}");
    private static final Pattern MEMBER = Pattern.compile("\"(\\w+)\":(\\d+|\"[A-Z]+\")");
    private static final Pattern ARRAY = Pattern.compile("\\[(\\{[^{}]*\\}(,\\{[^{}]*\\})*)?\\]");

    /** One finding: its kind and the part of the text its offsets slice. */
    private record Finding(String kind, String text, int start, int end) {}

    @BeforeAll
    static void load() {
        Native.load();
    }

    /** Scans, checks that the result is a compact array of three-member objects, and slices. */
    private static List<Finding> scan(String text, boolean names) {
        String json = DetectNative.scan(text, names);
        assertTrue(json != null && ARRAY.matcher(json).matches(), json);
        List<Finding> findings = new ArrayList<>();
        Matcher object = OBJECT.matcher(json);
        while (object.find()) {
            String[] members = object.group(1).split(",");
            assertEquals(3, members.length, json);
            Integer start = null;
            Integer end = null;
            String kind = null;
            for (String member : members) {
                Matcher m = MEMBER.matcher(member);
                assertTrue(m.matches(), member);
                switch (m.group(1)) {
                    case "start" -> start = Integer.valueOf(m.group(2));
                    case "end" -> end = Integer.valueOf(m.group(2));
                    case "kind" -> kind = m.group(2).replace("\"", "");
                    default -> throw new AssertionError("unexpected member in " + json);
                }
            }
            assertTrue(start != null && end != null && kind != null, json);
            assertTrue(0 <= start && start < end && end <= text.length(), json);
            findings.add(new Finding(kind, text.substring(start, end), start, end));
        }
        return findings;
    }

    private static List<String> described(List<Finding> findings) {
        List<String> out = new ArrayList<>();
        for (Finding f : findings) out.add(f.kind() + ":" + f.text());
        return out;
    }

    @Test
    void emptyAndNullTexts() {
        assertEquals("[]", DetectNative.scan("", false));
        assertEquals("[]", DetectNative.scan("", true));
        assertNull(DetectNative.scan(null, true));
        assertNull(DetectNative.scan(null, false));
    }

    @Test
    void offsetsSliceThePhoneNumberAfterAnEmoji() {
        List<Finding> findings = scan("\uD83D\uDE00 +1 650-253-0000", true);
        assertEquals(List.of(new Finding("PHONE", "+1 650-253-0000", 3, 18)), findings);
    }

    @Test
    void namesOnlyOnRequestAsOneFindingEach() {
        String text = "Ask Sarah Connor to call +44 20 7946 0958.";
        assertEquals(List.of("PHONE:+44 20 7946 0958"), described(scan(text, false)));
        assertEquals(
                List.of("PHONE:+44 20 7946 0958", "NAME:Sarah Connor"),
                described(scan(text, true)));
    }

    @Test
    void aNameInsideAnAddressFollowsTheAddress() {
        String text = "Send it to 1200 Abraham Lincoln Avenue, Springfield, IL 62701.";
        List<Finding> findings = scan(text, true);
        assertEquals(
                List.of(
                        "ADDRESS:1200 Abraham Lincoln Avenue, Springfield, IL 62701",
                        "NAME:Abraham Lincoln"),
                described(findings));
        assertTrue(findings.get(1).start() >= findings.get(0).start());
        assertTrue(findings.get(1).end() <= findings.get(0).end());
    }

    @Test
    void loneSurrogatesAndNulsKeepTheOffsetsRight() {
        String text = "\uDC00 Ask Sarah Connor\uD83D +1 650-253-0000\u0000 Rua Augusta, 1500.";
        assertEquals(
                List.of("PHONE:+1 650-253-0000", "ADDRESS:Rua Augusta, 1500", "NAME:Sarah Connor"),
                described(scan(text, true)));
    }
}
