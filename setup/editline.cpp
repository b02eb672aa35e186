// The field line editor (first cut: stub).
#include "setup/editline.h"

bool OverwriteMode = false;

Text EditLine(const Text& defaultText, uint8_t, uint8_t) {
  return defaultText;
}
