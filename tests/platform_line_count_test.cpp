// CountRemainingLines, which counts line feeds many bytes at a time, against
// the plain count of the same file bytes and against the lines ReadLine yields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_text.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TextFile;

std::int64_t ReadLineCount(const char* name) {
    TextFile file;
    EXPECT_TRUE(file.Open(name, TextFile::Mode::kRead));
    std::int64_t lines = 0;
    std::string line;
    while (file.ReadLine(line)) ++lines;
    return lines;
}

// Random file bytes: mostly text with CR LF, LF and lone CR line ends, now
// and then 0x1A, sometimes long enough to span several read blocks (128 KiB).
std::string RandomFileBytes(testing_support::RandomBytes& random) {
    static const std::vector<std::vector<char>> alphabets = {
        {'a', 'b', '\n', '\r', '\x83', '\n', ',', '1'},
        {'\n', '\n', '\r', 'x'},
        {'a', '\n', '\r', '\x1A', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'},
        {'\n'},
    };
    const auto& alphabet = alphabets[random.Below(alphabets.size())];
    std::size_t length = random.Length(300);
    if (random.OneIn(40)) {
        length = std::size_t{128} * 1024 - 40 + random.Below(80);  // around a block's end
    }
    if (random.OneIn(80)) length = std::size_t{300} * 1024 + random.Below(4096);
    return random.From(alphabet, length);
}

TEST(LineCountDifferential, AgreesWithPlainCountAndReadLine) {
    testing_support::ScopedTempDir dir;
    testing_support::RandomBytes random(4242);
    for (std::size_t round = 0; round < 1200; ++round) {
        const std::string bytes = RandomFileBytes(random);
        testing_support::WriteBytes("f.txt", bytes);
        const std::int64_t expected = reference::CountLines(bytes);

        TextFile file;
        ASSERT_TRUE(file.Open("f.txt", TextFile::Mode::kRead));
        // Count from the start, or after reading some lines.
        const std::int64_t skip = random.OneIn(2) ? 0 : static_cast<std::int64_t>(random.Below(5));
        std::int64_t read = 0;
        std::string line;
        while (read < skip && file.ReadLine(line)) ++read;
        ASSERT_EQ(file.CountRemainingLines() + read, expected) << "round " << round;
        ASSERT_EQ(file.CountRemainingLines(), 0) << "round " << round;
        file.Close();
        ASSERT_EQ(ReadLineCount("f.txt"), expected) << "round " << round;
    }
}

}  // namespace
