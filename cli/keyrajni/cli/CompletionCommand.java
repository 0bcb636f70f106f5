// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.concurrent.Callable;
import picocli.AutoComplete;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;

@Command(name = "completion", description = {
             "Prints the completion script for bash or zsh, made from the tool's commands and"
                 + " options.",
             "bash: source <(keyra completion bash); zsh: the same with 'zsh'. The packages install"
                 + " it for bash."})
final class CompletionCommand extends NeedsCommandLine implements Callable<Integer> {
    @Parameters(paramLabel = "SHELL", arity = "0..1", defaultValue = "bash",
                description = "bash or zsh (default: ${DEFAULT-VALUE}).")
    String shell;


    @Override
    public Integer call() {
        // picocli's script serves both: under zsh it loads zsh's bash completion first.
        if (!shell.equals("bash") && !shell.equals("zsh")) {
            throw Failure.usage("'" + shell + "' is not a shell keyra completes: bash or zsh");
        }
        CommandLine root = root();
        String script = AutoComplete.bash(root.getCommandName(), root);
        if (Report.json()) {
            Output.json(Json.object("shell", shell, "script", script));
        } else {
            System.out.print(script);
        }
        return 0;
    }
}
