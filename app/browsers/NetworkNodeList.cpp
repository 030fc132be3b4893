/*
 * Converts the node list to a fixed binary layout and back, and keeps folder locations as file
 * URLs in the user defaults. WriteFile sends the output of Encode through a temporary file that
 * replaces the list, while ReadFile loads the bytes and hands them to Decode. Encode and Decode
 * must agree on the layout, so change them together. No state is kept between calls, and the
 * folder is passed in by the caller.
 */
#include "NetworkNodeList.h"

#include "UserDefaults.h"

#include <QString>
#include <QUrl>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace NetworkNodeList
{
namespace
{
// Two such fields plus a 4-byte port make the 516 bytes of kRecordSize. GetText binds only to
// arrays of this exact size, so a node field of another length would not compile.
constexpr size_t kTextSize = 256;

// Zero-filling the whole field first supplies both padding and terminator, since at most 255 bytes
// are copied over it.
void PutText(std::vector<unsigned char>& out, const char* text)
{
    const size_t nLength = strnlen(text, kTextSize - 1);
    const size_t nStart = out.size();
    out.resize(nStart + kTextSize, 0);
    std::memcpy(out.data() + nStart, text, nLength);
}

// Up to the first NUL of the field; a field without one is cut at its last byte.
void GetText(char (&field)[kTextSize], const unsigned char* bytes)
{
    std::memcpy(field, bytes, kTextSize);
    field[kTextSize - 1] = '\0';
}

bool IsFolder(const std::string& path)
{
    // With an error code, a failed lookup yields false instead of an exception.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// At most 255 bytes of the text, cut before a character rather than inside one.
std::string FieldText(const std::string& text)
{
    if (text.size() < kTextSize)
        return text;
    size_t nLength = kTextSize - 1;
    // Looks at the first byte to be dropped. If a two-byte character occupies bytes 254 and 255,
    // byte 255 is a continuation byte, so the cut moves back to 254.
    while (nLength > 0 && (static_cast<unsigned char>(text[nLength]) & 0xC0) == 0x80)
        --nLength;
    return text.substr(0, nLength);
}

std::string FilePath(const std::string& folder)
{
    return (fs::path(folder) / kFileName).string();
}
} // namespace

std::optional<std::string> StoredFolder(const std::string& key)
{
    const std::optional<std::string> stored = UserDefaults::GetString(key);
    if (!stored || stored->empty())
        return std::nullopt;
    const QUrl url(QString::fromStdString(*stored));
    // A stored value that is not a file URL is taken as a plain path.
    std::string path = url.isLocalFile() ? url.toLocalFile().toStdString() : *stored;
    // The length test keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return std::nullopt;
    return path;
}

void StoreFolder(const std::string& key, const std::string& folder)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    UserDefaults::SetString(key, QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString());
}

std::vector<unsigned char> Encode(const std::vector<_SERVERLIST>& vcNodes)
{
    // Must stay kHeaderSize bytes long, because Decode expects the first record there.
    std::vector<unsigned char> out = {'S', 'C', 'F', 'G', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    out.reserve(kHeaderSize + vcNodes.size() * kRecordSize);
    for (const _SERVERLIST& node : vcNodes)
    {
        PutText(out, node.szAETitle);
        PutText(out, node.szHost);
        // Low byte first on every machine: port 11112 (0x2B68) is written as 68 2B 00 00.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>((node.nPort >> (8 * i)) & 0xFF));
    }
    return out;
}

std::optional<std::vector<_SERVERLIST>> Decode(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "SCFG", 4) != 0)
        return std::nullopt;
    std::vector<_SERVERLIST> vcNodes;
    // The size is compared before subtracting, as the unsigned difference would wrap for a file
    // shorter than the header. Such a file with a valid signature and at least 8 bytes gives an
    // empty list.
    for (size_t nOffset = kHeaderSize; bytes.size() >= nOffset && bytes.size() - nOffset >= kRecordSize;
         nOffset += kRecordSize)
    {
        const unsigned char* record = bytes.data() + nOffset;
        _SERVERLIST node;
        GetText(node.szAETitle, record);
        GetText(node.szHost, record + kTextSize);
        // Widened to unsigned before shifting, so a top byte of 0x80 or more does not reach the
        // sign bit of an int.
        node.nPort = static_cast<unsigned int>(record[512]) | static_cast<unsigned int>(record[513]) << 8 |
                     static_cast<unsigned int>(record[514]) << 16 | static_cast<unsigned int>(record[515]) << 24;
        node.bTLS = false;
        // Incomplete records are dropped, so the list can be shorter than the file.
        if (IsComplete(node))
            vcNodes.push_back(node);
    }
    return vcNodes;
}

bool WriteFile(const std::string& folder, const std::vector<_SERVERLIST>& vcNodes)
{
    if (!IsFolder(folder))
        return false;
    const std::string strFile = FilePath(folder);
    // A list the user made read-only stays as it is, as a file that cannot be opened for
    // writing would.
    if (::access(strFile.c_str(), F_OK) == 0 && ::access(strFile.c_str(), W_OK) != 0)
        return false;
    // Kept in the same folder so that the rename stays within one file system.
    const std::string strTemp = strFile + ".tmp";
    const std::vector<unsigned char> bytes = Encode(vcNodes);
    {
        std::ofstream out(strTemp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so the check that follows also catches late write errors.
        out.close();
        if (!out)
        {
            ::unlink(strTemp.c_str());
            return false;
        }
    }
    std::error_code ec;
    // Renaming needs write permission on the folder, not on the replaced file, hence the earlier
    // access test.
    fs::rename(strTemp, strFile, ec);
    if (ec)
    {
        ::unlink(strTemp.c_str());
        return false;
    }
    return true;
}

std::optional<std::vector<_SERVERLIST>> ReadFile(const std::string& folder)
{
    if (!IsFolder(folder))
        return std::nullopt;
    // Opened for reading and updating: a file the user cannot change is not taken.
    const int fd = ::open(FilePath(folder).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    unsigned char buffer[16384];
    for (;;)
    {
        const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
        if (nRead <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + nRead);
    }
    ::close(fd);
    return Decode(bytes);
}

_SERVERLIST MakeNode(const std::string& strAETitle, const std::string& strHost, long long nPort)
{
    _SERVERLIST node;
    NetCopyField(node.szAETitle, FieldText(strAETitle).c_str());
    NetCopyField(node.szHost, FieldText(strHost).c_str());
    // Keeps the low 32 bits: 4294967296 becomes 0, which IsComplete rejects.
    node.nPort = static_cast<unsigned int>(static_cast<unsigned long long>(nPort) & 0xFFFFFFFFu);
    node.bTLS = false;
    return node;
}

bool IsComplete(const _SERVERLIST& node)
{
    return node.szAETitle[0] != '\0' && node.szHost[0] != '\0' && node.nPort != 0;
}
} // namespace NetworkNodeList
