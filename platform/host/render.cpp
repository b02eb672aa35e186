// The terminal renderer (compiling stub).
#include "platform/host/console_internal.h"

namespace console {
void Renderer::Invalidate() { valid_ = false; }
void Renderer::Render(const RenderCell*, const CursorState&, std::string&) {}
const char* GlyphUtf8(uint8_t) { return " "; }
}  // namespace console
