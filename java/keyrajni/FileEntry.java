// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/**
 * A file or directory on the token, as the token describes it.
 *
 * @param path the entry's path of identifiers from the root, as {@code "/#1/#7"}
 * @param id the entry's identifier in its directory
 * @param directory whether the entry is a directory
 * @param size a file's size in bytes; a directory's number of entries
 * @param type the file type, 0x00 to 0x7F; {@link TokenConstants.FileType#DIRECTORY} for a
 *     directory
 * @param readAccess the condition for reading, one of {@link TokenConstants.Condition}
 * @param writeAccess the condition for writing
 * @param cryptAccess the condition for cryptographic use
 * @param grantedAccess the conditions the session met when the entry was described: a mask of
 *     {@link TokenConstants.Granted}
 */
public record FileEntry(String path, int id, boolean directory, int size, int type,
                        int readAccess, int writeAccess, int cryptAccess, int grantedAccess) {
    /**
     * The description in the raw class's form, from a directory's path of identifiers.
     *
     * @param directoryIds the path of the entry's directory
     * @param info the raw description
     * @return the entry
     */
    static FileEntry of(int[] directoryIds, FileInfo info) {
        int type = info.chFileType & 0xFF;
        return new FileEntry(TokenPath.of(directoryIds, info.lID), info.lID,
                             type == TokenConstants.FileType.DIRECTORY, info.lFileSize, type,
                             info.chReadAccess & 0xFF, info.chWriteAccess & 0xFF,
                             info.chCryptAccess & 0xFF, info.chGrantedAccess & 0xFF);
    }

    /**
     * Whether the session could read the file when it was described.
     *
     * @return true when the read condition was met
     */
    public boolean canRead() {
        return (grantedAccess & TokenConstants.Granted.READ) != 0;
    }

    /**
     * Whether the session could write the file when it was described.
     *
     * @return true when the write condition was met
     */
    public boolean canWrite() {
        return (grantedAccess & TokenConstants.Granted.WRITE) != 0;
    }
}
