#pragma once
// Applying settings to the running program through the context.

namespace orvex::screens {

struct Context;

// Pushes every setting's effect: volumes to the mixer, the language to the
// catalogue and the speech thread. Volumes glide there briefly, or, with
// `at_once` (start-up, before the first sound), hold from the first block.
void apply_settings(Context& ctx, bool at_once = false);

}  // namespace orvex::screens
