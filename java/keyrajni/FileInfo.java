// SPDX-License-Identifier: Apache-2.0
package keyrajni;

/** The description of a file on the token, as the token library's file information record holds it. */
public class FileInfo {
    /** The file's identifier. */
    public int lID;
    /** The file's size in bytes. */
    public int lFileSize;
    /** The file type. */
    public byte chFileType;
    /** The access condition for reading. */
    public byte chReadAccess;
    /** The access condition for writing. */
    public byte chWriteAccess;
    /** The access condition for cryptographic use. */
    public byte chCryptAccess;
    /** The access the current security state grants on the file. */
    public byte chGrantedAccess;

    /** A description with every field 0, to be filled by the caller or by a native method. */
    public FileInfo() {}
}
