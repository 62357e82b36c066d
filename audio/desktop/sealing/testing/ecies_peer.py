#!/usr/bin/python3
"""An independent ECIES peer for the sealing tests, on Debian's python3-cryptography.

The variant: cofactor ECDH on P-256 with an ephemeral key; ANSI X9.63 key derivation with
SHA-256 over the shared secret, with the ephemeral public key (uncompressed) as shared
information, giving 32 bytes: an AES-128 key, then a 16-byte IV; AES-GCM with a 16-byte tag.
A blob is the ephemeral public key, the cipher text and the tag.

Usage (all values hexadecimal, the private key as its 32-byte scalar):
    ecies_peer.py open PRIVATE BLOB    prints the plain text
    ecies_peer.py seal PRIVATE PLAIN   prints a blob sealed to the key's public half
"""
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF

POINT = 65
TAG = 16


def key_and_iv(shared, ephemeral_point):
    derived = X963KDF(algorithm=hashes.SHA256(), length=32, sharedinfo=ephemeral_point).derive(
        shared
    )
    return derived[:16], derived[16:]


def uncompressed(public_key):
    return public_key.public_bytes(
        serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint
    )


def open_blob(private_key, blob):
    point = blob[:POINT]
    ephemeral = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    key, iv = key_and_iv(private_key.exchange(ec.ECDH(), ephemeral), point)
    return AESGCM(key).decrypt(iv, blob[POINT:], None)


def seal(public_key, plain):
    ephemeral = ec.generate_private_key(ec.SECP256R1())
    point = uncompressed(ephemeral.public_key())
    key, iv = key_and_iv(ephemeral.exchange(ec.ECDH(), public_key), point)
    return point + AESGCM(key).encrypt(iv, plain, None)


def main():
    command, private_hex, data_hex = sys.argv[1:4]
    private_key = ec.derive_private_key(int(private_hex, 16), ec.SECP256R1())
    data = bytes.fromhex(data_hex)
    if command == "open":
        result = open_blob(private_key, data)
    elif command == "seal":
        result = seal(private_key.public_key(), data)
    else:
        sys.exit("unknown command " + command)
    sys.stdout.write(result.hex())


if __name__ == "__main__":
    main()
