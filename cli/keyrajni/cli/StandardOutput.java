// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.Charset;

/**
 * The process's standard output, as System.out, telling a reader that went away (a closed pipe,
 * as in "keyra random 100000 | head -c 10") from other write errors (a full disk).
 */
final class StandardOutput extends OutputStream {
    /** The exit code of a tool the shell's SIGPIPE ended: 128 + 13. */
    static final int PIPE_CLOSED = 141;

    private static StandardOutput installed;

    private final FileOutputStream out = new FileOutputStream(FileDescriptor.out);
    private volatile boolean pipeClosed;

    private StandardOutput() {}

    /** Makes System.out write through a new instance, and answers it. */
    static synchronized StandardOutput install() {
        installed = new StandardOutput();
        String encoding = System.getProperty("sun.stdout.encoding");
        Charset charset = encoding != null ? Charset.forName(encoding) : Charset.defaultCharset();
        System.setOut(new PrintStream(new java.io.BufferedOutputStream(installed, 8192), true,
                                      charset));
        return installed;
    }

    /** Whether the installed standard output found its reader gone. */
    static synchronized boolean closedPipe() {
        return installed != null && installed.pipeClosed;
    }

    boolean pipeClosed() {
        return pipeClosed;
    }

    @Override
    public void write(int b) throws IOException {
        write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public void write(byte[] bytes, int offset, int length) throws IOException {
        if (pipeClosed) {
            throw new IOException("Broken pipe");
        }
        try {
            out.write(bytes, offset, length);
        } catch (IOException e) {
            // EPIPE, as the JVM reports it: SIGPIPE itself is ignored by the JVM.
            if ("Broken pipe".equals(e.getMessage())) {
                pipeClosed = true;
            }
            throw e;
        }
    }

    @Override
    public void flush() throws IOException {
        out.flush();
    }
}
