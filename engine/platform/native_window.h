#pragma once
// The game window's OS handle (an HWND on Windows), for code that must name
// the window to the system from another thread: the speech thread raises
// screen-reader notifications from it. Set by the platform layer once the
// window exists (before WindowReady is sent), cleared before it is destroyed.

#include <atomic>

namespace orvex::platform {

inline std::atomic<void*> g_native_window{nullptr};

inline void set_native_window(void* handle) { g_native_window.store(handle, std::memory_order_release); }
inline void* native_window() { return g_native_window.load(std::memory_order_acquire); }

}  // namespace orvex::platform
