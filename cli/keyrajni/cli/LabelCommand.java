package keyrajni.cli;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import keyrajni.KeyraException;
import keyrajni.TokenConstants;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "label", description = {
             "Prints the token's label, or sets it to TEXT (which needs the PIN).",
             "A label is up to 32 bytes of UTF-8 text; an empty TEXT ('') clears it."})
final class LabelCommand extends TokenCommand {
    @Parameters(paramLabel = "TEXT", arity = "0..1", description = "The new label.")
    String text;

    @Option(names = "--json", description = "Print one JSON object.") boolean json;

    private byte[] label;

    @Override
    void prepare() {
        if (text != null) {
            label = encode(text);
        }
    }

    @Override
    void run(Token token) {
        try {
            if (label != null) {
                token.guarded(() -> token.session().setLabel(label));
            }
            String shown = text(token.session().label());
            if (json) {
                Output.json(Json.object("label", shown));
            } else {
                Output.line(shown.isEmpty() ? "(no label)" : shown);
            }
        } catch (KeyraException e) {
            throw Failure.at("label", e);
        }
    }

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
