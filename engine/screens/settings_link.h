#pragma once
// Applying settings to the running program through the context.

namespace orvex::screens {

struct Context;

// Pushes every setting's effect: volumes to the mixer, the language to the
// catalogue and the speech thread.
void apply_settings(Context& ctx);

}  // namespace orvex::screens
