#pragma once

// Folder contents for tests of archives and disc images: files written with their folders,
// and a tree read back as relative path -> content (links left out).

#include "core/tests/TestSupport.h"

#include <filesystem>
#include <map>
#include <string>

namespace foldertree
{
inline std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).generic_string()] =
                testsupport::ReadText(entry.path());
    return files;
}

inline void Write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::WriteBytes(path, text);
}

// How many entries a folder holds (not below it).
inline size_t Count(const std::string& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}
} // namespace foldertree
