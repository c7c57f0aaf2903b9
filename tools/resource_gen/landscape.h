// The 1920 x 1080 opaque background: a mountain landscape at dusk.
#pragma once

#include <cairo.h>

namespace resource_gen {

cairo_surface_t* landscapePicture();

}  // namespace resource_gen
