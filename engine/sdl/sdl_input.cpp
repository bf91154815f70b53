/*
 * Translates SDL's keyboard, text, touch and gamepad input into the engine's own terms. Keys, text
 * and fingers are pushed: each SDL event is turned into a call on the input state as it arrives.
 * Gamepads are pulled instead: a service handed to the input state opens and drops pads and reads
 * their current state whenever it is asked. The service must be made through open_sdl_gamepads,
 * which starts the SDL subsystem that the service's destructor quits.
 */
#include "engine/sdl/sdl_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/core/log.h"

namespace orvex::sdl {
namespace {

using input::Key;

// One row of the key table: a physical key position and the engine key it stands for. Positions do
// not depend on the keyboard layout, so SDL_SCANCODE_Q is the same place on a board that prints A
// there.
struct ScancodeKey {
  SDL_Scancode scancode;
  Key key;
};

// Scancodes that have a W3C name. Several scancodes may share one key (the
// non-US hash key sits where Backslash is on US boards).
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_A, Key::KeyA},
    {SDL_SCANCODE_B, Key::KeyB},
    {SDL_SCANCODE_C, Key::KeyC},
    {SDL_SCANCODE_D, Key::KeyD},
    {SDL_SCANCODE_E, Key::KeyE},
    {SDL_SCANCODE_F, Key::KeyF},
    {SDL_SCANCODE_G, Key::KeyG},
    {SDL_SCANCODE_H, Key::KeyH},
    {SDL_SCANCODE_I, Key::KeyI},
    {SDL_SCANCODE_J, Key::KeyJ},
    {SDL_SCANCODE_K, Key::KeyK},
    {SDL_SCANCODE_L, Key::KeyL},
    {SDL_SCANCODE_M, Key::KeyM},
    {SDL_SCANCODE_N, Key::KeyN},
    {SDL_SCANCODE_O, Key::KeyO},
    {SDL_SCANCODE_P, Key::KeyP},
    {SDL_SCANCODE_Q, Key::KeyQ},
    {SDL_SCANCODE_R, Key::KeyR},
    {SDL_SCANCODE_S, Key::KeyS},
    {SDL_SCANCODE_T, Key::KeyT},
    {SDL_SCANCODE_U, Key::KeyU},
    {SDL_SCANCODE_V, Key::KeyV},
    {SDL_SCANCODE_W, Key::KeyW},
    {SDL_SCANCODE_X, Key::KeyX},
    {SDL_SCANCODE_Y, Key::KeyY},
    {SDL_SCANCODE_Z, Key::KeyZ},
    {SDL_SCANCODE_1, Key::Digit1},
    {SDL_SCANCODE_2, Key::Digit2},
    {SDL_SCANCODE_3, Key::Digit3},
    {SDL_SCANCODE_4, Key::Digit4},
    {SDL_SCANCODE_5, Key::Digit5},
    {SDL_SCANCODE_6, Key::Digit6},
    {SDL_SCANCODE_7, Key::Digit7},
    {SDL_SCANCODE_8, Key::Digit8},
    {SDL_SCANCODE_9, Key::Digit9},
    {SDL_SCANCODE_0, Key::Digit0},
    {SDL_SCANCODE_RETURN, Key::Enter},
    {SDL_SCANCODE_RETURN2, Key::Enter},
    {SDL_SCANCODE_ESCAPE, Key::Escape},
    {SDL_SCANCODE_BACKSPACE, Key::Backspace},
    {SDL_SCANCODE_TAB, Key::Tab},
    {SDL_SCANCODE_SPACE, Key::Space},
    {SDL_SCANCODE_MINUS, Key::Minus},
    {SDL_SCANCODE_EQUALS, Key::Equal},
    {SDL_SCANCODE_LEFTBRACKET, Key::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, Key::BracketRight},
    {SDL_SCANCODE_BACKSLASH, Key::Backslash},
    {SDL_SCANCODE_NONUSHASH, Key::Backslash},
    {SDL_SCANCODE_SEMICOLON, Key::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Key::Quote},
    {SDL_SCANCODE_GRAVE, Key::Backquote},
    {SDL_SCANCODE_COMMA, Key::Comma},
    {SDL_SCANCODE_PERIOD, Key::Period},
    {SDL_SCANCODE_SLASH, Key::Slash},
    {SDL_SCANCODE_CAPSLOCK, Key::CapsLock},
    {SDL_SCANCODE_NONUSBACKSLASH, Key::IntlBackslash},
    {SDL_SCANCODE_INTERNATIONAL1, Key::IntlRo},
    {SDL_SCANCODE_INTERNATIONAL3, Key::IntlYen},
    {SDL_SCANCODE_F1, Key::F1},
    {SDL_SCANCODE_F2, Key::F2},
    {SDL_SCANCODE_F3, Key::F3},
    {SDL_SCANCODE_F4, Key::F4},
    {SDL_SCANCODE_F5, Key::F5},
    {SDL_SCANCODE_F6, Key::F6},
    {SDL_SCANCODE_F7, Key::F7},
    {SDL_SCANCODE_F8, Key::F8},
    {SDL_SCANCODE_F9, Key::F9},
    {SDL_SCANCODE_F10, Key::F10},
    {SDL_SCANCODE_F11, Key::F11},
    {SDL_SCANCODE_F12, Key::F12},
    {SDL_SCANCODE_F13, Key::F13},
    {SDL_SCANCODE_F14, Key::F14},
    {SDL_SCANCODE_F15, Key::F15},
    {SDL_SCANCODE_F16, Key::F16},
    {SDL_SCANCODE_F17, Key::F17},
    {SDL_SCANCODE_F18, Key::F18},
    {SDL_SCANCODE_F19, Key::F19},
    {SDL_SCANCODE_F20, Key::F20},
    {SDL_SCANCODE_F21, Key::F21},
    {SDL_SCANCODE_F22, Key::F22},
    {SDL_SCANCODE_F23, Key::F23},
    {SDL_SCANCODE_F24, Key::F24},
    {SDL_SCANCODE_PRINTSCREEN, Key::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, Key::ScrollLock},
    {SDL_SCANCODE_PAUSE, Key::Pause},
    {SDL_SCANCODE_INSERT, Key::Insert},
    {SDL_SCANCODE_HOME, Key::Home},
    {SDL_SCANCODE_PAGEUP, Key::PageUp},
    {SDL_SCANCODE_DELETE, Key::Delete},
    {SDL_SCANCODE_END, Key::End},
    {SDL_SCANCODE_PAGEDOWN, Key::PageDown},
    {SDL_SCANCODE_HELP, Key::Help},
    {SDL_SCANCODE_RIGHT, Key::ArrowRight},
    {SDL_SCANCODE_LEFT, Key::ArrowLeft},
    {SDL_SCANCODE_DOWN, Key::ArrowDown},
    {SDL_SCANCODE_UP, Key::ArrowUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, Key::NumLock},
    {SDL_SCANCODE_KP_DIVIDE, Key::NumpadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, Key::NumpadMultiply},
    {SDL_SCANCODE_KP_MINUS, Key::NumpadSubtract},
    {SDL_SCANCODE_KP_PLUS, Key::NumpadAdd},
    {SDL_SCANCODE_KP_ENTER, Key::NumpadEnter},
    {SDL_SCANCODE_KP_1, Key::Numpad1},
    {SDL_SCANCODE_KP_2, Key::Numpad2},
    {SDL_SCANCODE_KP_3, Key::Numpad3},
    {SDL_SCANCODE_KP_4, Key::Numpad4},
    {SDL_SCANCODE_KP_5, Key::Numpad5},
    {SDL_SCANCODE_KP_6, Key::Numpad6},
    {SDL_SCANCODE_KP_7, Key::Numpad7},
    {SDL_SCANCODE_KP_8, Key::Numpad8},
    {SDL_SCANCODE_KP_9, Key::Numpad9},
    {SDL_SCANCODE_KP_0, Key::Numpad0},
    {SDL_SCANCODE_KP_PERIOD, Key::NumpadDecimal},
    {SDL_SCANCODE_KP_EQUALS, Key::NumpadEqual},
    {SDL_SCANCODE_KP_EQUALSAS400, Key::NumpadEqual},
    {SDL_SCANCODE_KP_COMMA, Key::NumpadComma},
    {SDL_SCANCODE_KP_LEFTPAREN, Key::NumpadParenLeft},
    {SDL_SCANCODE_KP_RIGHTPAREN, Key::NumpadParenRight},
    {SDL_SCANCODE_KP_BACKSPACE, Key::NumpadBackspace},
    {SDL_SCANCODE_KP_HASH, Key::NumpadHash},
    {SDL_SCANCODE_KP_CLEAR, Key::NumpadClear},
    {SDL_SCANCODE_KP_CLEARENTRY, Key::NumpadClearEntry},
    {SDL_SCANCODE_KP_MEMSTORE, Key::NumpadMemoryStore},
    {SDL_SCANCODE_KP_MEMRECALL, Key::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMCLEAR, Key::NumpadMemoryClear},
    {SDL_SCANCODE_KP_MEMADD, Key::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMSUBTRACT, Key::NumpadMemorySubtract},
    {SDL_SCANCODE_LCTRL, Key::ControlLeft},
    {SDL_SCANCODE_LSHIFT, Key::ShiftLeft},
    {SDL_SCANCODE_LALT, Key::AltLeft},
    {SDL_SCANCODE_LGUI, Key::MetaLeft},
    {SDL_SCANCODE_RCTRL, Key::ControlRight},
    {SDL_SCANCODE_RSHIFT, Key::ShiftRight},
    {SDL_SCANCODE_RALT, Key::AltRight},
    {SDL_SCANCODE_RGUI, Key::MetaRight},
    {SDL_SCANCODE_APPLICATION, Key::ContextMenu},
    {SDL_SCANCODE_INTERNATIONAL2, Key::KanaMode},
    {SDL_SCANCODE_INTERNATIONAL4, Key::Convert},
    {SDL_SCANCODE_INTERNATIONAL5, Key::NonConvert},
    {SDL_SCANCODE_LANG1, Key::Lang1},
    {SDL_SCANCODE_LANG2, Key::Lang2},
    {SDL_SCANCODE_LANG3, Key::Lang3},
    {SDL_SCANCODE_LANG4, Key::Lang4},
    {SDL_SCANCODE_LANG5, Key::Lang5},
    {SDL_SCANCODE_POWER, Key::Power},
    {SDL_SCANCODE_SLEEP, Key::Sleep},
    {SDL_SCANCODE_EJECT, Key::Eject},
    {SDL_SCANCODE_SELECT, Key::Select},
    {SDL_SCANCODE_AGAIN, Key::Again},
    {SDL_SCANCODE_UNDO, Key::Undo},
    {SDL_SCANCODE_CUT, Key::Cut},
    {SDL_SCANCODE_COPY, Key::Copy},
    {SDL_SCANCODE_PASTE, Key::Paste},
    {SDL_SCANCODE_FIND, Key::Find},
    {SDL_SCANCODE_MUTE, Key::AudioVolumeMute},
    {SDL_SCANCODE_AUDIOMUTE, Key::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, Key::AudioVolumeUp},
    {SDL_SCANCODE_VOLUMEDOWN, Key::AudioVolumeDown},
    {SDL_SCANCODE_AUDIONEXT, Key::MediaTrackNext},
    {SDL_SCANCODE_AUDIOPREV, Key::MediaTrackPrevious},
    {SDL_SCANCODE_AUDIOSTOP, Key::MediaStop},
    {SDL_SCANCODE_AUDIOPLAY, Key::MediaPlayPause},
    {SDL_SCANCODE_MEDIASELECT, Key::MediaSelect},
    {SDL_SCANCODE_MAIL, Key::LaunchMail},
    {SDL_SCANCODE_COMPUTER, Key::LaunchApp1},
    {SDL_SCANCODE_APP1, Key::LaunchApp1},
    {SDL_SCANCODE_CALCULATOR, Key::LaunchApp2},
    {SDL_SCANCODE_APP2, Key::LaunchApp2},
    {SDL_SCANCODE_AC_SEARCH, Key::BrowserSearch},
    {SDL_SCANCODE_AC_HOME, Key::BrowserHome},
    {SDL_SCANCODE_AC_BACK, Key::BrowserBack},
    {SDL_SCANCODE_AC_FORWARD, Key::BrowserForward},
    {SDL_SCANCODE_AC_STOP, Key::BrowserStop},
    {SDL_SCANCODE_AC_REFRESH, Key::BrowserRefresh},
    {SDL_SCANCODE_AC_BOOKMARKS, Key::BrowserFavorites},
};

// Spreads the rows above into an array indexed by scancode, so that a lookup is one access instead
// of a search. It is built on the first call and kept; initialisation of a static local is
// thread-safe. Row order does not matter as long as a scancode appears once; with two rows for one
// scancode the later would win.
const std::array<std::optional<Key>, SDL_NUM_SCANCODES>& scancode_table() {
  static const auto table = [] {
    // The braces leave each slot empty, which is how a scancode without a row comes to mean no
    // key.
    std::array<std::optional<Key>, SDL_NUM_SCANCODES> t{};
    for (const ScancodeKey& entry : kScancodeKeys) t[entry.scancode] = entry.key;
    return t;
  }();
  return table;
}

// Axis changes smaller than this are noise from the stick, not movement.
constexpr float kJitter = 0.01f;
// A trigger counts as pressed past this travel.
constexpr float kTriggerPressed = 0.5f;

// Scales a raw axis to -1..1. The negative side has one step more than the positive: -32768 /
// 32767 is slightly below -1, and the clamp brings it back to exactly -1.
float axis_value(Sint16 raw) { return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f); }

// The connected pads behind the engine's gamepad interface. It owns one hold on SDL's controller
// subsystem, taken before it is made, and the open controller of each entry in its list. The list
// is brought up to date on each read, so no connect or disconnect events need to be handled.
class SdlGamepads final : public input::GamepadService {
 public:
  ~SdlGamepads() override {
    // After SDL_Quit the controllers are already closed and freed; closing
    // them again would touch freed memory.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
    // Controllers are closed while the subsystem still runs; quitting it afterwards gives back the
    // hold taken in open_sdl_gamepads.
    for (Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  // Replaces the contents of `out` with one reading per connected pad, oldest connection first.
  // With no pads it comes back empty. A pad's position is not a lasting identity: when an earlier
  // pad is unplugged, the later ones move up.
  void read_pads(std::vector<input::PadReading>& out) override {
    // With controller events enabled, SDL refreshes the pads itself whenever events are pumped.
    // With them disabled nothing does, and the readings would stay frozen without this call.
    if (SDL_GameControllerEventState(SDL_QUERY) != SDL_ENABLE) SDL_GameControllerUpdate();
    refresh_connections();
    out.clear();
    for (Pad& pad : pads_) out.push_back(read(pad));
  }

 private:
  // One open pad. The pointer does not close itself, so whatever removes an entry must close its
  // controller first.
  struct Pad {
    SDL_GameController* controller = nullptr;
    // SDL's instance id, which stays with a pad for as long as it is connected. Device indices do
    // not: they shift when another pad is unplugged.
    SDL_JoystickID id = -1;
    // The stick positions last reported, not last measured; read() compares against them to filter
    // noise.
    std::array<float, input::kPadSticks> axes{};
  };

  // Opens pads that have appeared and drops those that have gone, so pads
  // can be plugged in and out while the game runs.
  void refresh_connections() {
    // Departed pads go first. One that is plugged in again gets a new instance id, so it joins the
    // end of the list as a new pad with centred sticks.
    std::erase_if(pads_, [](Pad& pad) {
      if (SDL_GameControllerGetAttached(pad.controller)) return false;
      SDL_GameControllerClose(pad.controller);
      return true;
    });
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      // Joysticks for which SDL has no controller mapping are passed over, since their buttons
      // have no known layout.
      if (!SDL_IsGameController(index)) continue;
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      // Already open. Opening it again would list the pad twice and raise SDL's reference count on
      // the controller, which one close would not undo.
      if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) continue;
      SDL_GameController* controller = SDL_GameControllerOpen(index);
      if (controller == nullptr) {
        // The pad is not listed, so the next read tries it again.
        ORVEX_WARN(log::kInput, "input: could not open gamepad {}: {}", index, SDL_GetError());
        continue;
      }
      const char* name = SDL_GameControllerName(controller);
      ORVEX_INFO(log::kInput, "input: gamepad connected: {}", name != nullptr ? name : "unnamed");
      pads_.push_back(Pad{controller, id, {}});
    }
  }

  // Takes one pad's state in three steps: plain buttons, then the two triggers, then the sticks.
  // The pad is not const because the stick filter updates its remembered axes.
  input::PadReading read(Pad& pad) {
    // The position in this array is the slot in the reading, so the order must not change. A slot
    // left out at the end would be zero, which SDL defines as the A button, not as invalid; unused
    // slots therefore need the invalid marker.
    static constexpr SDL_GameControllerButton kButtons[input::kPadReadButtons] = {
        SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_INVALID,  // triggers are axes
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_DPAD_UP,
        SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_GUIDE,
    };
    input::PadReading reading;
    for (std::size_t slot = 0; slot < input::kPadReadButtons; ++slot) {
      // Slots 6 and 7 are filled from the trigger axes below.
      if (kButtons[slot] == SDL_CONTROLLER_BUTTON_INVALID) continue;
      reading.down[slot] = SDL_GameControllerGetButton(pad.controller, kButtons[slot]) != 0;
    }
    const std::pair<std::size_t, SDL_GameControllerAxis> triggers[] = {{6, SDL_CONTROLLER_AXIS_TRIGGERLEFT},
                                                                       {7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}};
    for (const auto& [slot, axis] : triggers) {
      // Triggers rest at 0 and travel one way, so anything negative counts as not pulled.
      const float value = std::clamp(axis_value(SDL_GameControllerGetAxis(pad.controller, axis)), 0.0f, 1.0f);
      reading.value[slot] = value;
      reading.has_value[slot] = true;
      // The threshold itself counts as pressed: raw 16384 gives about 0.50002 and is down, 16383
      // gives about 0.49998 and is not.
      reading.down[slot] = value >= kTriggerPressed;
    }
    // SDL's Y axes already point down, as in the standard layout.
    static constexpr SDL_GameControllerAxis kAxes[input::kPadSticks] = {
        SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX,
        SDL_CONTROLLER_AXIS_RIGHTY};
    for (std::size_t i = 0; i < input::kPadSticks; ++i) {
      const float value = axis_value(SDL_GameControllerGetAxis(pad.controller, kAxes[i]));
      // Compared with the last reported value, not the last measured one, so slow movement still
      // adds up. From 0.500, a reading of 0.506 is held back, but 0.512 passes, being 0.012 away.
      // A reported axis can thus lag the stick by just under 0.01, also near the centre.
      if (std::fabs(value - pad.axes[i]) >= kJitter) pad.axes[i] = value;
      reading.axes[i] = pad.axes[i];
    }
    return reading;
  }

  // In order of connection; erasing a pad keeps the order of the rest.
  std::vector<Pad> pads_;
};

}  // namespace

// The engine key for an SDL scancode, or nothing when the number is out of range or has no row in
// the table.
std::optional<input::Key> key_from_scancode(int scancode) {
  // Checked before the cast: a negative number would otherwise become a huge index.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return std::nullopt;
  return scancode_table()[static_cast<std::size_t>(scancode)];
}

// Passes one event to the input state and tells whether it was of a kind handled here. The answer
// is about the kind, not the effect: a key without an engine name still returns true although
// nothing was delivered.
bool deliver_input_event(const SDL_Event& event, input::InputState& input, float window_width,
                         float window_height) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (const auto key = key_from_scancode(event.key.keysym.scancode)) {
        // Repeats of a held key are passed on marked as such, so they can be told from a fresh
        // press.
        input.key_down(*key, event.key.repeat != 0);
      }
      return true;
    case SDL_KEYUP:
      if (const auto key = key_from_scancode(event.key.keysym.scancode)) input.key_up(*key);
      return true;
    case SDL_TEXTINPUT:
      // Text comes separately from key presses: a key event names a position, while this is the
      // UTF-8 text that the player's layout or input method made of it.
      input.text_input(event.text.text);
      return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const input::TouchPhase phase = event.type == SDL_FINGERDOWN ? input::TouchPhase::Started
                                      : event.type == SDL_FINGERUP ? input::TouchPhase::Ended
                                                                   : input::TouchPhase::Moved;
      // SDL gives finger positions as fractions of the window. In a 640 by 400 window, 0.25 and
      // 0.5 become 160 and 200. The finger's id is passed along so that several touches can be
      // told apart.
      input.touch(static_cast<std::uint64_t>(event.tfinger.fingerId), phase, event.tfinger.x * window_width,
                  event.tfinger.y * window_height);
      return true;
    }
    default:
      return false;
  }
}

// Starts SDL's controller subsystem and returns the service that will quit it. On failure the
// error carries SDL's message.
std::expected<std::unique_ptr<input::GamepadService>, Error> open_sdl_gamepads() {
  // Face buttons by position, as the standard layout names them: SDL would
  // otherwise follow the printed labels and swap Confirm and Back on
  // Nintendo-style pads. A value the player set in the environment wins.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  // Returning before the service exists matters: its destructor must not give back a hold that was
  // never taken.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return fail(ErrorCode::StartFailed, SDL_GetError());
  return std::unique_ptr<input::GamepadService>(std::make_unique<SdlGamepads>());
}

// Gamepads are optional. If they cannot be started, this logs a warning and leaves the input state
// as it was, and keyboard, text and touch go on working.
void install_sdl_gamepads(input::InputState& input) {
  auto service = open_sdl_gamepads();
  if (!service) {
    ORVEX_WARN(log::kInput, "input: gamepads unavailable: {}", service.error().message);
    return;
  }
  // Ownership passes to the input state here, so the pads are closed when it lets the service go.
  input.set_gamepad_service(std::move(*service));
}

}  // namespace orvex::sdl
