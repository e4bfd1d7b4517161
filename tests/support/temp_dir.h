// A fresh temporary folder that becomes the working directory for one test,
// removed with its contents afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// Each object switches the process working directory on creation and puts back the directory it
// found, so tests can use relative names; nested objects only restore correctly if they are
// destroyed in reverse order.
class ScopedTempDir {
  public:
    ScopedTempDir() : previous_(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rankelle-test-XXXXXX").string();
        // mkdtemp fills in the six X's in place and creates the folder; if that fails the run
        // aborts instead of writing into the previous directory.
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScopedTempDir() {
        // The error_code overloads keep the destructor from throwing; a failure to return or to
        // remove is ignored.
        std::error_code ec;
        // Leaving the folder first means it is no longer the working directory when it is removed.
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Whole file as bytes (no text-mode translation).
inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace testing_support
