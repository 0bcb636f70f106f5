// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import picocli.CommandLine;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.Model.PositionalParamSpec;

/**
 * The bash completion script of the tool, made from its command model. Each command's words are
 * tables in the script: its subcommands, its options, which options take a value, and what a
 * value or positional argument completes to. A host file ({@link HostFiles}) completes to the
 * host's files, an argument with completion candidates to those words, the help command's
 * arguments to the names of commands; anything else (a path on the token, a number) to nothing.
 */
final class BashCompletion {
    private BashCompletion() {}

    /** What the script's value table says of host files and of command names. */
    static final String FILES = "@files";
    static final String COMMANDS = "@commands";

    /** The script for the tool, whose command line (with every command's model) is {@code root}. */
    static String script(CommandLine root) {
        Map<String, String> commands = new LinkedHashMap<>();
        Map<String, String> values = new LinkedHashMap<>();
        collect(root, commands, values);
        StringBuilder out = new StringBuilder();
        out.append("# keyra's completion for bash, and for zsh through its bashcompinit: made from"
                   + " the tool's\n# commands and options by 'keyra completion bash'.\n"
                   + "if [ -n \"${ZSH_VERSION-}\" ]; then\n"
                    + "  autoload -U +X compinit && compinit\n"
                    + "  autoload -U +X bashcompinit && bashcompinit\n"
                    + "fi\n\n");
        out.append("# The command $1 (its names after the tool's, as 'key set'): its subcommands,"
                   + " its options, those\n# of them that take a value, and the index from which"
                   + " its last positional argument repeats.\n")
            .append("_keyra_command() {\n  case $1 in\n");
        commands.forEach((command, line) -> out.append("    ").append(quote(command))
                                                  .append(")\n      ").append(line)
                                                  .append(" ;;\n"));
        out.append("    *)\n      ").append(tables("", "", "", "")).append(" ;;\n  esac\n}\n\n");
        out.append("# What the value of an option ('COMMAND|--option') or a positional argument"
                   + " ('COMMAND|#INDEX')\n# completes to: " + FILES + " for host files, "
                   + COMMANDS + " for commands, else the words it takes.\n")
            .append("_keyra_values() {\n  case $1 in\n");
        values.forEach((key, words) -> out.append("    ").append(quote(key))
                                            .append(") _keyra_reply=").append(quote(words))
                                            .append(" ;;\n"));
        out.append("    *) _keyra_reply= ;;\n  esac\n}\n\n");
        out.append(MAIN).append("complete -F _keyra keyra\n");
        return out.toString();
    }

    /** The tables of {@code line} and of every command below it, by command. */
    private static void collect(CommandLine line, Map<String, String> commands,
                                Map<String, String> values) {
        CommandSpec model = line.getCommandSpec();
        String command = words(model);
        Set<String> below = new LinkedHashSet<>();
        for (CommandLine sub : line.getSubcommands().values()) {
            if (!sub.getCommandSpec().usageMessage().hidden()) {
                below.add(sub.getCommandName());
            }
        }
        List<String> options = new ArrayList<>();
        List<String> valued = new ArrayList<>();
        for (OptionSpec option : model.options()) {
            if (option.hidden()) {
                continue;
            }
            options.addAll(List.of(option.names()));
            if (option.arity().max() > 0) {
                valued.addAll(List.of(option.names()));
                String completes = completes(option);
                for (String name : option.names()) {
                    if (completes != null) {
                        values.put(command + "|" + name, completes);
                    }
                }
            }
        }
        String rest = "";
        for (PositionalParamSpec positional : model.positionalParameters()) {
            if (positional.hidden()) {
                continue;
            }
            CommandLine.Range index = positional.index();
            int last = index.isVariable() ? index.min() : index.max();
            if (index.isVariable()) {
                rest = Integer.toString(index.min());
            }
            String completes = model.helpCommand() ? COMMANDS : completes(positional);
            for (int i = index.min(); completes != null && i <= last; i++) {
                values.put(command + "|#" + i, completes);
            }
        }
        commands.put(command, tables(String.join(" ", below), String.join(" ", options),
                                     String.join(" ", valued), rest));
        for (CommandLine sub : line.getSubcommands().values()) {
            if (!sub.getCommandSpec().usageMessage().hidden()) {
                collect(sub, commands, values);
            }
        }
    }

    /** A command's names after the tool's: "" for the tool, "key set" for a subcommand's. */
    private static String words(CommandSpec model) {
        String qualified = model.qualifiedName(" ");
        int space = qualified.indexOf(' ');
        return space < 0 ? "" : qualified.substring(space + 1);
    }

    /** What an argument completes to: host files, its candidates, or null for nothing. */
    private static String completes(ArgSpec arg) {
        Iterable<String> candidates = arg.completionCandidates();
        if (candidates instanceof HostFiles) {
            return FILES;
        }
        if (candidates == null) {
            return null;
        }
        return String.join(" ", candidates);
    }

    private static String tables(String commands, String options, String valued, String rest) {
        return "_keyra_commands=" + quote(commands) + "; _keyra_options=" + quote(options)
               + "; _keyra_valued=" + quote(valued) + "; _keyra_rest=" + quote(rest);
    }

    /** A word in single quotes for the shell; the model's names hold no quote of their own. */
    private static String quote(String word) {
        return "'" + word.replace("'", "'\\''") + "'";
    }

    /**
     * The completion function: it walks the words before the cursor through the commands (an
     * option's value, given as "--option VALUE" or "--option=VALUE", which bash splits at '=', is
     * skipped with it), then completes the word at the cursor from the tables.
     */
    private static final String MAIN = """
        _keyra() {
          # zsh counts an array's words from 1, bash from 0.
          [ -z "${ZSH_VERSION-}" ] || setopt localoptions ksharrays
          local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
          local command= words= option= word i=1 index=0
          local _keyra_commands _keyra_options _keyra_valued _keyra_rest _keyra_reply
          _keyra_command ''
          while [ $i -lt $COMP_CWORD ]; do
            word=${COMP_WORDS[i]}
            if [[ $word == -* ]]; then
              if [[ " $_keyra_valued " == *" $word "* ]]; then
                [ "${COMP_WORDS[i+1]-}" != = ] || i=$((i + 1))
                i=$((i + 1))
              fi
            elif [ $index = 0 ] && [[ " $_keyra_commands " == *" $word "* ]]; then
              command=${command:+$command }$word
              _keyra_command "$command"
            else
              words=${words:+$words }$word
              index=$((index + 1))
            fi
            i=$((i + 1))
          done
          if [ "$cur" = = ]; then
            cur= option=$previous
          elif [ "$previous" = = ] && [ $COMP_CWORD -ge 2 ]; then
            option=${COMP_WORDS[COMP_CWORD-2]}
          else
            option=$previous
          fi
          [[ $option == -* && " $_keyra_valued " == *" $option "* ]] || option=
          if [ -n "$option" ]; then
            _keyra_values "$command|$option"
          elif [[ $cur == -* ]]; then
            _keyra_reply=$_keyra_options
          elif [ $index = 0 ] && [ -n "$_keyra_commands" ]; then
            _keyra_reply=$_keyra_commands
          else
            [ -z "$_keyra_rest" ] || [ $index -le $_keyra_rest ] || index=$_keyra_rest
            _keyra_values "$command|#$index"
          fi
          case $_keyra_reply in
            @files)
              ! type compopt >/dev/null 2>&1 || compopt -o filenames 2>/dev/null
              local IFS=$'\\n'
              COMPREPLY=($(compgen -f -- "$cur")) ;;
            @commands)
              _keyra_command "$words"
              COMPREPLY=($(compgen -W "$_keyra_commands" -- "$cur")) ;;
            *)
              COMPREPLY=($(compgen -W "$_keyra_reply" -- "$cur")) ;;
          esac
        }
        """;
}
