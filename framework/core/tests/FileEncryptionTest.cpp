/*
 * Tests password encryption of memory blocks and of files, and pins the container's byte layout.
 * The helpers wrap the memory forms in vectors, check the returned length against the output size
 * and free the blocks, so the tests can compare whole values. A container is 68 bytes longer than
 * its plain text: 52 bytes before the ciphertext and a 16-byte tag after it. The last test
 * exchanges containers in both directions with a Python script, so an error made alike in
 * encrypting and decrypting would still show.
 */
#include "core/FileEncryption.h"

#include "core/tests/TestSupport.h"

using testsupport::TempFolder;

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Each key derivation makes hundreds of thousands of small allocations inside libcrypto;
// with the default 256 MB quarantine they cost ten times their run time. A small
// quarantine still catches the use of freshly freed blocks.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4";
}
#endif

namespace
{

using Bytes = std::vector<unsigned char>;

// Makes repeatable test data. As 131 is odd, the bytes run through all 256 values before
// repeating: 7, 138, 13 and so on, the third being 269 - 256.
Bytes Sample(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    // The temporary stream is closed at the end of this statement, so the data is on file before
    // the caller opens the path again.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes ownership of a malloc block.
Bytes Adopt(unsigned char* block, unsigned long size)
{
    // The vector takes a copy, so the block can be freed at once; it must come from malloc to
    // match the free.
    Bytes bytes(block, block + size);
    std::free(block);
    return bytes;
}

Bytes Encrypt(const Bytes& plain, const char* password)
{
    unsigned char* container = nullptr;
    unsigned long size = 0;
    const int result = EncryptFile(plain.data(), plain.size(), password, container, size);
    // The return value repeats the container size as an int, with 0 meaning failure.
    EXPECT_EQ(static_cast<unsigned long>(result), size);
    return Adopt(container, size);
}

// Decrypts and checks that failure leaves null and 0; an empty result means failure.
Bytes Decrypt(const Bytes& container, const char* password)
{
    // Starting from a non-null pointer and 99 shows whether a failed call really resets both
    // outputs; zeroed variables would hide a call that leaves them alone.
    unsigned char* plain = reinterpret_cast<unsigned char*>(1);
    unsigned long size = 99;
    const int result = DecryptFile(container.data(), container.size(), password, plain, size);
    EXPECT_EQ(static_cast<unsigned long>(result), size);
    EXPECT_EQ(result == 0, plain == nullptr);
    return plain ? Adopt(plain, size) : Bytes();
}

// Runs the Python peer with the given arguments and returns its exit code, 0 being success.
int RunPeer(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{LUMORA_TOOL_PYTHON3, std::string(LUMORA_TEST_SOURCE_DIR) + "/container_peer.py"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return testsupport::RunTool(all).exitCode;
}

} // namespace

TEST(FileEncryptionTest, ContainerLayout)
{
    const Bytes plain = Sample(1000);
    const Bytes container = Encrypt(plain, "secret");
    // 1000 + 68: 8 bytes of magic, 4 single-byte fields, two 16-byte fields, an 8-byte length,
    // then the ciphertext and the 16-byte tag.
    ASSERT_EQ(container.size(), 1068u);
    EXPECT_EQ(std::memcmp(container.data(), "MDCMENC\0", 8), 0);
    EXPECT_EQ(Bytes(container.begin() + 8, container.begin() + 12), (Bytes{1, 1, 1, 0}));
    // The plain length is stored low byte first: 1000 is 0x3E8, hence E8 03 and six zeros.
    EXPECT_EQ(Bytes(container.begin() + 44, container.begin() + 52), (Bytes{0xE8, 0x03, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Decrypt(container, "secret"), plain);

    // Fresh salt and IV every time, so everything after the header differs.
    const Bytes again = Encrypt(plain, "secret");
    // The offset and length pairs cover the two 16-byte fields at 12 and 28, the ciphertext from
    // 52 and the tag at 1052. The length field at 44 is left out because it is equal in both
    // containers.
    for (const auto& [offset, length] : {std::pair<size_t, size_t>{12, 16}, {28, 16}, {52, 1000}, {1052, 16}})
        EXPECT_NE(Bytes(container.begin() + offset, container.begin() + offset + length),
                  Bytes(again.begin() + offset, again.begin() + offset + length))
            << offset;
}

TEST(FileEncryptionTest, TamperedOrForeignContainersFail)
{
    const Bytes plain = Sample(64);
    const Bytes good = Encrypt(plain, "pw");
    ASSERT_EQ(good.size(), 132u);

    struct Case
    {
        const char* what;
        Bytes container;
    };
    std::vector<Case> cases;
    auto flipped = [&good](size_t offset)
    {
        // Works on a copy, so each case differs from the good container in a single bit.
        Bytes bytes = good;
        bytes[offset] ^= 0x01;
        return bytes;
    };
    cases.push_back({"ciphertext byte", flipped(52 + 10)});
    cases.push_back({"tag byte", flipped(good.size() - 1)});
    cases.push_back({"length field", flipped(44)});
    // Byte 51 is the top byte of the length, so the flip claims 64 + 2^56 bytes. Such a value must
    // be refused rather than cut down to a smaller integer that happens to fit.
    cases.push_back({"length high byte", flipped(51)});
    cases.push_back({"magic", flipped(0)});
    cases.push_back({"magic NUL", flipped(7)});
    Bytes shortened(good.begin(), good.end() - 1);
    cases.push_back({"one byte short", shortened});
    // 67 is one byte less than the fixed 68, so there is no room for a complete header and tag
    // even with no ciphertext.
    Bytes tiny(good.begin(), good.begin() + 67);
    cases.push_back({"67 bytes with the magic", tiny});
    cases.push_back({"empty", Bytes()});
    for (const Case& c : cases)
        EXPECT_TRUE(Decrypt(c.container, "pw").empty()) << c.what;
    EXPECT_TRUE(Decrypt(good, "PW").empty()) << "wrong password";
}

TEST(FileEncryptionTest, EmptyInputsAndPasswords)
{
    // Preset to non-null and 5, so that the checks below prove the refused call wrote null and 0.
    unsigned char* container = reinterpret_cast<unsigned char*>(1);
    unsigned long size = 5;
    const unsigned char byte = 0;
    EXPECT_EQ(EncryptFile(&byte, 0, "pw", container, size), 0);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(size, 0u);
    // A null password is refused, whereas the empty password below is a valid one that opens only
    // what it sealed.
    EXPECT_EQ(EncryptFile(&byte, 1, nullptr, container, size), 0);

    const Bytes plain = Sample(3);
    const Bytes sealed = Encrypt(plain, "");
    EXPECT_EQ(Decrypt(sealed, ""), plain);
    EXPECT_TRUE(Decrypt(sealed, " ").empty());
}

TEST(FileEncryptionTest, FileFormsRoundTripAndFailWithoutWriting)
{
    TempFolder temp;
    const Bytes plain = Sample(5000);
    const std::string source = temp.File("DICOMDIR");
    WriteAll(source, plain);

    ASSERT_TRUE(EncryptFile(source.c_str(), temp.File("sealed").c_str(), "pw"));
    EXPECT_EQ(testsupport::ReadBytes(temp.File("sealed")).size(), plain.size() + 68);
    ASSERT_TRUE(DecryptFile(temp.File("sealed").c_str(), temp.File("opened").c_str(), "pw"));
    EXPECT_EQ(testsupport::ReadBytes(temp.File("opened")), plain);

    // With a wrong password the target must not even be created, so nothing may be written there
    // before the container has been verified.
    EXPECT_FALSE(DecryptFile(temp.File("sealed").c_str(), temp.File("wrong").c_str(), "nope"));
    EXPECT_FALSE(std::filesystem::exists(temp.File("wrong")));
    // A failed decryption onto the container itself leaves it as it was.
    EXPECT_FALSE(DecryptFile(temp.File("sealed").c_str(), temp.File("sealed").c_str(), "nope"));
    EXPECT_EQ(testsupport::ReadBytes(temp.File("sealed")).size(), plain.size() + 68);

    WriteAll(temp.File("empty"), Bytes());
    // An empty source fails like a missing one, and neither may leave an output file behind.
    EXPECT_FALSE(EncryptFile(temp.File("empty").c_str(), temp.File("out").c_str(), "pw"));
    EXPECT_FALSE(EncryptFile(temp.File("missing").c_str(), temp.File("out").c_str(), "pw"));
    EXPECT_FALSE(std::filesystem::exists(temp.File("out")));

    // In place, as the file-set writer protects its DICOMDIR.
    ASSERT_TRUE(EncryptFile(source.c_str(), source.c_str(), "pw"));
    const Bytes inPlace = testsupport::ReadBytes(source);
    EXPECT_EQ(inPlace.size(), plain.size() + 68);
    EXPECT_EQ(Decrypt(inPlace, "pw"), plain);
    // DICOMDIR, sealed, opened and empty make four entries; a fifth would be a temporary file left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), std::filesystem::directory_iterator()),
              4);
}

TEST(FileEncryptionTest, IndependentImplementationReadsAndWritesTheFormat)
{
    TempFolder temp;
    const Bytes plain = Sample(3000);
    // Non-ASCII letters given as UTF-8 bytes, plus a space: both sides must derive the key from
    // the same bytes, without converting or trimming the password.
    const char* password = "p\xC3\xA4ss w\xC3\xB6rd";
    WriteAll(temp.File("ours.sealed"), Encrypt(plain, password));
    ASSERT_EQ(RunPeer({"decrypt", temp.File("ours.sealed"), temp.File("ours.plain"), password}), 0);
    EXPECT_EQ(testsupport::ReadBytes(temp.File("ours.plain")), plain);

    WriteAll(temp.File("theirs.plain"), plain);
    ASSERT_EQ(RunPeer({"encrypt", temp.File("theirs.plain"), temp.File("theirs.sealed"), password}), 0);
    EXPECT_EQ(Decrypt(testsupport::ReadBytes(temp.File("theirs.sealed")), password), plain);
    EXPECT_TRUE(Decrypt(testsupport::ReadBytes(temp.File("theirs.sealed")), "other").empty());
}
