/*
 * Draws the launcher's larger plates: the play button, the card and the marker. Text, dots and the
 * marker's bar go through glyphPicture() first, which adds a glow where wanted, and the finished
 * layer is then composed inside render(). That painter runs once, before render() returns, so it
 * can use local variables by reference and release the layer itself. The returned surfaces belong
 * to the caller.
 */
#include "tools/resource_gen/plates.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "tools/resource_gen/drawing.h"

namespace resource_gen {
namespace {

constexpr int PLAY_WIDTH = 448;
constexpr int PLAY_HEIGHT = 254;
constexpr int CARD_WIDTH = 680;
constexpr int CARD_HEIGHT = 208;
constexpr int MARKER_SIZE = 112;

// `r` must not exceed half the shorter side, or the corner arcs would overlap. The arcs run
// clockwise from the top right, and cairo adds the straight sides between them.
void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    constexpr double PI = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

struct PlayStyle {
    Colour top;
    Colour bottom;
    Colour rim;
    Colour word;
    bool glow;
};

PlayStyle playStyle(PlayFace face) {
    switch (face) {
        case PlayFace::Hover:
            return {{0.16, 0.2, 0.26, 0.62}, {0.05, 0.06, 0.09, 0.72}, {1, 1, 1, 0.7}, WHITE, true};
        case PlayFace::Pressed:
            return {{0.02, 0.02, 0.03, 0.7},
                    {0, 0, 0, 0.78},
                    {1, 1, 1, 0.25},
                    {0.6, 0.6, 0.6, 1},
                    false};
        case PlayFace::Normal:
        case PlayFace::Busy:
            break;
    }
    // Normal and Busy share this style; they differ in the content playPicture() puts on the
    // plate.
    return {{0.08, 0.1, 0.14, 0.6}, {0.01, 0.02, 0.04, 0.72}, {1, 1, 1, 0.4}, WHITE, false};
}

// The word PLAY, centred, as a path in the current context.
void playWordPath(cairo_t* cr) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Titillium Web Bold");
    // An absolute size is in device units, so the word does not depend on a screen resolution
    // setting.
    pango_font_description_set_absolute_size(font, 92 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    PangoAttrList* attributes = pango_attr_list_new();
    // The list takes ownership of the attribute, so releasing the list is enough.
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(8 * PANGO_SCALE));
    pango_layout_set_attributes(layout, attributes);
    pango_layout_set_text(layout, "PLAY", -1);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    // Centres the visible ink, not the line box, which has uneven space around the letters. With
    // an ink width of 300 and ink.x of 5, the text starts at 69 and its ink at 74, leaving 74 on
    // both sides.
    cairo_move_to(cr, (PLAY_WIDTH - ink.width) / 2.0 - ink.x,
                  (PLAY_HEIGHT - ink.height) / 2.0 - ink.y);
    pango_cairo_layout_path(cr, layout);
    pango_attr_list_unref(attributes);
    pango_font_description_free(font);
    g_object_unref(layout);
}

void threeDotsPath(cairo_t* cr) {
    constexpr double PI = 3.14159265358979323846;
    for (int i = -1; i <= 1; ++i) {
        // Without a new piece for each dot, cairo would join the circles with lines. The centres
        // are at x = 180, 224 and 268.
        cairo_new_sub_path(cr);
        cairo_arc(cr, PLAY_WIDTH / 2.0 + i * 44, PLAY_HEIGHT / 2.0, 11, 0, 2 * PI);
    }
}

}  // namespace

cairo_surface_t* playPicture(PlayFace face) {
    PlayStyle style = playStyle(face);
    auto content = [face](cairo_t* cr) {
        if (face == PlayFace::Busy) {
            threeDotsPath(cr);
        } else {
            playWordPath(cr);
        }
        cairo_fill(cr);
    };
    cairo_surface_t* word = glyphPicture(PLAY_WIDTH, PLAY_HEIGHT, content,
                                         style.glow ? Face::Glow : Face::Normal, style.word);
    return render(PLAY_WIDTH, PLAY_HEIGHT, [&](cairo_t* cr) {
        // The inset of 3 leaves room for the rim: its 2 pixel line is centred on the path and
        // covers 2 to 4 pixels from the edge.
        roundedRectangle(cr, 3, 3, PLAY_WIDTH - 6, PLAY_HEIGHT - 6, 14);
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, PLAY_HEIGHT);
        addColourStop(fill, 0, style.top);
        addColourStop(fill, 1, style.bottom);
        cairo_set_source(cr, fill);
        // Keeps the path so that the rim can be stroked along the same outline.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(fill);
        setColour(cr, style.rim);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_set_source_surface(cr, word, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(word);
    });
}

cairo_surface_t* cardPicture(CardFace face) {
    // Hover lowers the black fill's alpha, from 0.78 to 0.66 at the left, and raises the accent's
    // from 0.55 to 0.67, so the card looks brighter.
    double lift = face == CardFace::Hover ? 0.12 : 0.0;
    return render(CARD_WIDTH, CARD_HEIGHT, [&](cairo_t* cr) {
        // Darker at the left, where the headline starts.
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, CARD_WIDTH, 0);
        addColourStop(fill, 0, {0, 0, 0, 0.78 - lift});
        addColourStop(fill, 0.5, {0, 0, 0, 0.55 - lift});
        addColourStop(fill, 1, {0, 0, 0, 0.4 - lift});
        roundedRectangle(cr, 0, 0, CARD_WIDTH, CARD_HEIGHT, 6);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
        // A light accent along the left edge.
        cairo_rectangle(cr, 0, 10, 4, CARD_HEIGHT - 20);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.55 + lift);
        cairo_fill(cr);
    });
}

cairo_surface_t* markerPicture() {
    // Gives about 47.7, so the bar's centre lies left of the picture's middle at 56.
    double stroke = MARKER_SIZE / 2.35;
    cairo_surface_t* line =
        glyphPicture(MARKER_SIZE, MARKER_SIZE,
                     [stroke](cairo_t* cr) {
                         cairo_rectangle(cr, stroke - 1.5, 6, 3, MARKER_SIZE - 12);
                         cairo_fill(cr);
                     },
                     Face::Glow, {0.85, 0.93, 1, 1});
    // The stroke fades out towards the top and bottom of the bar.
    return render(MARKER_SIZE, MARKER_SIZE, [&](cairo_t* cr) {
        cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, MARKER_SIZE);
        addColourStop(fade, 0, {0, 0, 0, 0.3});
        addColourStop(fade, 0.5, {0, 0, 0, 1});
        addColourStop(fade, 1, {0, 0, 0, 0.3});
        cairo_set_source_surface(cr, line, 0, 0);
        // Masking uses the gradient's alpha and ignores its black. It scales the bar and its glow
        // together, from 30 percent at the edges to full strength halfway down.
        cairo_mask(cr, fade);
        cairo_pattern_destroy(fade);
        cairo_surface_destroy(line);
    });
}

}  // namespace resource_gen
