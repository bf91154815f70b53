#include "engine/audio/audio.h"
