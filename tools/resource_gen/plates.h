// The larger pictures: the play plate in its four faces, the news card plates and
// the progress marker.
#pragma once

#include <cairo.h>

namespace resource_gen {

enum class PlayFace { Normal, Hover, Pressed, Busy };

// 448 x 254. The word is set in the family registered with fontconfig by the caller.
cairo_surface_t* playPicture(PlayFace face);

// 680 x 208; the hover plate is slightly lighter.
enum class CardFace { Normal, Hover };
cairo_surface_t* cardPicture(CardFace face);

// 112 x 112: a thin light vertical stroke with a soft glow. The painter places the
// picture 112 / 2.35 pixels left of the progress position, so the stroke stands there.
cairo_surface_t* markerPicture();

}  // namespace resource_gen
