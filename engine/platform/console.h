#pragma once
// A game built as a windowed program on Windows has no standard error of its
// own: when it was started from a console, this connects standard error to
// that console so that log lines appear there. A standard error that is
// already open (redirected to a file or pipe) is kept. Nothing to do on
// other systems. Main thread, first thing in main, before any logging.

namespace orvex::platform {

void attach_parent_console();

}  // namespace orvex::platform
