/*
 * Registers a spdlog sink for the lifetime of one object and keeps the text of each message, so
 * that a test can read it while other threads still log.
 */
#pragma once
// Collects the messages logged while it lives, for checking exact log lines.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "engine/core/log.h"

namespace orvex::speech::testing {

class LogLines {
 public:
  LogLines() : sink_(std::make_shared<Sink>()) {
    log::init("info,orvex::speech=debug", "never");
    log::add_sink(sink_);
  }
  ~LogLines() { log::remove_sink(sink_); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  int count(const std::string& line) const {
    const auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // base_sink locks its own mutex around sink_it_, but lines() reads from outside that lock, so
    // the vector needs a second one.
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mutex);
      // The payload only views the logger's buffer, so its characters are copied.
      lines.emplace_back(msg.payload.begin(), msg.payload.end());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace orvex::speech::testing
