// rankelle-capture run in process, and the folder a clean capture of the
// sample portal leaves: what the tests of the capture as one unit compare
// against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "cli/capture_command.h"
#include "platform/mbcs.h"
#include "tests/support/folder_state.h"
#include "tests/support/text.h"
#include "tools/sample-portal/sample_portal.h"

namespace testing_support {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// rankelle-capture in process.
inline CommandRun Command(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandRun run;
    run.status = RunCaptureCommand(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The two states the same, or the names where they differ.
inline testing::AssertionResult Same(const FolderState& got, const FolderState& wanted) {
    if (got == wanted) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "differing:" << Differences(got, wanted);
}

// Every page but these (numbers in capture order, 0..19).
inline std::vector<int> PagesBut(const std::vector<int>& failed) {
    std::vector<int> pages;
    for (int page = 0; page < 20; ++page) {
        if (std::find(failed.begin(), failed.end(), page) == failed.end()) pages.push_back(page);
    }
    return pages;
}

// `state` with a capture of these pages added: each history file with the
// capture's lines after its own, and the daily file (twenty empty rows for a
// page not given).
inline FolderState WithCapture(FolderState state, const sample_portal::Portal& portal,
                               const std::string& daily, const std::vector<int>& pages) {
    for (const auto& [name, lines] : portal.ExpectedHistoryFiles(SnapshotStem(daily), pages)) {
        state[platform::ToUtf8(name)] += lines;
    }
    std::string lines;
    for (int page = 0; page < static_cast<int>(kCapturePages.size()); ++page) {
        const RankingPage& at = kCapturePages[static_cast<std::size_t>(page)];
        if (std::find(pages.begin(), pages.end(), page) != pages.end()) {
            lines += portal.ExpectedRecordLines(at.kind, at.offset);
        } else {
            for (int row = 0; row < 20; ++row) lines += "0,0000,,,0,,,0\n";
        }
    }
    state[daily] = Crlf(lines);
    return state;
}

// The same with every page.
inline FolderState WithCapture(FolderState state, const sample_portal::Portal& portal,
                               const std::string& daily) {
    return WithCapture(std::move(state), portal, daily, PagesBut({}));
}

}  // namespace testing_support
