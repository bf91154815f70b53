#pragma once
// Collects the lines logged on every target while it lives, for checking
// exact log lines. Header-only: test programs that do not link the test kit
// use it too.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "engine/core/log.h"

namespace orvex::testkit {

struct LogLine {
  spdlog::level::level_enum level;
  std::string target;
  std::string text;
};

class LogCapture {
 public:
  // Captures what the current filter lets through.
  LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
  // Installs `filter` (ORVEX_LOG's syntax) while it lives, then "info" again.
  explicit LogCapture(std::string_view filter) : LogCapture() {
    log::init(filter, "never");
    reset_filter_ = true;
  }
  ~LogCapture() {
    log::remove_sink(sink_);
    if (reset_filter_) log::init("info", "never");
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // The message texts, without time, level or target.
  std::vector<std::string> texts() const {
    return select([](const LogLine&) { return true; });
  }
  std::vector<std::string> texts(spdlog::level::level_enum level) const {
    return select([level](const LogLine& l) { return l.level == level; });
  }
  std::vector<std::string> texts(spdlog::level::level_enum level, std::string_view target) const {
    return select([level, target](const LogLine& l) { return l.level == level && l.target == target; });
  }
  std::vector<std::string> texts_of(std::string_view target) const {
    return select([target](const LogLine& l) { return l.target == target; });
  }
  std::vector<std::string> warnings() const { return texts(spdlog::level::warn); }
  // Warnings that start with `prefix`.
  std::vector<std::string> warnings_starting(std::string_view prefix) const {
    return select(
        [prefix](const LogLine& l) { return l.level == spdlog::level::warn && l.text.starts_with(prefix); });
  }
  // Lines of any level whose text is exactly `text`.
  int count(std::string_view text) const {
    const auto all = texts();
    return static_cast<int>(std::count(all.begin(), all.end(), text));
  }
  int count(spdlog::level::level_enum level, std::string_view text) const {
    const auto all = texts(level);
    return static_cast<int>(std::count(all.begin(), all.end(), text));
  }
  // Every line as "<level> <target>: <text>\n", in order.
  std::string text() const {
    std::string out;
    for (const auto& l : lines()) {
      const auto level = spdlog::level::to_string_view(l.level);
      out.append(level.data(), level.size());
      out += ' ' + l.target + ": " + l.text + '\n';
    }
    return out;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;
    std::vector<LogLine> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mutex);
      lines.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };

  template <typename Keep>
  std::vector<std::string> select(Keep keep) const {
    std::vector<std::string> out;
    for (const auto& l : lines()) {
      if (keep(l)) out.push_back(l.text);
    }
    return out;
  }

  std::shared_ptr<Sink> sink_;
  bool reset_filter_ = false;
};

}  // namespace orvex::testkit
