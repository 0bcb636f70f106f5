// SPDX-License-Identifier: Apache-2.0
package keyrajni;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.security.Key;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.KeyStoreSpi;
import java.security.UnrecoverableKeyException;
import java.security.cert.Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Date;
import java.util.Enumeration;
import java.util.List;
import javax.crypto.SecretKey;
import javax.security.auth.login.LoginException;

/**
 * The keys in the token's slots as a key store: each slot key is a secret key entry, under an
 * alias kept on the token ({@link KeyAliases}). Each call reads the token, so that every instance
 * sees the same entries. A key set as an entry goes into a free slot and is never read back;
 * deleting the entry empties the slot. Every change is made on the token at once, so that {@code
 * store} has nothing left to write. There are no certificates, private keys or per-entry
 * passwords.
 */
final class KeyraKeyStore extends KeyStoreSpi {
    private final KeyraProvider provider;

    KeyraKeyStore(KeyraProvider provider) {
        this.provider = provider;
    }

    // Loading, which is the login, and storing, which has nothing to do.

    /**
     * Logs in with the PIN given as the password, or through the provider's callback handler
     * when none is given and the provider is not logged in yet.
     */
    @Override
    public void engineLoad(InputStream stream, char[] password) throws IOException {
        if (stream != null) {
            throw new IOException("the " + KeyraProvider.NAME + " key store lives on the token"
                                  + " and is loaded from no stream: load(null, pin)");
        }
        try {
            if (password != null) {
                provider.login(password);
            } else {
                provider.loginIfNeeded();
            }
        } catch (TokenLoginException e) {
            UnrecoverableKeyException wrong = new UnrecoverableKeyException(e.getMessage());
            wrong.initCause(e);
            throw new IOException(e.getMessage(), wrong);
        } catch (LoginException | KeyraException | IllegalArgumentException e) {
            throw new IOException(e.getMessage(), e);
        }
    }

    @Override
    public void engineLoad(KeyStore.LoadStoreParameter parameter) throws IOException {
        KeyStore.ProtectionParameter protection =
            parameter == null ? null : parameter.getProtectionParameter();
        if (protection == null) {
            engineLoad(null, null);
        } else if (protection instanceof KeyStore.PasswordProtection) {
            engineLoad(null, ((KeyStore.PasswordProtection) protection).getPassword());
        } else if (protection instanceof KeyStore.CallbackHandlerProtection) {
            try {
                provider.login(
                    null, ((KeyStore.CallbackHandlerProtection) protection).getCallbackHandler());
            } catch (LoginException | KeyraException | IllegalArgumentException e) {
                throw new IOException(e.getMessage(), e);
            }
        } else {
            throw new IllegalArgumentException("a PIN or a callback handler loads the key store,"
                                               + " not " + protection.getClass().getName());
        }
    }

    /** Nothing to write: every change is made on the token when it is asked for. */
    @Override
    public void engineStore(OutputStream stream, char[] password) {}

    /** Nothing to write: every change is made on the token when it is asked for. */
    @Override
    public void engineStore(KeyStore.LoadStoreParameter parameter) {}

    // The entries.

    private List<KeyAliases.Entry> entries() {
        return provider.withLogin(KeyAliases::read);
    }

    private KeyAliases.Entry entry(String alias) {
        for (KeyAliases.Entry entry : entries()) {
            if (entry.alias().equals(alias)) {
                return entry;
            }
        }
        return null;
    }

    @Override
    public Key engineGetKey(String alias, char[] password) {
        KeyAliases.Entry entry = entry(alias);
        return entry == null ? null : new KeyraSlotKey(entry.slot(), alias, entry.algorithm());
    }

    @Override
    public KeyStore.Entry engineGetEntry(String alias, KeyStore.ProtectionParameter protection) {
        Key key = engineGetKey(alias, null);
        return key == null ? null : new KeyStore.SecretKeyEntry((SecretKey) key);
    }

    @Override
    public Enumeration<String> engineAliases() {
        List<String> aliases = new ArrayList<>();
        for (KeyAliases.Entry entry : entries()) {
            aliases.add(entry.alias());
        }
        return Collections.enumeration(aliases);
    }

    @Override
    public boolean engineContainsAlias(String alias) {
        return entry(alias) != null;
    }

    @Override
    public int engineSize() {
        return entries().size();
    }

    @Override
    public boolean engineIsKeyEntry(String alias) {
        return entry(alias) != null;
    }

    @Override
    public boolean engineIsCertificateEntry(String alias) {
        return false;
    }

    @Override
    public Date engineGetCreationDate(String alias) {
        KeyAliases.Entry entry = entry(alias);
        return entry == null ? null : new Date(entry.created());
    }

    @Override
    public Certificate[] engineGetCertificateChain(String alias) {
        return null;
    }

    @Override
    public Certificate engineGetCertificate(String alias) {
        return null;
    }

    @Override
    public String engineGetCertificateAlias(Certificate cert) {
        return null;
    }

    // Changes.

    @Override
    public void engineSetEntry(String alias, KeyStore.Entry entry,
                               KeyStore.ProtectionParameter protection) throws KeyStoreException {
        if (!(entry instanceof KeyStore.SecretKeyEntry)) {
            throw new KeyStoreException("the token's slots hold secret keys only, not "
                                        + (entry == null ? "null" : entry.getClass().getName()));
        }
        engineSetKeyEntry(alias, ((KeyStore.SecretKeyEntry) entry).getSecretKey(), null, null);
    }

    /**
     * Installs a secret key in a free slot under a new alias. The key must be one whose bytes can
     * be had ({@code getEncoded()}), 1 to 64 of them; the password is not used, since entries have
     * none of their own. Nothing is changed when it is refused.
     */
    @Override
    public void engineSetKeyEntry(String alias, Key key, char[] password, Certificate[] chain)
        throws KeyStoreException {
        if (alias == null || !KeyAliases.isKeepable(alias) || KeyAliases.isDefault(alias)) {
            throw new KeyStoreException("the alias '" + alias + "' cannot be kept: it is empty,"
                                        + " holds a tab or a line break, or has the form slot-N"
                                        + " that slots without an alias have");
        }
        if (!(key instanceof SecretKey)) {
            throw new KeyStoreException("the token's slots hold secret keys only, not "
                                        + (key == null ? "null" : key.getClass().getName()));
        }
        if (chain != null && chain.length > 0) {
            throw new KeyStoreException("the token keeps no certificates");
        }
        byte[] bytes = "RAW".equals(key.getFormat()) ? key.getEncoded() : null;
        if (bytes == null) {
            throw new KeyStoreException("the key's bytes cannot be had, so it cannot be installed");
        }
        try {
            if (bytes.length < 1 || bytes.length > TokenConstants.KeySlot.MAX_LENGTH) {
                throw new KeyStoreException("the key has " + bytes.length + " bytes; a slot takes"
                                            + " 1 to " + TokenConstants.KeySlot.MAX_LENGTH);
            }
            install(alias, key.getAlgorithm(), bytes);
        } finally {
            Arrays.fill(bytes, (byte) 0);
        }
    }

    private void install(String alias, String algorithm, byte[] bytes) throws KeyStoreException {
        String refusal = provider.withLogin(token -> {
            List<KeyAliases.Entry> entries = KeyAliases.read(token);
            boolean[] used = new boolean[TokenConstants.KeySlot.COUNT];
            for (KeyAliases.Entry entry : entries) {
                if (entry.alias().equals(alias)) {
                    return "the alias '" + alias + "' exists already";
                }
                used[entry.slot()] = true;
            }
            int slot = 0;
            while (slot < used.length && used[slot]) {
                slot++;
            }
            if (slot == used.length) {
                return "every slot of the token holds a key: delete an entry first";
            }
            token.setKey(slot, bytes);
            List<KeyAliases.Entry> more = new ArrayList<>(entries);
            more.add(new KeyAliases.Entry(slot, System.currentTimeMillis(), algorithm, alias));
            try {
                KeyAliases.write(token, more);
            } catch (RuntimeException e) {
                try {
                    token.clearKey(slot);
                } catch (RuntimeException suppressed) {
                    e.addSuppressed(suppressed);
                }
                throw e;
            }
            return null;
        });
        if (refusal != null) {
            throw new KeyStoreException(refusal);
        }
    }

    @Override
    public void engineSetKeyEntry(String alias, byte[] key, Certificate[] chain)
        throws KeyStoreException {
        throw new KeyStoreException("the token takes keys as SecretKey objects, not protected"
                                    + " key bytes");
    }

    @Override
    public void engineSetCertificateEntry(String alias, Certificate cert)
        throws KeyStoreException {
        throw new KeyStoreException("the token keeps no certificates");
    }

    /** Empties the entry's slot and forgets its alias; an alias without entry is left alone. */
    @Override
    public void engineDeleteEntry(String alias) {
        provider.withLogin(token -> {
            List<KeyAliases.Entry> entries = new ArrayList<>(KeyAliases.read(token));
            for (KeyAliases.Entry entry : entries) {
                if (entry.alias().equals(alias)) {
                    token.clearKey(entry.slot());
                    entries.remove(entry);
                    KeyAliases.write(token, entries);
                    break;
                }
            }
            return null;
        });
    }
}
