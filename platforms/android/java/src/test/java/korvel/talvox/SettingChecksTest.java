package korvel.talvox;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertThrows;

import korvel.talvox.support.KitTest;
import org.junit.Test;

/** A builder takes the values in range, refuses the others and says what would be right. */
public class SettingChecksTest extends KitTest {
    @SafeVarargs
    private static <T> void assertTaken(SettingKey<T> key, T... values) {
        for (T value : values) {
            final TalvoxSettings settings = TalvoxSettings.builder().set(key, value).build();
            assertEquals(value, settings.get(key));
        }
    }

    private static <T> void assertRefused(String message, SettingKey<T> key, T value) {
        assertEquals(
                key + " " + message,
                assertThrows(
                                IllegalArgumentException.class,
                                () -> TalvoxSettings.builder().set(key, value))
                        .getMessage());
    }

    @Test
    public void whole() {
        assertTaken(TalvoxSettings.SAMPLE_RATE, 8000, 11025, 44100);
        assertRefused("must be from 8000 to 44100, not 7999", TalvoxSettings.SAMPLE_RATE, 7999);
        assertRefused("must be from 8000 to 44100, not 44101", TalvoxSettings.SAMPLE_RATE, 44101);
        assertTaken(TalvoxSettings.SPEEX_QUALITY, 0, 10);
        assertRefused("must be from 0 to 10, not -1", TalvoxSettings.SPEEX_QUALITY, -1);
        assertRefused("must be from 0 to 10, not 11", TalvoxSettings.SPEEX_QUALITY, 11);
        assertTaken(TalvoxSettings.VERBOSITY, 0, 10);
        assertRefused("must be from 0 to 10, not -1", TalvoxSettings.VERBOSITY, -1);
        assertRefused("must be from 0 to 10, not 11", TalvoxSettings.VERBOSITY, 11);
    }

    @Test
    public void confidences() {
        assertTaken(TalvoxSettings.UPPER_CONFIDENCE, 0f, 1f);
        assertTaken(TalvoxSettings.LOWER_CONFIDENCE, 0f, 1f);
        for (float wrong : new float[] {-0.1f, 1.1f, Float.NaN, Float.POSITIVE_INFINITY}) {
            final String message = "must be from 0.0 to 1.0, not " + wrong;
            assertRefused(message, TalvoxSettings.UPPER_CONFIDENCE, wrong);
            assertRefused(message, TalvoxSettings.LOWER_CONFIDENCE, wrong);
        }
        assertTaken(TalvoxSettings.WINNER_LEAD_CONFIDENCE, 0f, 2f);
        for (float wrong : new float[] {-0.1f, Float.NaN, Float.POSITIVE_INFINITY}) {
            assertRefused(
                    "must be a number of 0 or more, not " + wrong,
                    TalvoxSettings.WINNER_LEAD_CONFIDENCE,
                    wrong);
        }
    }

    @Test
    public void theLowerConfidenceIsNotAboveTheUpperOne() {
        final TalvoxSettings.Builder builder =
                TalvoxSettings.builder()
                        .set(TalvoxSettings.UPPER_CONFIDENCE, 0.5f)
                        .set(TalvoxSettings.LOWER_CONFIDENCE, 0.5f);
        builder.build();
        builder.set(TalvoxSettings.LOWER_CONFIDENCE, 0.75f);
        assertEquals(
                "lowerconfidence must not be above upperconfidence: 0.75 and 0.5",
                assertThrows(IllegalArgumentException.class, builder::build).getMessage());
    }

    @Test
    public void texts() {
        assertTaken(TalvoxSettings.LANGUAGE, "en-US");
        assertRefused("must not be empty", TalvoxSettings.LANGUAGE, "");
        assertTaken(TalvoxSettings.SESSION_ID, "", "a-b&c");
        for (String wrong : new String[] {"a b", "a\nb", "a\u0000", "a#b", "\u007F"}) {
            assertRefused(
                    "must hold neither blanks nor control characters nor #: \"" + wrong + '"',
                    TalvoxSettings.SESSION_ID,
                    wrong);
        }
    }

    @Test
    public void identifiersOfTheInstallation() {
        assertTaken(
                TalvoxSettings.UUID,
                "0123456789abcdef0123456789abcdef",
                "éé23456789abcdef0123456789abcd"); // two bytes for each é
        assertRefused("must have 32 bytes, not the 0 of \"\"", TalvoxSettings.UUID, "");
        assertRefused(
                "must have 32 bytes, not the 33 of \"é123456789abcdef0123456789abcdef\"",
                TalvoxSettings.UUID,
                "é123456789abcdef0123456789abcdef");
        assertRefused(
                "must hold neither blanks nor control characters nor #: "
                        + "\"0123456789abcdef 123456789abcdef\"",
                TalvoxSettings.UUID,
                "0123456789abcdef 123456789abcdef");
    }

    @Test
    public void addresses() {
        assertTaken(
                TalvoxSettings.URL,
                "http://127.0.0.1:8090",
                "https://asr.example.org",
                "HTTPS://asr.example.org:443/v1/asrgw",
                "http://[::1]",
                "http://[::1]:8090/",
                "https://my_host/@home:x");
        for (String wrong : new String[] {"", "foo", "ftp://host", "http:/host", "//host"}) {
            assertRefused(
                    "must begin with http:// or https://, not be \"" + wrong + '"',
                    TalvoxSettings.URL,
                    wrong);
        }
        for (String wrong : new String[] {"http://", "http:///path", "http://:8090", "http://?a"}) {
            assertRefused("must name a host: \"" + wrong + '"', TalvoxSettings.URL, wrong);
        }
        for (String port : new String[] {"0", "65536", "99999", "", "x", "-1", "99999999999"}) {
            assertRefused(
                    "must have a port from 1 to 65535: \"http://host:" + port + "/\"",
                    TalvoxSettings.URL,
                    "http://host:" + port + "/");
        }
        assertRefused(
                "must not name a user: \"http://me:secret@host/\"",
                TalvoxSettings.URL,
                "http://me:secret@host/");
        assertRefused(
                "must hold neither blanks nor control characters nor #: \"http://host/#a\"",
                TalvoxSettings.URL,
                "http://host/#a");
    }

    @Test
    public void positions() {
        assertTaken(TalvoxSettings.MY_POSITION, new LatLon(-90, 180), new LatLon(90, -180));
        for (LatLon wrong :
                new LatLon[] {
                    new LatLon(90.1, 0),
                    new LatLon(0, -180.1),
                    new LatLon(Double.NaN, 0),
                    new LatLon(0, Double.POSITIVE_INFINITY)
                }) {
            assertRefused(
                    "must be from -90 to 90 and from -180 to 180 degrees, not " + wrong,
                    TalvoxSettings.MAP_CENTER,
                    wrong);
        }
    }
}
