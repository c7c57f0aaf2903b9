/*
 * Paints an opaque dusk landscape from back to front, with later layers covering earlier ones. The
 * sky with its sun comes first, then the clouds, then five ridges from far to near, each followed
 * by a band of mist that the next ridge partly hides. Shapes come from fixed tables and sine waves
 * with no random input, and coordinates are pixels with y growing downwards.
 */
#include "tools/resource_gen/landscape.h"

#include <cmath>

#include "tools/resource_gen/drawing.h"

namespace resource_gen {
namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr double PI = 3.14159265358979323846;
constexpr double SUN_X = 1240;
constexpr double SUN_Y = 520;

// Takes channels from 0 to 255 but alpha from 0 to 1.
Colour rgb(int red, int green, int blue, double alpha = 1) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

void paintSky(cairo_t* cr) {
    // The gradient ends at y = 720; below that cairo keeps extending the last colour, so the whole
    // surface gets an opaque base.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 720);
    addColourStop(sky, 0, rgb(14, 24, 58));
    addColourStop(sky, 0.35, rgb(48, 66, 122));
    addColourStop(sky, 0.65, rgb(150, 116, 150));
    addColourStop(sky, 0.85, rgb(236, 158, 118));
    addColourStop(sky, 1, rgb(252, 204, 150));
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    cairo_pattern_t* glow = cairo_pattern_create_radial(SUN_X, SUN_Y, 0, SUN_X, SUN_Y, 520);
    addColourStop(glow, 0, rgb(255, 240, 210, 0.95));
    addColourStop(glow, 0.12, rgb(255, 214, 160, 0.6));
    addColourStop(glow, 0.45, rgb(250, 170, 120, 0.18));
    // Alpha reaches 0 at the rim, so painting the whole surface leaves no visible edge around the
    // glow.
    addColourStop(glow, 1, rgb(250, 170, 120, 0));
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);

    cairo_arc(cr, SUN_X, SUN_Y, 42, 0, 2 * PI);
    setColour(cr, rgb(255, 246, 226));
    cairo_fill(cr);
}

// Soft horizontal streaks of cloud lit from below.
void paintClouds(cairo_t* cr) {
    struct Cloud {
        double x, y, width, height, alpha;
    };
    const Cloud clouds[] = {{420, 170, 520, 34, 0.22},  {980, 120, 700, 28, 0.18},
                            {1560, 250, 560, 30, 0.2},  {700, 330, 640, 24, 0.2},
                            {1320, 420, 520, 18, 0.26}, {260, 450, 460, 16, 0.22}};
    for (const Cloud& cloud : clouds) {
        cairo_save(cr);
        cairo_translate(cr, cloud.x, cloud.y);
        // A unit circle is stretched into an ellipse, so width and height act as radii: the first
        // cloud reaches from x = -100 to 940.
        cairo_scale(cr, cloud.width, cloud.height);
        cairo_pattern_t* puff = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        addColourStop(puff, 0, rgb(255, 214, 196, cloud.alpha));
        addColourStop(puff, 1, rgb(255, 214, 196, 0));
        // The pattern is tied to the coordinates in force here, so it must be set after the
        // scaling to be stretched along with the circle.
        cairo_set_source(cr, puff);
        cairo_arc(cr, 0, 0, 1, 0, 2 * PI);
        cairo_fill(cr);
        cairo_pattern_destroy(puff);
        cairo_restore(cr);
    }
}

struct Ridge {
    double base;       // mean height of the crest line
    double amplitude;  // how far peaks rise above it
    double phase;      // shifts the waves so each ridge differs
    double sharpness;  // higher values give pointier peaks
    Colour top;
    Colour bottom;
};

// Height of a crest at x: a fixed sum of waves, so the picture is reproducible.
double crest(const Ridge& ridge, double x) {
    double t = x / WIDTH;
    // The weights add up to 1, which keeps `wave` within -1 to 1 and the base of the power below
    // within 0 to 1. A negative base with a fractional exponent would give NaN.
    double wave = 0.5 * std::sin(2 * PI * (1.3 * t + ridge.phase)) +
                  0.3 * std::sin(2 * PI * (3.1 * t + 2 * ridge.phase) + 1.1) +
                  0.15 * std::sin(2 * PI * (7.3 * t + 3 * ridge.phase) + 0.4) +
                  0.05 * std::sin(2 * PI * (17.9 * t + ridge.phase) + 2.3);
    double peak = 1 - std::pow(1 - (wave + 1) / 2, ridge.sharpness);
    // Subtracting moves up the picture. The first ridge stays between y = 400 and 610; where its
    // wave is 0, `peak` is about 0.78 and y about 446.
    return ridge.base - ridge.amplitude * peak;
}

void paintRidge(cairo_t* cr, const Ridge& ridge) {
    cairo_move_to(cr, 0, HEIGHT);
    // The step of 4 divides 1920, so the last sample lands exactly on the right edge; otherwise
    // the side of the shape would slant.
    for (int x = 0; x <= WIDTH; x += 4) {
        cairo_line_to(cr, x, crest(ridge, x));
    }
    cairo_line_to(cr, WIDTH, HEIGHT);
    cairo_close_path(cr);
    // The gradient starts at the highest point the crest can reach, so shade depends on height in
    // the picture and not on the local crest.
    double top = ridge.base - ridge.amplitude;
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, top, 0, HEIGHT);
    addColourStop(fill, 0, ridge.top);
    addColourStop(fill, 1, ridge.bottom);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
}

// Haze over everything behind a ridge, brightest at the horizon.
void paintMist(cairo_t* cr, double top, double bottom, double alpha) {
    cairo_pattern_t* mist = cairo_pattern_create_linear(0, top, 0, bottom);
    addColourStop(mist, 0, rgb(250, 196, 160, 0));
    // For the band used by paintRidges(), 200 high, the strongest haze lies 140 below its top,
    // which is 50 below the ridge's base.
    addColourStop(mist, 0.7, rgb(250, 196, 160, alpha));
    addColourStop(mist, 1, rgb(250, 196, 160, 0));
    cairo_rectangle(cr, 0, top, WIDTH, bottom - top);
    cairo_set_source(cr, mist);
    cairo_fill(cr);
    cairo_pattern_destroy(mist);
}

void paintRidges(cairo_t* cr) {
    // Listed from far to near; the order is what makes nearer ridges cover farther ones.
    const Ridge ridges[] = {
        {610, 210, 0.12, 2.2, rgb(124, 104, 150), rgb(170, 130, 150)},
        {690, 200, 0.47, 1.8, rgb(84, 72, 118), rgb(120, 96, 126)},
        {790, 180, 0.81, 1.6, rgb(48, 46, 86), rgb(66, 58, 92)},
        {900, 170, 0.29, 1.4, rgb(24, 30, 56), rgb(28, 30, 52)},
        {1010, 150, 0.63, 1.3, rgb(12, 16, 30), rgb(8, 10, 20)},
    };
    double mistAlpha = 0.35;
    for (const Ridge& ridge : ridges) {
        paintRidge(cr, ridge);
        paintMist(cr, ridge.base - 90, ridge.base + 110, mistAlpha);
        // Nearer ridges get thinner mist: 0.35, 0.21, 0.126 and so on.
        mistAlpha *= 0.6;
    }
}

}  // namespace

// Creates its own surface because render() makes one with an alpha channel. The caller owns the
// result.
cairo_surface_t* landscapePicture() {
    // No alpha channel: the background is opaque.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, HEIGHT);
    cairo_t* cr = cairo_create(surface);
    paintSky(cr);
    paintClouds(cr);
    paintRidges(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace resource_gen
