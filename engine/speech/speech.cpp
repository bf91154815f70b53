#include "engine/speech/speech.h"
