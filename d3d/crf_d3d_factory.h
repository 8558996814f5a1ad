// CRF-D3D's display and renderer factory variant: the Direct3D display and the Direct3D renderer.
#pragma once

#include "render/display_factory.h"

// The Direct3D display (full screen or windowed) and RenderDirect3D.
const DisplayFactoryVariant* CrfD3DFactoryVariant();
