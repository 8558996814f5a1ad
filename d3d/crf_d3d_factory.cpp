// CRF-D3D's display and renderer factory variant.
#include "d3d/crf_d3d_factory.h"

#include <new>

#include "d3d/direct3d_display.h"
#include "d3d/render_direct3d.h"

namespace {

// Hands out one constant record of two makers, valid for the whole program; MakeRenderSystem gives
// null when memory runs out.
Render3D* MakeRenderSystem() { return new (std::nothrow) RenderDirect3D(); }

constexpr DisplayFactoryVariant kCrfD3D{"CRF-D3D", MakeDirect3DDisplay, MakeRenderSystem};

}  // namespace

const DisplayFactoryVariant* CrfD3DFactoryVariant() { return &kCrfD3D; }
