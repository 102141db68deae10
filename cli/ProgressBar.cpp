#include "cli/ProgressBar.h"

#include <algorithm>
#include <string>
#include <utility>

namespace drelvan::cli {

namespace {

std::string TimeText(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, Clock now)
    : out_(out), enabled_(enabled), now_(std::move(now)), start_(now_()), lastDraw_(start_) {}

void ProgressBar::ByteListed(std::size_t done, std::size_t total) {
  if (!enabled_) return;
  const auto now = now_();
  if (firstDone_ == 0) {
    firstDone_ = done;
    firstAt_ = now;
  } else if (done != total && now - lastDraw_ < std::chrono::milliseconds(100)) {
    return;
  }
  lastDraw_ = now;
  Draw(done, total);
}

void ProgressBar::WeighBytes(const std::vector<double>& weights) {
  costBefore_.assign(1, 0.0);
  for (const double weight : weights) costBefore_.push_back(costBefore_.back() + weight);
}

double ProgressBar::CostOf(std::size_t done) const {
  if (costBefore_.empty()) return static_cast<double>(done);
  return costBefore_[std::min(done, costBefore_.size() - 1)];
}

double ProgressBar::SecondsLeft(std::size_t done, std::size_t total) const {
  const double left = CostOf(total) - CostOf(std::min(done, total));
  if (left <= 0) return 0;
  const double measured = std::chrono::duration<double>(lastDraw_ - firstAt_).count();
  const double measuredCost = CostOf(done) - CostOf(firstDone_);
  const bool measuredEnough = measuredCost > 0 && (measured >= 1.0 || expectedMsPerByte_ <= 0);
  if (measuredEnough) return measured / measuredCost * left;
  if (expectedMsPerByte_ > 0) return expectedMsPerByte_ * left / 1000;
  return -1;
}

void ProgressBar::Draw(std::size_t done, std::size_t total) {
  constexpr int width = 30;
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const double elapsed = std::chrono::duration<double>(lastDraw_ - start_).count();
  const double left = SecondsLeft(done, total);
  std::string bar(static_cast<std::size_t>(fraction * width), '#');
  bar.resize(width, '.');
  std::fprintf(out_, "\r[%s] %zu/%zu bytes  %s elapsed  %s left\033[K", bar.c_str(), done, total,
               TimeText(elapsed).c_str(), left < 0 ? "-:--" : TimeText(left).c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  shown_ = false;
}

void ProgressBar::Restart() {
  Clear();
  start_ = lastDraw_ = now_();
  firstDone_ = 0;
}

}  // namespace drelvan::cli
