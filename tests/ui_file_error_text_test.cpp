// The file-error messages: no window needed.
#include <gtest/gtest.h>

#include "ui/logic/file_error_text.h"

namespace {

TEST(FileErrorText, DiskFullOrUnknownErrorWithTheFullPath) {
    using Cause = platform::FileError::Cause;
    // Each cause gets its own sentence after the path: kDiskFull reports a full disk, and kGeneric
    // below reports an unknown error.
    EXPECT_EQ(FileErrorText(Cause::kDiskFull, "/dev/full"),
              "/dev/full へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。");
    // The path keeps its space, Japanese characters and "%1" verbatim, so no placeholder
    // substitution runs over it.
    EXPECT_EQ(FileErrorText(Cause::kGeneric, "/tmp/株価 %1.csv"),
              "/tmp/株価 %1.csv へのｱｸｾｽ中に不明なｴﾗｰが発生しました。");
}

}  // namespace
