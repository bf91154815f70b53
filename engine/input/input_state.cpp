#include "engine/input/input_state.h"
