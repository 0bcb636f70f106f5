// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Every native method of KeyraAPI is bound to a function of the library. */
class NativeBindingTest extends BridgeTest {
    static Object defaultFor(Class<?> type) {
        if (type == int.class) {
            return 0;
        }
        return null;
    }

    @Test
    void everyNativeMethodIsBound() throws IllegalAccessException {
        List<String> natives = new ArrayList<>();
        List<String> unbound = new ArrayList<>();
        for (Method method : KeyraAPI.class.getDeclaredMethods()) {
            if (!Modifier.isNative(method.getModifiers())) {
                continue;
            }
            natives.add(method.getName());
            Object[] args = new Object[method.getParameterCount()];
            for (int i = 0; i < args.length; i++) {
                args[i] = defaultFor(method.getParameterTypes()[i]);
            }
            // With bInit 0 the context methods only report; the others reach the recorder.
            try {
                method.invoke(new TestApi(0, 0), args);
            } catch (InvocationTargetException e) {
                if (e.getCause() instanceof UnsatisfiedLinkError) {
                    unbound.add(method.getName());
                }
            }
        }
        assertEquals(35, natives.size(), "native methods declared: " + natives);
        assertTrue(unbound.isEmpty(), "not bound: " + unbound);
    }
}
