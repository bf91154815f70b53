#include "engine/i18n/catalogue.h"
