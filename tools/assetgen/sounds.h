// What each generated sound is: music, effects, bonus jingles and voice
// clips, by name. Each comes out at whatever level it was made at; the
// generator sets the level of every sound by its kind afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tools/assetgen/fluid.h"
#include "tools/assetgen/output.h"
#include "tools/assetgen/synth.h"
#include "tools/assetgen/voice.h"

namespace zumbel::assetgen {

// Music by name ("menu", "bgm3", …); nothing for a name that is not music.
std::optional<Audio> make_music(std::string_view name, const SoundFont& font);

// Effects by name ("ui/move", "coin", …); nothing for other names.
std::optional<Audio> make_effect(std::string_view name, const SoundFont& font);

// The bonus jingle "b<id>", mono, 1 to 3 seconds, built from a generator
// seeded with the id.
Audio make_bonus(std::uint32_t id, const SoundFont& font);

// A value that differs whenever two jingles' note lists differ; the
// generator uses it to make sure every jingle is distinct.
std::uint64_t bonus_signature(std::uint32_t id);

struct VoiceLine {
  std::string_view name;
  std::string_view language;  // "ja" or "en"
  std::string_view text;
  SpeechStyle style;
};

// Every spoken clip with its text.
std::span<const VoiceLine> voice_lines();

// Speaks a voice clip ("janken" and the hands get their fixed timing);
// nothing when the voice gives no sound.
std::optional<Audio> make_voice(Speaker& speaker, const VoiceLine& line);

// WAV for the clips whose samples must be exact (loops, the call and the
// hands), Vorbis for the rest.
FileFormat format_for(std::string_view name);

}  // namespace zumbel::assetgen
