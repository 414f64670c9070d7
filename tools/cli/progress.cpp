/*
 * A throttled one-line progress display. The constructor decides once, from the mode and whether
 * the stream is a terminal, whether the line is enabled. Update drops calls during the first half
 * second unless forced, and any that come within a tenth of a second of the last one shown. It
 * redraws the line after a carriage return, padded with spaces to the widest line shown so far, so
 * a shorter line hides the tail of a longer one. Erase clears the line, and on a terminal
 * SetProgressLineShown tracks whether one is on screen.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "output/interrupt.h"

namespace zentrovia {
namespace {

constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  // Rounded to whole seconds, with negatives clamped to 0. For example, 3725.4 becomes 3725, shown
  // as "1:02:05", and 65 is shown as "1:05".
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(ProgressMode mode, std::FILE* stream)
    : terminal_(isatty(fileno(stream)) != 0),
      forced_(mode == ProgressMode::On),
      stream_(stream),
      start_(Clock::now()),
      lastShown_(start_ - kInterval) {
  enabled_ = forced_ || (mode == ProgressMode::Auto && terminal_);
}

Progress::~Progress() { Erase(); }

std::string Progress::Line(uint64_t done, uint64_t total, double elapsed,
                           const std::string& label) {
  // A total of zero counts as complete, which also avoids dividing by zero.
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  char text[96];
  // The per cent is truncated, so 999 of 1000 shows 99%.
  std::snprintf(text, sizeof text, "%3d%%  elapsed %s", static_cast<int>(fraction * 100.0),
                Duration(elapsed).c_str());
  std::string line = "zentrovia-render: ";
  if (!label.empty()) line += label + "  ";
  line += text;
  // The estimate appears only while 0 < done < total, so fraction is never zero. For example, 3 s
  // at 0.42 gives 3 × 0.58 / 0.42 ≈ 4.1, shown as "0:04".
  if (done > 0 && done < total) {
    line += "  left ";
    line += Duration(elapsed * (1.0 - fraction) / fraction);
  }
  return line;
}

void Progress::Update(uint64_t done, uint64_t total) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (!forced_ && now - start_ < kDelay) return;
  if (now - lastShown_ < kInterval) return;
  lastShown_ = now;
  const std::string line =
      Line(done, total, std::chrono::duration<double>(now - start_).count(), label_);
  std::string text(1, '\r');
  text += line;
  if (line.size() < shownWidth_) text.append(shownWidth_ - line.size(), ' ');
  if (terminal_) SetProgressLineShown(true);
  std::fputs(text.c_str(), stream_);
  std::fflush(stream_);
  shownWidth_ = std::max(shownWidth_, line.size());
}

void Progress::Erase() {
  if (shownWidth_ == 0) return;
  if (terminal_) {
    // On a terminal, the ANSI sequence returns to column 0 and clears to the end of the line.
    // Elsewhere, the line is overwritten with spaces and the cursor returned.
    std::fputs("\r\033[K", stream_);
    SetProgressLineShown(false);
  } else {
    std::string blank(1, '\r');
    blank.append(shownWidth_, ' ');
    blank += '\r';
    std::fputs(blank.c_str(), stream_);
  }
  std::fflush(stream_);
  shownWidth_ = 0;
}

}  // namespace zentrovia
