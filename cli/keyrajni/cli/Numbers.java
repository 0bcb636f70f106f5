// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import picocli.CommandLine.ITypeConverter;
import picocli.CommandLine.TypeConversionException;

/** Number arguments in decimal, or in hexadecimal after "0x". */
final class Numbers {
    private Numbers() {}

    static long parse(String text) {
        try {
            if (text.startsWith("0x") || text.startsWith("0X")) {
                return Long.parseLong(text.substring(2), 16);
            }
            return Long.parseLong(text);
        } catch (NumberFormatException e) {
            throw new TypeConversionException("'" + text + "' is not a number");
        }
    }

    static int inRange(String text, long min, long max) {
        long value = parse(text);
        if (value < min || value > max) {
            throw new TypeConversionException(
                String.format("'%s' is out of range (%d to %d)", text, min, max));
        }
        return (int) value;
    }

    /** A byte: 0 to 255. */
    static final class OfByte implements ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return inRange(value, 0, 0xFF);
        }
    }

    /** A count or identifier: 0 or more. */
    static final class NonNegative implements ITypeConverter<Integer> {
        @Override
        public Integer convert(String value) {
            return inRange(value, 0, Integer.MAX_VALUE);
        }
    }
}
