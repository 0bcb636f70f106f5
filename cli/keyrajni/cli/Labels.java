// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import keyrajni.TokenConstants;

/** The token's label as the tool takes it and shows it. */
final class Labels {
    private Labels() {}

    /** A label's bytes: its UTF-8 encoding, checked for length and zero bytes (usage errors). */
    static byte[] encode(String text) {
        if (Undecoded.in(text)) {
            throw new Failure(Undecoded.refusal("the label"));
        }
        byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
        if (bytes.length > TokenConstants.Property.LABEL_SIZE) {
            throw Failure.usage("the label has " + bytes.length + " bytes; a label has at most "
                                + TokenConstants.Property.LABEL_SIZE);
        }
        for (byte b : bytes) {
            if ((b >= 0 && b < 0x20) || b == 0x7F) {
                throw Failure.usage("the label holds a control character; a label is text");
            }
        }
        return bytes;
    }

    /** The label up to its first zero byte: as text when printable, otherwise "0x" and hex. */
    static String text(byte[] label) {
        int end = 0;
        while (end < label.length && label[end] != 0) {
            end++;
        }
        byte[] used = Arrays.copyOf(label, end);
        for (byte b : used) {
            if ((b >= 0 && b < 0x20) || b == 0x7F) {
                return "0x" + Output.hex(used);
            }
        }
        return new String(used, StandardCharsets.UTF_8);
    }
}
