// Test doubles for the drawing core: pictures that guard their borders, log
// their calls and can fail a mapping; an event pump that runs scripted actions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "reference/toolkit.h"

namespace zentrovia::testing {

inline constexpr uint32_t kUntouched = 0x00ABCDEFu;  // start fill: transparent, never drawn
inline constexpr uint8_t kCanary = 0x5A;

// A picture whose pixels lie inside a larger buffer; the border must stay
// untouched. Every call goes to a shared log ("map 1", "unmap 1", ...).
class TestPicture : public Picture {
 public:
  TestPicture(uint32_t width, uint32_t height, std::string name, std::vector<std::string>* log)
      : width_(width), height_(height), name_(std::move(name)), log_(log),
        stride_((width + 2 * kBorder) * 4),
        buffer_(static_cast<std::size_t>(stride_) * (height + 2 * kBorder), kCanary) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) Put(x, y, kUntouched);
  }

  uint32_t Width() const override { return width_; }
  uint32_t Height() const override { return height_; }

  bool Map(PixelSurface& surface) override {
    ++mapCalls_;
    if (failMapCall_ == mapCalls_) {
      Log("map-fail");
      return false;
    }
    EXPECT_FALSE(mapped_) << name_ << " mapped twice";
    mapped_ = true;
    Log("map");
    surface.bits = Origin();
    surface.bytesPerLine = static_cast<std::ptrdiff_t>(stride_);
    surface.width = width_;
    surface.height = height_;
    return true;
  }

  void Unmap() override {
    Log("unmap");
    mapped_ = false;
  }

  // Makes the n-th call of Map (counting from 1) fail.
  void FailMapCall(int n) { failMapCall_ = n; }
  int mapCalls() const { return mapCalls_; }
  bool mapped() const { return mapped_; }

  uint32_t Pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = Origin() + static_cast<std::size_t>(y) * stride_ + x * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  void Put(uint32_t x, uint32_t y, uint32_t c) {
    uint8_t* p = Origin() + static_cast<std::size_t>(y) * stride_ + x * 4;
    p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = c >> 24;
  }

  // True when no byte outside the picture's own pixels was written.
  bool BorderIntact() const {
    for (std::size_t row = 0; row < height_ + 2 * kBorder; ++row)
      for (std::size_t b = 0; b < stride_; ++b) {
        const bool inside = row >= kBorder && row < kBorder + height_ && b >= kBorder * 4 &&
                            b < (kBorder + width_) * 4;
        if (!inside && buffer_[row * stride_ + b] != kCanary) return false;
      }
    return true;
  }

  // Number of columns from the left that are fully written (opaque).
  uint32_t DrawnColumns() const {
    uint32_t x = 0;
    while (x < width_ && Pixel(x, 0) != kUntouched) ++x;
    return x;
  }

 private:
  static constexpr std::size_t kBorder = 8;
  uint8_t* Origin() { return buffer_.data() + kBorder * stride_ + kBorder * 4; }
  const uint8_t* Origin() const { return buffer_.data() + kBorder * stride_ + kBorder * 4; }
  void Log(const char* what) {
    if (log_) log_->push_back(std::string(what) + " " + name_);
  }

  uint32_t width_, height_;
  std::string name_;
  std::vector<std::string>* log_;
  std::size_t stride_;
  std::vector<uint8_t> buffer_;
  bool mapped_ = false;
  int mapCalls_ = 0;
  int failMapCall_ = 0;
};

// An event pump that logs every call and runs the action scripted for that
// call (counting from 1).
class ScriptedPump : public EventPump {
 public:
  explicit ScriptedPump(std::vector<std::string>* log = nullptr) : log_(log) {}
  void At(int call, std::function<void()> action) { actions_[call] = std::move(action); }
  void ProcessMessages() override {
    ++calls_;
    if (log_) log_->push_back("pump");
    if (auto it = actions_.find(calls_); it != actions_.end()) it->second();
  }
  int calls() const { return calls_; }

 private:
  std::vector<std::string>* log_;
  std::map<int, std::function<void()>> actions_;
  int calls_ = 0;
};

// DrawParams is process-wide: every test starts from zero, as the program does.
class DrawParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { DrawParams = {}; }
};

// The preset texts of a page, in reading order.
inline std::vector<std::u16string_view> PresetTexts(FractalKind kind) {
  std::vector<std::u16string_view> texts;
  for (const FieldSpec& f : PageOf(kind).fields) texts.push_back(f.presetText);
  return texts;
}

using FieldText = std::pair<std::string_view, std::u16string_view>;

// The preset texts with some fields replaced: {{"adderEd", u"-1"}}.
inline std::vector<std::u16string_view> TextsWith(FractalKind kind,
                                                  std::span<const FieldText> set) {
  std::vector<std::u16string_view> texts = PresetTexts(kind);
  const auto& fields = PageOf(kind).fields;
  for (const auto& [name, text] : set) {
    bool found = false;
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (fields[k].name == name) texts[k] = text, found = true;
    EXPECT_TRUE(found) << "no field " << name;
  }
  return texts;
}

inline std::vector<std::u16string_view> TextsWith(FractalKind kind,
                                                  std::initializer_list<FieldText> set) {
  return TextsWith(kind, std::span<const FieldText>(set.begin(), set.size()));
}

}  // namespace zentrovia::testing
