// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.nio.file.Path;
import java.security.AuthProvider;
import java.security.InvalidParameterException;
import java.security.NoSuchAlgorithmException;
import java.security.Provider;
import java.security.ProviderException;
import java.security.Security;
import java.util.Arrays;
import java.util.Map;
import java.util.function.Function;
import javax.security.auth.Subject;
import javax.security.auth.callback.Callback;
import javax.security.auth.callback.CallbackHandler;
import javax.security.auth.callback.PasswordCallback;
import javax.security.auth.callback.UnsupportedCallbackException;
import javax.security.auth.login.LoginException;

/**
 * The token as a JCA provider, named {@value #NAME}: its random numbers ({@code
 * SecureRandom.getInstance("Keyra")}), HMACs with the keys in its slots ({@code Mac} {@code
 * HmacMD5}, {@code HmacSHA1} and {@code HmacSHA256}, for {@link KeyraSlotKey} only) and those
 * keys as a key store ({@code KeyStore.getInstance("Keyra")}).
 *
 * <p>It is registered by {@code Security.addProvider(new KeyraProvider())}, by a line {@code
 * security.provider.N=keyrajni.KeyraProvider} of the {@code java.security} file, or found by
 * {@link java.util.ServiceLoader}. Its configuration, given to {@link #configure(String)} (the
 * argument after the class name in {@code java.security}, keytool's {@code -providerarg}), is a
 * list of {@code name=value} separated by {@code ';'} or line breaks: {@code device=N} (the
 * device, 0 when not given) and {@code store=PATH} (the software token's store, chosen for the
 * whole process as {@link SoftToken#useStore(Path)} does).
 *
 * <p>The provider holds one session and serialises every call through it. Random numbers need no
 * login; keys do: log in with {@code KeyStore.load(null, pin)}, with a {@link CallbackHandler}
 * ({@link #setCallbackHandler}, or {@link #login(Subject, CallbackHandler)}), and log out with
 * {@link #logout()}, which closes the session. A wrong PIN is a {@link TokenLoginException}, with
 * the retries left.
 */
public final class KeyraProvider extends AuthProvider {
    private static final long serialVersionUID = 1L;

    /** The provider's name, which is also its key store's type and its random algorithm's. */
    public static final String NAME = "Keyra";

    private static final String INFO =
        "the keyra token: random numbers, HMACs with the keys in its slots, and those keys as a key"
        + " store";

    /** The device, and the store or null for the default one. */
    private final int device;
    private final transient Path store;

    /** The session, while open; guarded by the provider's monitor, as all of the below. */
    private transient TokenSession session;
    private transient boolean loggedIn;
    private transient CallbackHandler handler;

    /** The provider for device 0 and the default store. */
    public KeyraProvider() {
        this(TokenConstants.Device.FIRST, null);
    }

    /**
     * A configured provider, as {@link #configure(String)} reads the configuration.
     *
     * @param configuration the configuration, as {@code "device=0;store=/path/to/token.db"}
     * @throws InvalidParameterException when it cannot be read
     */
    public KeyraProvider(String configuration) {
        this(device(configuration), store(configuration));
    }

    private KeyraProvider(int device, Path store) {
        super(NAME, "1.0", INFO);
        this.device = device;
        this.store = store;
        Map<String, String> threadSafe = Map.of("ThreadSafe", "true");
        Map<String, String> slotKeys = Map.of("SupportedKeyClasses", KeyraSlotKey.class.getName());
        putService(new Engine("SecureRandom", NAME, "keyrajni.KeyraRandom", threadSafe));
        for (HmacAlgorithm algorithm : HmacAlgorithm.values()) {
            putService(new Engine("Mac", KeyraMac.javaName(algorithm), "keyrajni.KeyraMac",
                                  slotKeys));
        }
        putService(new Engine("KeyStore", NAME, "keyrajni.KeyraKeyStore", Map.of()));
    }

    /**
     * A provider configured as given; this one stays as it is.
     *
     * @param configuration {@code name=value} separated by {@code ';'} or line breaks: {@code
     *     device=N}, {@code store=PATH}
     * @return the configured provider
     * @throws InvalidParameterException when the configuration cannot be read
     */
    @Override
    public Provider configure(String configuration) {
        return new KeyraProvider(configuration);
    }

    /**
     * Always configured: with no configuration, device 0 and the default store.
     *
     * @return true
     */
    @Override
    public boolean isConfigured() {
        return true;
    }

    private static String setting(String configuration, String name) {
        if (configuration == null) {
            throw new InvalidParameterException("the configuration is null");
        }
        String value = null;
        for (String item : configuration.split("[;\n\r]")) {
            String entry = item.strip();
            if (entry.isEmpty()) {
                continue;
            }
            int equals = entry.indexOf('=');
            String key = equals < 0 ? entry : entry.substring(0, equals).strip();
            if (!key.equals("device") && !key.equals("store") || equals < 0) {
                throw new InvalidParameterException("'" + entry + "' is no setting: device=N or"
                                                    + " store=PATH");
            }
            if (key.equals(name)) {
                value = entry.substring(equals + 1).strip();
            }
        }
        return value;
    }

    private static int device(String configuration) {
        String value = setting(configuration, "device");
        try {
            return value == null ? TokenConstants.Device.FIRST : Integer.parseInt(value);
        } catch (NumberFormatException e) {
            throw new InvalidParameterException("device=" + value + ": no device number");
        }
    }

    private static Path store(String configuration) {
        String value = setting(configuration, "store");
        return value == null || value.isEmpty() ? null : Path.of(value);
    }

    // Login.

    /**
     * Logs in: asks the handler for the PIN and verifies it. The handler is the one given, or
     * else the one set by {@link #setCallbackHandler}, or else the one the security property
     * {@code auth.login.defaultCallbackHandler} names.
     *
     * @param subject not used: the token has no principals to add
     * @param callbacks asked for the PIN with a {@link PasswordCallback}; may be null
     * @throws TokenLoginException when the token refuses the PIN, with the retries left
     * @throws LoginException when there is no handler, or it gives no PIN
     */
    @Override
    public void login(Subject subject, CallbackHandler callbacks) throws LoginException {
        char[] pin = askPin(callbacks);
        try {
            login(pin);
        } finally {
            Arrays.fill(pin, '\0');
        }
    }

    /**
     * Logs in with a PIN; the array stays the caller's.
     *
     * @param pin the PIN
     * @throws TokenLoginException when the token refuses it
     */
    synchronized void login(char[] pin) throws TokenLoginException {
        try {
            open().verify(pin);
        } catch (PinException e) {
            loggedIn = false;
            throw new TokenLoginException(e);
        }
        loggedIn = true;
    }

    /** Logs in through the handler unless logged in already. */
    synchronized void loginIfNeeded() throws LoginException {
        if (!loggedIn) {
            login(null, null);
        }
    }

    private char[] askPin(CallbackHandler callbacks) throws LoginException {
        CallbackHandler asked = callbacks != null ? callbacks : handler();
        if (asked == null) {
            throw new LoginException("no PIN: give one, or a callback handler to ask for it");
        }
        PasswordCallback pin = new PasswordCallback("PIN: ", false);
        try {
            asked.handle(new Callback[] {pin});
        } catch (IOException | UnsupportedCallbackException e) {
            LoginException failure = new LoginException("the callback handler gave no PIN: " + e);
            failure.initCause(e);
            throw failure;
        }
        char[] given = pin.getPassword();
        pin.clearPassword();
        if (given == null) {
            throw new LoginException("the callback handler gave no PIN");
        }
        return given;
    }

    private synchronized CallbackHandler handler() throws LoginException {
        if (handler != null) {
            return handler;
        }
        String name = Security.getProperty("auth.login.defaultCallbackHandler");
        if (name == null || name.isEmpty()) {
            return null;
        }
        try {
            ClassLoader loader = Thread.currentThread().getContextClassLoader();
            return (CallbackHandler) Class.forName(name, true, loader).getDeclaredConstructor()
                .newInstance();
        } catch (ReflectiveOperationException | ClassCastException e) {
            LoginException failure = new LoginException("auth.login.defaultCallbackHandler " + name
                                                         + ": " + e);
            failure.initCause(e);
            throw failure;
        }
    }

    /**
     * Logs out: closes the session, and with it the access the PIN granted. The keys are refused
     * until the next login; random numbers go on, in a session of their own.
     */
    @Override
    public synchronized void logout() {
        loggedIn = false;
        if (session != null) {
            session.close();
            session = null;
        }
    }

    /**
     * The handler {@link #login(Subject, CallbackHandler)} asks when given none.
     *
     * @param callbacks the handler, or null for the default
     */
    @Override
    public synchronized void setCallbackHandler(CallbackHandler callbacks) {
        handler = callbacks;
    }

    // The session.

    /** The session, opened on first use. */
    private TokenSession open() {
        if (session == null) {
            if (store != null) {
                SoftToken.useStore(store);
            }
            session = TokenSession.open(device);
        }
        return session;
    }

    /** Runs a use of the session, logged in or not. */
    synchronized <T> T withSession(Function<TokenSession, T> use) {
        return use.apply(open());
    }

    /**
     * Runs a use of the session that needs the PIN.
     *
     * @throws ProviderException when the provider is not logged in
     */
    synchronized <T> T withLogin(Function<TokenSession, T> use) {
        if (!loggedIn) {
            throw new ProviderException("the provider " + NAME + " is not logged in: load its key"
                                        + " store with the PIN, or log in, first");
        }
        return use.apply(open());
    }

    /** A service whose engines are bound to this provider. */
    private final class Engine extends Provider.Service {
        Engine(String type, String algorithm, String className, Map<String, String> attributes) {
            super(KeyraProvider.this, type, algorithm, className, null, attributes);
        }

        @Override
        public Object newInstance(Object parameter) throws NoSuchAlgorithmException {
            if (parameter != null) {
                throw new InvalidParameterException(getType() + " " + getAlgorithm()
                                                    + " takes no parameters");
            }
            switch (getType()) {
                case "SecureRandom": return new KeyraRandom(KeyraProvider.this);
                case "Mac": return new KeyraMac(KeyraProvider.this, getAlgorithm());
                case "KeyStore": return new KeyraKeyStore(KeyraProvider.this);
                default: throw new NoSuchAlgorithmException(getType());
            }
        }
    }
}
