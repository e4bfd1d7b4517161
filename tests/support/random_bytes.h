// Random byte strings drawn from small, biased alphabets, for the
// differential tests that hold fast code against its plain reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

class RandomBytes {
  public:
    explicit RandomBytes(std::uint32_t seed) : engine_(seed) {}

    std::size_t Below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
    }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

    // A length that is mostly short, sometimes a few blocks, rarely long.
    std::size_t Length(std::size_t longest) {
        const std::size_t bucket = Below(100);
        if (bucket < 80) return Below(std::min<std::size_t>(longest, 72) + 1);
        if (bucket < 98) return Below(std::min<std::size_t>(longest, 600) + 1);
        return Below(longest + 1);
    }

    // `length` bytes, each picked from `alphabet` (at most 256 entries;
    // repeat an entry to make it likelier).
    std::string From(const std::vector<char>& alphabet, std::size_t length) {
        std::string out(length, '\0');
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < length; ++i) {
            if (i % 4 == 0) bits = engine_();
            out[i] = alphabet[(bits & 0xFF) * alphabet.size() >> 8];
            bits >>= 8;
        }
        return out;
    }

    std::mt19937& engine() { return engine_; }

  private:
    std::mt19937 engine_;
};

// Fewer rounds where the sanitizers slow every byte down.
inline std::size_t Rounds(std::size_t plain) {
#if defined(__SANITIZE_ADDRESS__)
    return plain / 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return plain / 10;
#else
    return plain;
#endif
#else
    return plain;
#endif
}

}  // namespace testing_support
