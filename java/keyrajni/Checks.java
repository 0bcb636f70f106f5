// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** The checks of the layer's arguments, made before anything reaches the token. */
final class Checks {
    /** No instances. */
    private Checks() {}

    /** Throws NullPointerException naming the argument when it is null. */
    static <T> T notNull(T value, String name) {
        if (value == null) {
            throw new NullPointerException(name + " is null");
        }
        return value;
    }

    /** Throws IllegalArgumentException unless {@code low <= value <= high}. */
    static int inRange(int value, int low, int high, String name) {
        if (value < low || value > high) {
            throw new IllegalArgumentException(name + " " + value + " is outside " + low + " to "
                                               + high);
        }
        return value;
    }
}
