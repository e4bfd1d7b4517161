/*
 * Shows a capture's progress on standard error. On a terminal this is one bar line, redrawn in
 * place with "\r\033[K"; elsewhere it is one line per finished page; with quiet it is neither. The
 * progress_text helpers count and cut UTF-8 by characters, taking each byte that is not a
 * continuation byte (10xxxxxx) as one column, so the bar fits the terminal width. PageDone records
 * each page's mark and failure count, Above prints a message over the bar and redraws the bar, and
 * Finish clears the bar for good.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <utility>

#include "platform/mbcs.h"

namespace {

constexpr char kProgram[] = "rankelle-capture";
constexpr int kPages = static_cast<int>(kCapturePages.size());

}  // namespace

namespace progress_text {

// Counts only the bytes that start a character: "é" is two bytes but one column.
std::size_t Columns(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string_view Head(std::string_view utf8, std::size_t columns) {
    std::size_t cut = 0;
    // Each pass takes one lead byte and the continuation bytes after it, so a cut never splits a
    // character.
    for (std::size_t shown = 0; cut < utf8.size() && shown < columns; ++shown) {
        ++cut;
        while (cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) ++cut;
    }
    return utf8.substr(0, cut);
}

std::string_view Tail(std::string_view utf8, std::size_t columns) {
    const std::size_t total = Columns(utf8);
    // Skips the first total - columns characters: for "abcde" in 2 columns it drops 3 and keeps
    // "de".
    return total <= columns ? utf8 : utf8.substr(Head(utf8, total - columns).size());
}

std::string FitAddress(std::string_view address, std::size_t room) {
    static constexpr std::string_view kEllipsis = "\u2026";
    if (Columns(address) <= room) return std::string(address);
    const std::size_t amp = address.find('&');
    std::string text;
    if (amp != std::string_view::npos) {
        const std::string_view head = address.substr(0, amp);
        // Two fifths of the room, less one column, go to the part before '&': with room 41 that is
        // (40 * 2) / 5 = 16 columns.
        const std::size_t headRoom = (room - 1) * 2 / 5;
        if (Columns(head) <= headRoom) {
            text = head;
        } else {
            text = kEllipsis;
            text += Tail(head, headRoom - 1);
        }
    }
    text += kEllipsis;
    // With no '&', the whole address is cut from its end behind a single ellipsis.
    text += Tail(address.substr(amp == std::string_view::npos ? 0 : amp), room - Columns(text));
    return text;
}

int PageNumber(const PageOutcome& page) {
    const auto at =
        std::find(kCapturePages.begin(), kCapturePages.end(), RankingPage{page.kind, page.offset});
    // A page that is not in kCapturePages matches end(), giving kPages + 1.
    return static_cast<int>(at - kCapturePages.begin()) + 1;
}

}  // namespace progress_text

using progress_text::Columns;
using progress_text::FitAddress;
using progress_text::Head;

// A width below 20 columns is taken as 20. bar_ and lines_ are never both true, and with quiet
// both are false.
ProgressBar::ProgressBar(std::ostream& err, bool terminal, int columns, bool quiet,
                         std::string searchAddress)
    : err_(err),
      bar_(terminal && !quiet),
      lines_(!terminal && !quiet),
      columns_(columns < 20 ? 20 : columns),
      search_(std::move(searchAddress)) {}

void ProgressBar::PageDone(const PageOutcome& page) {
    ++done_;
    const bool failed = page.fault != PageFault::kNone;
    if (failed) ++failed_;
    marks_ += failed ? 'x' : '#';
    if (bar_) {
        DrawBar();
    } else if (lines_) {
        err_ << kProgram << ": page " << progress_text::PageNumber(page) << "/" << kPages
             << (failed ? " failed (" + std::to_string(failed_) + " so far): " : " captured: ")
             << platform::ToUtf8(page.address) << "\n"
             << std::flush;
    }
}

void ProgressBar::Above(std::string_view line) {
    // With the bar on screen, the line is cleared first so the message replaces it; DrawBar then
    // puts the bar back below the message.
    if (barShown_) err_ << "\r\033[K";
    err_ << line << "\n";
    barShown_ = false;
    DrawBar();
}

void ProgressBar::Finish() {
    if (barShown_) err_ << "\r\033[K" << std::flush;
    barShown_ = false;
    bar_ = false;
}

void ProgressBar::DrawBar() {
    // After the last page, or without a bar, drawing means clearing. Finish also sets bar_ to
    // false, so later calls draw nothing.
    if (!bar_ || done_ >= kPages) {
        Finish();
        return;
    }
    const RankingPage page = kCapturePages[static_cast<std::size_t>(done_)];
    std::string line = "[" + marks_ + std::string(kPages - marks_.size(), '.') + "] page " +
                       std::to_string(done_ + 1) + " of " + std::to_string(kPages) + ", " +
                       std::to_string(failed_) + " failed: ";
    // One terminal line: the address shortened to the room left, and the
    // whole cut on a character boundary where even that is too wide.
    const std::size_t width = static_cast<std::size_t>(columns_ - 1);
    const std::size_t used = Columns(line);
    // The address is added only when at least 8 columns remain, the least FitAddress takes. On an
    // 80-column terminal the width is 79.
    if (used + 8 <= width) {
        line += FitAddress(platform::ToUtf8(RankingPageAddress(search_, page.offset, page.kind)),
                           width - used);
    }
    // Head cuts the whole line to the width, so the cursor never wraps to a second line.
    err_ << "\r\033[K" << Head(line, width) << std::flush;
    barShown_ = true;
}
