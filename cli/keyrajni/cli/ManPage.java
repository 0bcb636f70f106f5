// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.time.Instant;
import java.time.LocalDate;
import java.time.ZoneOffset;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import picocli.CommandLine;
import picocli.CommandLine.Model.ArgSpec;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Model.OptionSpec;
import picocli.CommandLine.Model.PositionalParamSpec;

/**
 * The tool's man page, keyra(1), in roff, made from the command model the help shows: the tool's
 * description, options and examples, then every command with its arguments, options and
 * examples, then the sections of the tool's footer, its exit codes, environment, files and SEE
 * ALSO. The build runs it as a program and writes what it prints to share/man/man1/keyra.1.
 */
public final class ManPage {
    private ManPage() {}

    public static void main(String[] args) {
        System.out.print(page(Keyra.commandLine(new String[] {"help"})));
    }

    /** The page of the tool whose command line (with every command's model) is {@code root}. */
    static String page(CommandLine root) {
        CommandSpec tool = root.getCommandSpec();
        StringBuilder out = new StringBuilder();
        out.append(".\\\" keyra(1), made from the tool's command model by keyrajni.cli.ManPage.\n")
            .append(".TH KEYRA 1 \"").append(date()).append("\" \"keyra ")
            .append(Version.VERSION).append("\" \"User Commands\"\n")
            // Paths and options are not to be broken at a hyphen.
            .append(".nh\n")
            .append(".SH NAME\nkeyra \\- work with a security token from the shell\n")
            .append(".SH SYNOPSIS\n").append(synopsis(tool)).append('\n')
            .append(".SH DESCRIPTION\n");
        paragraphs(out, List.of(tool.usageMessage().description()));
        out.append(".SH OPTIONS\n");
        out.append(".PP\nEvery command takes these options too.\n");
        for (OptionSpec option : tool.options()) {
            option(out, option);
        }
        out.append(".SH COMMANDS\n");
        for (CommandLine command : root.getSubcommands().values()) {
            command(out, command);
        }
        List<String> footer = List.of(tool.usageMessage().footer());
        int end = footer.indexOf("");
        out.append(".SH EXAMPLES\n");
        examples(out, footer.subList(0, end < 0 ? footer.size() : end));
        if (end >= 0) {
            sections(out, footer.subList(end + 1, footer.size()));
        }
        out.append(".SH EXIT STATUS\n");
        for (Map.Entry<String, String> code : tool.usageMessage().exitCodeList().entrySet()) {
            out.append(".TP\n.B ").append(code.getKey().strip()).append('\n')
                .append(text(code.getValue())).append('\n');
        }
        out.append(AFTER_COMMANDS);
        return out.toString();
    }

    /** The date of the page: SOURCE_DATE_EPOCH's when the build sets it, else today's (UTC). */
    private static String date() {
        String epoch = System.getenv("SOURCE_DATE_EPOCH");
        Instant when = epoch != null && epoch.matches("[0-9]+")
                           ? Instant.ofEpochSecond(Long.parseLong(epoch))
                           : Instant.now();
        return LocalDate.ofInstant(when, ZoneOffset.UTC).toString();
    }

    /** A command's section, then those of the commands below it. */
    private static void command(StringBuilder out, CommandLine line) {
        CommandSpec model = line.getCommandSpec();
        if (model.usageMessage().hidden()) {
            return;
        }
        out.append(".SS \"").append(text(model.qualifiedName(" "))).append("\"\n")
            .append(synopsis(model)).append('\n');
        paragraphs(out, List.of(model.usageMessage().description()));
        for (PositionalParamSpec positional : model.positionalParameters()) {
            if (!positional.hidden()) {
                out.append(".TP\n.I ").append(text(positional.paramLabel())).append('\n');
                describe(out, positional);
            }
        }
        for (OptionSpec option : model.options()) {
            // What every command takes is in OPTIONS, once.
            if (!option.inherited() && !option.usageHelp() && !option.versionHelp()) {
                option(out, option);
            }
        }
        List<String> examples = new ArrayList<>(List.of(model.usageMessage().footer()));
        examples.remove(Keyra.SHARED_POINTER);
        if (!examples.isEmpty()) {
            out.append(".PP\nExamples:\n");
            examples(out, examples);
        }
        for (CommandLine below : line.getSubcommands().values()) {
            command(out, below);
        }
    }

    /** The synopsis line: the command's names, then its options and arguments by their labels. */
    private static String synopsis(CommandSpec model) {
        StringBuilder out = new StringBuilder(".B ").append(text(model.qualifiedName(" ")))
                                .append('\n');
        if (!model.options().isEmpty()) {
            out.append("[\\fIOPTIONS\\fR]");
        }
        for (PositionalParamSpec positional : model.positionalParameters()) {
            if (positional.hidden()) {
                continue;
            }
            String label = "\\fI" + text(positional.paramLabel()) + "\\fR"
                           + (positional.arity().max() > 1 ? "..." : "");
            out.append(' ').append(positional.arity().min() == 0 ? "[" + label + "]" : label);
        }
        if (!model.subcommands().isEmpty()) {
            out.append(" \\fICOMMAND\\fR");
        }
        return out.toString().strip();
    }

    /** An option: its names and value's label, then its description. */
    private static void option(StringBuilder out, OptionSpec option) {
        if (option.hidden()) {
            return;
        }
        List<String> names = new ArrayList<>();
        for (String name : option.names()) {
            names.add("\\fB" + text(name) + "\\fR");
        }
        out.append(".TP\n").append(String.join(", ", names));
        if (option.arity().max() > 0) {
            out.append(" \\fI").append(text(option.paramLabel())).append("\\fR");
        }
        out.append('\n');
        describe(out, option);
    }

    /** The description of an argument, with its default value in place (the one variable used). */
    private static void describe(StringBuilder out, ArgSpec arg) {
        String description = String.join(" ", arg.description());
        if (arg.defaultValue() != null) {
            description = description.replace("${DEFAULT-VALUE}", arg.defaultValue());
        }
        out.append(text(description)).append('\n');
    }

    /** Paragraphs of text, each its own. */
    private static void paragraphs(StringBuilder out, List<String> paragraphs) {
        for (String paragraph : paragraphs) {
            out.append(".PP\n").append(text(paragraph)).append('\n');
        }
    }

    /**
     * Examples as the help shows them (Keyra.EXAMPLES_HEADING): a command indented by two spaces,
     * what it does indented by six.
     */
    private static void examples(StringBuilder out, List<String> lines) {
        for (String line : lines) {
            if (line.startsWith("      ")) {
                out.append(text(line.strip())).append('\n');
            } else if (!line.isBlank()) {
                out.append(".TP\n.B ").append(text(line.strip())).append('\n');
            }
        }
    }

    /** The tool's footer after its examples: a line that ends in ':' heads a section. */
    private static void sections(StringBuilder out, List<String> lines) {
        for (String line : lines) {
            if (line.endsWith(":") && !line.startsWith(" ")) {
                out.append(".SH ").append(text(line.substring(0, line.length() - 1)
                                                   .toUpperCase(Locale.ROOT)))
                    .append('\n');
            } else if (!line.isBlank()) {
                out.append(".PP\n").append(text(line)).append('\n');
            }
        }
    }

    /**
     * Text as roff prints it: a backslash as one, a minus sign as a minus (for options and
     * commands to be copied), and a line's first character never a control character.
     */
    static String text(String text) {
        String escaped = text.replace("\\", "\\e").replace("-", "\\-");
        return escaped.startsWith(".") || escaped.startsWith("'") ? "\\&" + escaped : escaped;
    }

    /** What the command model does not hold: the environment, the files and other pages. */
    private static final String AFTER_COMMANDS = ".SH ENVIRONMENT\n"
        + ".TP\n.B " + text(Store.VARIABLE) + "\n"
        + "The software token's store file, as \\-\\-store sets it.\n"
        + ".TP\n.B KEYRAJNI_SOFTTOKEN\n"
        + "Set to true, the software token is the token library even where a device's library"
        + " is installed.\n"
        + ".TP\n.B KEYRA_JAVA\n"
        + "The java program that runs the tool; without it, the one of\n.BR JAVA_HOME ,\n"
        + "else Debian's Java 17, else the\n.B java\non\n.BR PATH .\n"
        + ".TP\n.B KEYRA_JAVA_OPTS\n"
        + "Options added to the Java virtual machine's command line.\n"
        + ".TP\n.B XDG_DATA_HOME\n"
        + "The folder of the default store, keyra/softtoken.db (else ~/.local/share).\n"
        + ".TP\n.B XDG_CACHE_HOME\n"
        + "The folder of the start\\-up archives the launcher makes, keyra (else ~/.cache).\n"
        + ".SH FILES\n"
        + ".TP\n.I ~/.local/share/keyra/softtoken.db\n"
        + "The software token's store when neither \\-\\-store nor\n.B " + text(Store.VARIABLE)
        + "\nnames one.\n"
        + ".TP\n.I /usr/share/doc/keyra\\-jni/\n"
        + "The README and the token library's entries.\n"
        + ".SH SEE ALSO\n"
        + ".BR md5sum (1),\n.BR bash (1),\n.BR java (1)\n"
        + ".PP\nThe tool's full description is docs/keyra.md in its source, beside the"
        + " tracer's, docs/tracer.md.\n";
}
