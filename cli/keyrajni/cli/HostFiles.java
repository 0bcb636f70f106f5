// SPDX-License-Identifier: Apache-2.0
package keyrajni.cli;

import java.util.Collections;
import java.util.Iterator;

/**
 * The completion candidates of an option or parameter that takes a host file: none of its own, it
 * marks the argument for the completion script, which offers the host's files there and nowhere
 * else.
 */
public final class HostFiles implements Iterable<String> {
    @Override
    public Iterator<String> iterator() {
        return Collections.emptyIterator();
    }
}
