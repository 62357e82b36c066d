package com.quorvane.tessel.core.secrets.mac;

/**
 * Natives of the keychain: generic-password items named by a service and an account, holding
 * opaque bytes; and sealing with biometry: bytes sealed to a Secure-Enclave key of a tag, which
 * only that key opens, after a fingerprint prompt. Statuses are the platform's: 0 success, 1 a result too large, -25300 no such
 * item, -34018 the signature lacks the keychain entitlement, -25291 no keychain service,
 * -50 a bad argument. No argument may be null; a null gives the failure value (-50, or null
 * with -50 in the status). A value the heap cannot hold throws OutOfMemoryError, its status
 * already written. The JVM program loads libtessel_audio first.
 */
public final class KeychainNative {
    private KeychainNative() {}

    /** Stores the value (replacing an existing item's data): a status. */
    public static native int set(String service, String account, byte[] data);

    /** The value, or null with the status in element 0 of status (-25300: no item). */
    public static native byte[] get(String service, String account, int[] status);

    /** Deletes the item; a missing item is success: a status. */
    public static native int delete(String service, String account);

    /**
     * Stores a device-bound value: a status. Element 0 of where receives 1 when the
     * data-protection keychain was used, 0 when the legacy keychain was.
     */
    public static native int setDevice(String service, String account, byte[] data, int[] where);

    /** A device-bound value, as get. */
    public static native byte[] getDevice(String service, String account, int[] status);

    /** Deletes the device-bound item from both keychains: a status. */
    public static native int deleteDevice(String service, String account);

    /** 1 when sealing with biometry can work here, else 0. */
    public static native int touchAvailable();

    /** Makes the tag's key: a status (-25299: the tag has one). */
    public static native int touchCreate(String tag);

    /** Deletes the tag's key; a missing key is success: a status. */
    public static native int touchDelete(String tag);

    /**
     * The plain bytes sealed to the tag's key (81 bytes longer), or null with the status in
     * element 0 of status; results over 4096 bytes are null with status 1.
     */
    public static native byte[] touchSeal(String tag, byte[] plain, int[] status);

    /**
     * The sealed bytes opened after a fingerprint prompt showing the reason, or null with the
     * status (-128 cancelled, -25293 no match, -67712 key invalidated, -26275 not a blob of this
     * key). Blocks while the prompt is up.
     */
    public static native byte[] touchOpen(String tag, String reason, byte[] sealed, int[] status);
}
