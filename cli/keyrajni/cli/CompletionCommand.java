// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.List;
import java.util.concurrent.Callable;
import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;

@Command(name = "completion", description = {
             "Prints the completion script for bash or zsh, made from the tool's commands and"
                 + " options.",
             "bash: source <(keyra completion bash); zsh: the same with 'zsh'. The packages install"
                 + " it for bash."},
         footer = {"  source <(keyra completion bash)",
                   "      completion in the shell at hand",
                   "  keyra completion bash > ~/.local/share/bash-completion/completions/keyra",
                   "      for every new shell of the user's"})
final class CompletionCommand extends NeedsCommandLine implements Callable<Integer> {
    /** The shells the script serves. */
    static final class Shells implements Iterable<String> {
        @Override
        public java.util.Iterator<String> iterator() {
            return List.of("bash", "zsh").iterator();
        }
    }

    @Parameters(paramLabel = "SHELL", arity = "0..1", defaultValue = "bash",
                completionCandidates = Shells.class,
                description = "bash or zsh (default: ${DEFAULT-VALUE}).")
    String shell;


    @Override
    public Integer call() {
        // The script serves both: under zsh it loads zsh's bash completion first.
        if (!shell.equals("bash") && !shell.equals("zsh")) {
            throw Failure.usage("'" + shell + "' is not a shell keyra completes: bash or zsh");
        }
        String script = BashCompletion.script(root());
        if (Report.json()) {
            Output.json(Json.object("shell", shell, "script", script));
        } else {
            System.out.print(script);
        }
        return 0;
    }
}
