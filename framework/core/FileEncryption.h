#pragma once

// Password-protected container of a whole file: "MDCMENC\0", version, 16-byte salt, 16-byte
// IV, the plaintext length (64-bit little endian), the AES-256-GCM ciphertext and its 16-byte
// tag. The key is PBKDF2-HMAC-SHA-256 of the password and the salt, 100,000 rounds.

// The first eight bytes of every container (with the NUL): how readers recognise one.
inline constexpr char g_szEncryptedFileMagic[8] = "MDCMENC";
inline constexpr unsigned long g_nEncryptedFileOverhead = 68;

// File forms: true when every byte of the result was written. Source and destination may
// be the same file; the destination is replaced only once the result is complete.
bool EncryptFile(const char* source, const char* destination, const char* password);
bool DecryptFile(const char* source, const char* destination, const char* password);

// Memory forms: a new malloc block the caller frees; the result is its size, or 0 with a
// null block and a size of 0 on any failure (a wrong password and damaged data alike).
int EncryptFile(const unsigned char* data, unsigned long size, const char* password, unsigned char*& container,
                unsigned long& containerSize);
int DecryptFile(const unsigned char* data, unsigned long size, const char* password, unsigned char*& plaintext,
                unsigned long& plaintextSize);
