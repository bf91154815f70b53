#pragma once
// The render thread's float mode. A decaying filter or envelope ends in the
// denormal range, where rounding may keep it from ever reaching zero and
// every operation on it costs many times a normal one. The render side
// therefore runs with denormal results flushed to zero and denormal inputs
// read as zero. This is the only place that knows how a processor sets that
// mode: the MXCSR register on x86-64, the FPCR register on ARM64 (with GCC
// or Clang); elsewhere the guard does nothing.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define ORVEX_FLOAT_MODE_MXCSR 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVEX_FLOAT_MODE_FPCR 1
#endif

namespace orvex::audio {

// Flushes denormals on the calling thread while it lives and then puts the
// thread's previous mode back, so that a host thread lent to the callback
// is returned as it was.
class FlushDenormals {
 public:
  FlushDenormals() : saved_(read()) {
    if ((saved_ & kBits) != kBits) write(saved_ | kBits);
  }
  ~FlushDenormals() {
    if ((saved_ & kBits) != kBits) write(saved_);
  }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

  // False where the guard cannot change the mode.
  static constexpr bool supported() { return kBits != 0; }

 private:
#if defined(ORVEX_FLOAT_MODE_MXCSR)
  // Flush to zero (bit 15) and denormals are zero (bit 6).
  static constexpr std::uint64_t kBits = 0x8040;
  static std::uint64_t read() { return _mm_getcsr(); }
  static void write(std::uint64_t mode) { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(ORVEX_FLOAT_MODE_FPCR)
  // FZ (bit 24) flushes denormal inputs and results alike.
  static constexpr std::uint64_t kBits = std::uint64_t{1} << 24;
  static std::uint64_t read() {
    std::uint64_t mode;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(mode));
    return mode;
  }
  static void write(std::uint64_t mode) { __asm__ __volatile__("msr fpcr, %0" : : "r"(mode)); }
#else
  static constexpr std::uint64_t kBits = 0;
  static std::uint64_t read() { return 0; }
  static void write(std::uint64_t) {}
#endif

  std::uint64_t saved_;
};

}  // namespace orvex::audio
