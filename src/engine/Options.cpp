/*
 * Defines the one settings record; its text stays empty until filled.
 */
#include "engine/Options.h"

TOptions Options;
