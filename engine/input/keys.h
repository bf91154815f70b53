#pragma once
// Physical keys: positions on the keyboard, independent of the layout, named
// by the W3C KeyboardEvent code values ("KeyW" is the key at the W position of
// a US layout). Each key is a one-byte code. The list below is the only table
// of names; both directions (code to name and name to code) are built from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvex::input {

// X(identifier): the identifier is the W3C name itself.
// clang-format off
#define ORVEX_INPUT_KEYS(X)                                                                    \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK)      \
  X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV)      \
  X(KeyW) X(KeyX) X(KeyY) X(KeyZ)                                                              \
  X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9)    \
  X(Digit0)                                                                                    \
  X(Enter) X(Escape) X(Backspace) X(Tab) X(Space) X(Minus) X(Equal) X(BracketLeft)             \
  X(BracketRight) X(Backslash) X(Semicolon) X(Quote) X(Backquote) X(Comma) X(Period) X(Slash) \
  X(CapsLock) X(IntlBackslash) X(IntlRo) X(IntlYen)                                            \
  X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)                   \
  X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24)          \
  X(PrintScreen) X(ScrollLock) X(Pause)                                                        \
  X(Insert) X(Home) X(PageUp) X(Delete) X(End) X(PageDown) X(Help)                             \
  X(ArrowRight) X(ArrowLeft) X(ArrowDown) X(ArrowUp)                                           \
  X(NumLock) X(NumpadDivide) X(NumpadMultiply) X(NumpadSubtract) X(NumpadAdd) X(NumpadEnter)   \
  X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8)      \
  X(Numpad9) X(Numpad0) X(NumpadDecimal) X(NumpadEqual) X(NumpadComma) X(NumpadParenLeft)      \
  X(NumpadParenRight) X(NumpadBackspace) X(NumpadHash) X(NumpadClear) X(NumpadClearEntry)      \
  X(NumpadMemoryStore) X(NumpadMemoryRecall) X(NumpadMemoryClear) X(NumpadMemoryAdd)           \
  X(NumpadMemorySubtract)                                                                      \
  X(ControlLeft) X(ShiftLeft) X(AltLeft) X(MetaLeft) X(ControlRight) X(ShiftRight) X(AltRight) \
  X(MetaRight) X(ContextMenu)                                                                  \
  X(KanaMode) X(Convert) X(NonConvert) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5)            \
  X(Power) X(Sleep) X(Eject) X(Select) X(Again) X(Undo) X(Cut) X(Copy) X(Paste) X(Find)        \
  X(AudioVolumeMute) X(AudioVolumeUp) X(AudioVolumeDown)                                       \
  X(MediaTrackNext) X(MediaTrackPrevious) X(MediaStop) X(MediaPlayPause) X(MediaSelect)        \
  X(LaunchMail) X(LaunchApp1) X(LaunchApp2)                                                    \
  X(BrowserSearch) X(BrowserHome) X(BrowserBack) X(BrowserForward) X(BrowserStop)              \
  X(BrowserRefresh) X(BrowserFavorites)
// clang-format on

enum class Key : std::uint8_t {
#define ORVEX_INPUT_KEY_ENUM(name) name,
  ORVEX_INPUT_KEYS(ORVEX_INPUT_KEY_ENUM)
#undef ORVEX_INPUT_KEY_ENUM
};

// Number of key codes; codes run from 0 to kKeyCount - 1.
inline constexpr std::size_t kKeyCount = 0
#define ORVEX_INPUT_KEY_COUNT(name) +1
    ORVEX_INPUT_KEYS(ORVEX_INPUT_KEY_COUNT)
#undef ORVEX_INPUT_KEY_COUNT
    ;
static_assert(kKeyCount <= 256, "key codes must fit in one byte");

// The W3C name of a key ("ArrowLeft"). Never empty for a valid code.
std::string_view key_name(Key key);

// The key with that exact (case-sensitive) name, or nothing.
std::optional<Key> key_from_name(std::string_view name);

// The key with a raw code, or nothing when the code is out of range.
std::optional<Key> key_from_code(std::uint8_t code);

inline constexpr std::uint8_t key_code(Key key) { return static_cast<std::uint8_t>(key); }

// Every key, in code order.
std::span<const Key> all_keys();

}  // namespace orvex::input
