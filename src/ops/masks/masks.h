#pragma once
// The binding of the Mask menu and of the Layer menu's mask combinations (the handlers are
// declared in handlers.h).

class CImageView;

namespace ops::masks {
void Bind();
}
