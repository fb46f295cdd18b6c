// A fresh directory for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// Owns its directory from construction to destruction. It cannot be copied, since the first copy
// destroyed would remove the directory under the other.
struct ScratchDir {
    std::filesystem::path path;

    ScratchDir()
    {
        std::random_device random;
        for (;;) {
            path = std::filesystem::temp_directory_path() /
                   ("velkor-test-" + std::to_string(random()));
            // create_directory returns false when the directory already exists, so a name in use
            // leads to another random number. Other errors throw and end the loop.
            if (std::filesystem::create_directory(path)) {
                break;
            }
        }
    }
    ~ScratchDir()
    {
        // The error code overload is used because an exception must not leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::string str() const { return path.string(); }
};

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
