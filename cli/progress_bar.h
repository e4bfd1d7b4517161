// rankelle-capture's progress on standard error: a bar on one line of a
// terminal, redrawn in place, or one line a page elsewhere.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "capture/fetch_run.h"

namespace progress_text {

// Terminal columns of a UTF-8 text, one a character; and its first or last
// `columns` characters.
std::size_t Columns(std::string_view utf8);
std::string_view Head(std::string_view utf8, std::size_t columns);
std::string_view Tail(std::string_view utf8, std::size_t columns);

// A page address in at most `room` columns (room >= 8). One that is too long
// keeps what tells the pages apart: the end of its part before the first '&'
// (the offset, "?b=41") and its own end (the kind, "&kd=1&ca=1&tm=day&"),
// with an ellipsis for each part left out.
std::string FitAddress(std::string_view address, std::size_t room);

// The number of a page in capture order, 1..20.
int PageNumber(const PageOutcome& page);

}  // namespace progress_text

class ProgressBar {
  public:
    // `terminal`: standard error is a terminal `columns` wide; `quiet`:
    // nothing is shown but lines passed to Above.
    ProgressBar(std::ostream& err, bool terminal, int columns, bool quiet,
                std::string searchAddress);

    int Done() const { return done_; }

    void Start() { DrawBar(); }
    void PageDone(const PageOutcome& page);
    // A line (without its line feed) that must not end up inside the bar.
    void Above(std::string_view line);
    // Clears the bar for good.
    void Finish();

  private:
    void DrawBar();

    std::ostream& err_;
    bool bar_;
    bool lines_;
    int columns_;
    std::string search_;
    std::string marks_;
    int done_ = 0;
    int failed_ = 0;
    bool barShown_ = false;
};
