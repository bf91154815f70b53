#include "engine/ui/settings.h"
