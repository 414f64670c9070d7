// The renderer's one-line progress display on standard error: per cent done,
// time elapsed and an estimate of the time left, refreshed at most ten times
// a second and erased at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

namespace zentrovia {

// When the line shows: see Progress.
enum class ProgressMode { Auto, On, Off };

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Auto shows the line only when `stream` is a terminal, and only once the
  // work has taken longer than half a second; On shows it from the start,
  // wherever the stream goes; Off never.
  Progress(ProgressMode mode, std::FILE* stream);
  ~Progress();  // erases the line

  // `done` of `total` units are finished.
  void Update(uint64_t done, uint64_t total);
  // Erases the line, if shown.
  void Erase();
  // Shown after the program's name from the next update on, e.g. "frame 7 (3 of 10)".
  void SetLabel(std::string label) { label_ = std::move(label); }

  // The line for these figures, e.g. " 42%  elapsed 0:03  left 0:04", with
  // the label, if any, before them.
  static std::string Line(uint64_t done, uint64_t total, double elapsed,
                          const std::string& label = "");

 private:
  bool enabled_ = false;
  bool terminal_;
  bool forced_;
  std::FILE* stream_;
  std::string label_;
  Clock::time_point start_;
  Clock::time_point lastShown_;
  std::size_t shownWidth_ = 0;  // characters of the line on screen, 0 when none
};

}  // namespace zentrovia
