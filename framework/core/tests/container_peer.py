#!/usr/bin/python3
"""Independent reader and writer of the password-protected container, for the tests.

    container_peer.py decrypt CONTAINER PLAINTEXT PASSWORD
    container_peer.py encrypt PLAINTEXT CONTAINER PASSWORD

Built only from the published layout with the standard library's PBKDF2 and
python3-cryptography's AES-GCM, so it shares no code with the C++ side.
"""
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"MDCMENC\x00"
VERSION = b"\x01\x01\x01\x00"
ROUNDS = 100_000


def derive(password: bytes, salt: bytes) -> bytes:
    return hashlib.pbkdf2_hmac("sha256", password, salt, ROUNDS, dklen=32)


def decrypt(blob: bytes, password: bytes) -> bytes:
    if len(blob) < 68 or blob[:8] != MAGIC:
        raise ValueError("not a container")
    if blob[8:12] != VERSION:
        raise ValueError("unexpected version bytes %r" % blob[8:12])
    salt, iv = blob[12:28], blob[28:44]
    (length,) = struct.unpack("<Q", blob[44:52])
    if length != len(blob) - 68:
        raise ValueError("length field %d does not match size %d" % (length, len(blob)))
    # AESGCM takes the ciphertext with the tag appended, as the container stores it.
    return AESGCM(derive(password, salt)).decrypt(iv, blob[52:], None)


def encrypt(plain: bytes, password: bytes) -> bytes:
    salt, iv = os.urandom(16), os.urandom(16)
    sealed = AESGCM(derive(password, salt)).encrypt(iv, plain, None)
    return MAGIC + VERSION + salt + iv + struct.pack("<Q", len(plain)) + sealed


def main() -> int:
    mode, source, destination, password = sys.argv[1:5]
    with open(source, "rb") as f:
        data = f.read()
    result = (decrypt if mode == "decrypt" else encrypt)(data, password.encode("utf-8"))
    with open(destination, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
