// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import keyrajni.KeyraException;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

@Command(name = "label", description = {
             "Prints the token's label, or sets it to TEXT (which needs the PIN).",
             "A label is up to 32 bytes of UTF-8 text; an empty TEXT ('') clears it."},
         footer = {"  keyra label",
                   "      prints the label",
                   "  keyra label \"my token\"",
                   "      sets it, after the PIN",
                   "  keyra label ''",
                   "      clears it"})
final class LabelCommand extends TokenCommand {
    @Parameters(paramLabel = "TEXT", arity = "0..1", description = "The new label.")
    String text;


    private byte[] label;

    @Override
    void prepare() {
        if (text != null) {
            label = Labels.encode(text);
        }
    }

    @Override
    void run(Token token) {
        try {
            if (label != null) {
                token.guarded(() -> token.session().setLabel(label));
            }
            String shown = Labels.text(token.session().label());
            if (Report.json()) {
                Output.json(Json.object("label", shown));
            } else {
                Output.line(shown.isEmpty() ? "(no label)" : shown);
            }
        } catch (KeyraException e) {
            throw new Failure(Errors.describe(e), e);
        }
    }
}
