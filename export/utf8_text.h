// Texts as rankelle-export writes them: the files' code page 932 texts as
// valid UTF-8 for the database and the CSV file, and names on disk as they
// can be shown in a message.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace exporter {

// Converts code page 932 texts to UTF-8 with one iconv descriptor, and
// keeps what it converted: a folder's markets and names repeat from capture
// to capture, so most texts are converted once a run.
class Utf8Texts {
  public:
    Utf8Texts();
    ~Utf8Texts();
    Utf8Texts(const Utf8Texts&) = delete;
    Utf8Texts& operator=(const Utf8Texts&) = delete;

    // `cp932` as UTF-8: every code page 932 character converted, every byte
    // that begins none replaced by U+FFFD, so the result is always valid
    // UTF-8. The view stays valid until Trim.
    std::string_view Convert(std::string_view cp932);

    // Forgets the texts kept once there are many (call between rows).
    void Trim();

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    iconv_t cd_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> kept_;
};

bool IsValidUtf8(std::string_view text);

// A name on disk as a message shows it: valid UTF-8 as it is, every other
// byte, and every control character, as \xNN.
std::string ShownName(std::string_view name);

}  // namespace exporter
