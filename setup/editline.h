// The field line editor: one line of text edited in place on the screen.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

inline constexpr uint8_t EditShowDefault = 1;
inline constexpr uint8_t EditRedisplayDefault = 2;
inline constexpr uint8_t EditUpperCase = 4;
inline constexpr uint8_t EditAutoAccept = 8;
inline constexpr uint8_t EditNoNewLine = 16;
inline constexpr uint8_t EditMasked = 32;

// Insert mode (false) or overwrite mode; carried from one call to the next.
extern bool OverwriteMode;

Text EditLine(const Text& defaultText, uint8_t fieldWidth, uint8_t options);
