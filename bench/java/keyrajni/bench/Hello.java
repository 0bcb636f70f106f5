// SPDX-License-Identifier: Apache-2.0
package keyrajni.bench;

/** A JVM's start and nothing else: prints one line and ends, the floor beside keyra's start. */
public final class Hello {
    private Hello() {}

    /**
     * Prints one line.
     *
     * @param args not read
     */
    public static void main(String[] args) {
        System.out.println("hello");
    }
}
