#include "core/FileEncryption.h"

#include "core/Portability.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace
{

const size_t kMagicSize = 8;
const size_t kVersionOffset = 8;
const size_t kSaltOffset = 12;
const size_t kIVOffset = 28;
const size_t kLengthOffset = 44;
const size_t kDataOffset = 52;
const size_t kSaltSize = 16;
const size_t kIVSize = 16;
const size_t kTagSize = 16;
const size_t kKeySize = 32;
const uint32_t kVersion = 0x00010101;
const int kRounds = 100000;
// The returned container size is an int.
const unsigned long kMaxPlaintext = static_cast<unsigned long>(INT_MAX) - g_nEncryptedFileOverhead;

static_assert(kDataOffset + kTagSize == g_nEncryptedFileOverhead);

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The derived key, wiped however the operation ends.
struct DerivedKey
{
    unsigned char bytes[kKeySize] = {};
    ~DerivedKey() { OPENSSL_cleanse(bytes, sizeof bytes); }

    bool Derive(const char* password, const unsigned char* salt)
    {
        return PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), salt, kSaltSize, kRounds,
                                 EVP_sha256(), kKeySize, bytes) == 1;
    }
};

const std::thread::id g_mainThread = std::this_thread::get_id();

// Worker threads of the global queue live until the process ends, after the library's own exit
// cleanup has run; the state the library keeps for such a thread is released when each
// operation ends instead, so that nothing of it outlives the process's cleanup.
struct WorkerThreadState
{
    ~WorkerThreadState()
    {
        if (std::this_thread::get_id() != g_mainThread)
            OPENSSL_thread_stop();
    }
};

void PutLittleEndian(unsigned char* out, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t GetLittleEndian64(const unsigned char* in)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// One pass of AES-256-GCM with a 16-byte IV (its length set before the key and IV are given).
// Encrypting writes the tag; decrypting checks it, and fails when it does not match.
bool RunCipher(bool encrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* input,
               uint64_t size, unsigned char* output, unsigned char* tag)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX* c = context.get();
    int length = 0;
    int finalLength = 0;
    if (!c || EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kIVSize, nullptr) != 1 ||
        EVP_CipherInit_ex(c, nullptr, nullptr, key, iv, encrypt) != 1 ||
        EVP_CipherUpdate(c, output, &length, input, static_cast<int>(size)) != 1 ||
        static_cast<uint64_t>(length) != size)
        return false;
    if (encrypt)
        return EVP_CipherFinal_ex(c, output + length, &finalLength) == 1 && finalLength == 0 &&
               EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
           EVP_CipherFinal_ex(c, output + length, &finalLength) == 1 && finalLength == 0;
}

void FreeWiped(unsigned char* block, size_t size)
{
    if (block)
        OPENSSL_cleanse(block, size);
    std::free(block);
}

// Gives a finished block to the caller, or wipes and frees a failed one.
int HandOver(bool ok, unsigned char* block, unsigned long size, unsigned char*& result, unsigned long& resultSize)
{
    if (!ok)
    {
        FreeWiped(block, size);
        return 0;
    }
    result = block;
    resultSize = size;
    return static_cast<int>(size);
}

} // namespace

int EncryptFile(const unsigned char* data, unsigned long size, const char* password, unsigned char*& container,
                unsigned long& containerSize)
{
    WorkerThreadState threadState;
    container = nullptr;
    containerSize = 0;
    if (!data || !password || size == 0 || size > kMaxPlaintext)
        return 0;

    const unsigned long total = size + g_nEncryptedFileOverhead;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block)
        return 0;
    std::memcpy(block, g_szEncryptedFileMagic, kMagicSize);
    PutLittleEndian(block + kVersionOffset, kVersion, 4);
    PutLittleEndian(block + kLengthOffset, size, 8);
    unsigned char* salt = block + kSaltOffset;
    unsigned char* iv = block + kIVOffset;

    DerivedKey key;
    const bool ok = RAND_bytes(salt, kSaltSize) == 1 && RAND_bytes(iv, kIVSize) == 1 && key.Derive(password, salt) &&
                    RunCipher(true, key.bytes, iv, data, size, block + kDataOffset, block + kDataOffset + size);
    return HandOver(ok, block, total, container, containerSize);
}

int DecryptFile(const unsigned char* data, unsigned long size, const char* password, unsigned char*& plaintext,
                unsigned long& plaintextSize)
{
    WorkerThreadState threadState;
    plaintext = nullptr;
    plaintextSize = 0;
    if (!data || !password || size < g_nEncryptedFileOverhead ||
        std::memcmp(data, g_szEncryptedFileMagic, kMagicSize) != 0)
        return 0;
    // The length field must match the size exactly before anything is decrypted.
    const uint64_t length = GetLittleEndian64(data + kLengthOffset);
    if (length != size - g_nEncryptedFileOverhead || length == 0 || length > INT_MAX)
        return 0;

    unsigned char* block = static_cast<unsigned char*>(std::malloc(length));
    if (!block)
        return 0;
    DerivedKey key;
    unsigned char tag[kTagSize];
    std::memcpy(tag, data + kDataOffset + length, kTagSize);
    const bool ok = key.Derive(password, data + kSaltOffset) &&
                    RunCipher(false, key.bytes, data + kIVOffset, data + kDataOffset, length, block, tag);
    // On a wrong password or damaged data the unauthenticated bytes go nowhere.
    return HandOver(ok, block, length, plaintext, plaintextSize);
}

namespace
{

using MemoryForm = int (*)(const unsigned char*, unsigned long, const char*, unsigned char*&, unsigned long&);

// Reads the source whole, transforms it in memory and writes the result over the destination.
bool TransformFile(MemoryForm transform, const char* source, const char* destination, const char* password)
{
    if (!source || !destination)
        return false;
    unsigned char* input = nullptr;
    unsigned long inputSize = 0;
    const bool read = ReadBinaryFile(source, input, inputSize);
    if (!read)
    {
        FreeWiped(input, inputSize);
        return false;
    }
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    transform(input, inputSize, password, output, outputSize);
    FreeWiped(input, inputSize);
    const bool written = output && WriteBinaryFile(destination, output, outputSize);
    FreeWiped(output, outputSize);
    return written;
}

} // namespace

bool EncryptFile(const char* source, const char* destination, const char* password)
{
    return TransformFile(static_cast<MemoryForm>(EncryptFile), source, destination, password);
}

bool DecryptFile(const char* source, const char* destination, const char* password)
{
    return TransformFile(static_cast<MemoryForm>(DecryptFile), source, destination, password);
}
