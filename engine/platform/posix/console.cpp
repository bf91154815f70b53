#include "engine/platform/console.h"

namespace orvex::platform {

// Programs here inherit the standard error of whatever started them.
void attach_parent_console() {}

}  // namespace orvex::platform
