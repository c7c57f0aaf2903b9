/*
 * Draws the button icons and flags as vector shapes in a 60 x 60 space centred on (30, 30). Icon
 * functions leave the colour to the caller's current source, which lets glyphPicture() use them as
 * masks. Flag functions set their own colours and paint between beginFlag() and endFlag(), which
 * clip to a shared outline and then add the rim. Fills and strokes consume the current path, so
 * each step starts building from an empty one.
 */
#include "tools/resource_gen/glyphs.h"

#include <cmath>

#include "tools/resource_gen/drawing.h"

namespace resource_gen {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double STROKE = 3.0;

double radians(double degrees) {
    return degrees * PI / 180.0;
}

// Round caps reach half the width past both ends, so a line of width 3 grows by 1.5 at each end.
void strokeRound(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Adds a separate piece to the path without stroking it. Several lines can then share one stroke,
// which keeps crossings from being painted twice.
void line(cairo_t* cr, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
}

// The flags share one rounded outline, 38 x 26, centred in the icon.
constexpr double FLAG_X = 11;
// Centring gives (60 - 38) / 2 = 11 and (60 - 26) / 2 = 17, so a new flag size needs new offsets.
constexpr double FLAG_Y = 17;
constexpr double FLAG_W = 38;
constexpr double FLAG_H = 26;

// Cairo joins consecutive arcs with straight lines, so the four corners, taken clockwise from the
// top right, also produce the sides; closing the path adds the top edge.
void flagOutline(cairo_t* cr) {
    double r = 3;
    // Drops any current point, which the first arc would otherwise connect to with a stray line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, FLAG_X + FLAG_W - r, FLAG_Y + r, r, radians(-90), 0);
    cairo_arc(cr, FLAG_X + FLAG_W - r, FLAG_Y + FLAG_H - r, r, 0, radians(90));
    cairo_arc(cr, FLAG_X + r, FLAG_Y + FLAG_H - r, r, radians(90), radians(180));
    cairo_arc(cr, FLAG_X + r, FLAG_Y + r, r, radians(180), radians(270));
    cairo_close_path(cr);
}

// Starts drawing inside the flag outline; the caller restores the context.
void beginFlag(cairo_t* cr) {
    cairo_save(cr);
    flagOutline(cr);
    cairo_clip(cr);
}

// A thin light rim keeps dark flags visible on a dark background.
void endFlag(cairo_t* cr) {
    // The clip has to go before the rim is stroked, or it would cut off the outer half of the
    // line.
    cairo_restore(cr);
    flagOutline(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Fills a five-pointed star with the current source. `turn` is in degrees clockwise, and at 0 the
// first tip points straight up.
void star(cairo_t* cr, double cx, double cy, double outer, double turn) {
    // This ratio of inner to outer radius lines up the edges of opposite points, as in a regular
    // pentagram.
    double inner = outer * 0.382;
    for (int i = 0; i < 10; ++i) {
        double r = (i % 2 == 0) ? outer : inner;
        double angle = radians(-90 + turn + i * 36.0);
        double x = cx + r * std::cos(angle);
        double y = cy + r * std::sin(angle);
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// One trigram of the Korean flag: three bars, whole or split, across `angle`.
void trigram(cairo_t* cr, double angle, const bool (&split)[3]) {
    cairo_save(cr);
    cairo_translate(cr, 30, 30);
    cairo_rotate(cr, radians(angle));
    for (int i = 0; i < 3; ++i) {
        // After the rotation x runs outwards from the flag's centre, so the bars start at 11.5,
        // 13.9 and 16.3, clear of the central circle of radius 6.5.
        double x = 11.5 + i * 2.4;
        if (split[i]) {
            // The halves cover -4.5 to -0.6 and 0.6 to 4.5, which leaves a gap of 1.2.
            cairo_rectangle(cr, x, -4.5, 1.6, 3.9);
            cairo_rectangle(cr, x, 0.6, 1.6, 3.9);
        } else {
            cairo_rectangle(cr, x, -4.5, 1.6, 9);
        }
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

void drawCross(cairo_t* cr) {
    line(cr, 22, 22, 38, 38);
    line(cr, 38, 22, 22, 38);
    strokeRound(cr, STROKE);
}

void drawBar(cairo_t* cr) {
    line(cr, 21, 31, 39, 31);
    strokeRound(cr, STROKE);
}

void drawGear(cairo_t* cr) {
    // Eight teeth around a ring; the hole is cut by the even-odd rule.
    for (int tooth = 0; tooth < 8; ++tooth) {
        double centre = tooth * 45.0;
        // A tooth is 34 degrees wide at its foot and 18 at its tip. The first ends at 17 degrees
        // and the next starts at 28, and a straight edge bridges the valley.
        double angles[] = {centre - 17, centre - 9, centre + 9, centre + 17};
        double radii[] = {10.5, 14.5, 14.5, 10.5};
        for (int k = 0; k < 4; ++k) {
            double x = 30 + radii[k] * std::cos(radians(angles[k]));
            double y = 30 + radii[k] * std::sin(radians(angles[k]));
            if (tooth == 0 && k == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 30, 30, 4.5, 0, 2 * PI);
    // The outline and the hole run in the same direction, so the default winding rule would fill
    // the hole.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
}

void drawWrench(cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, 30, 30);
    // Turns the x axis towards the upper right, so the wrench can be described lying flat.
    cairo_rotate(cr, radians(-45));
    // Handle, then the head with its open jaw cut out.
    line(cr, -13, 0, 5, 0);
    strokeRound(cr, 4.5);
    cairo_arc(cr, 9, 0, 7, 0, 2 * PI);
    cairo_fill(cr);
    // Clearing erases whatever is already on the surface, not just the head, so this glyph needs a
    // surface of its own, as glyphPicture() provides. The final restore brings back the normal
    // operator.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    // The cut runs from x = 9 to 18 while the head ends at 16, so the jaw is open at the outer
    // edge.
    cairo_rectangle(cr, 9, -2.6, 9, 5.2);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawDocument(cairo_t* cr) {
    // A sheet with a folded corner and three lines of text.
    cairo_move_to(cr, 21, 17);
    cairo_line_to(cr, 33, 17);
    cairo_line_to(cr, 39, 23);
    cairo_line_to(cr, 39, 43);
    cairo_line_to(cr, 21, 43);
    cairo_close_path(cr);
    // The fold is a second piece of the path, stroked together with the sheet; the text lines are
    // thinner and need their own stroke.
    cairo_move_to(cr, 33, 17);
    cairo_line_to(cr, 33, 23);
    cairo_line_to(cr, 39, 23);
    strokeRound(cr, 2.5);
    for (double y : {28.0, 33.0, 38.0}) {
        line(cr, 25, y, 35, y);
    }
    strokeRound(cr, 2);
}

void drawArrow(cairo_t* cr) {
    line(cr, 19, 30, 40, 30);
    cairo_move_to(cr, 31, 21);
    cairo_line_to(cr, 40, 30);
    cairo_line_to(cr, 31, 39);
    strokeRound(cr, STROKE);
}

void drawCircularArrow(cairo_t* cr) {
    // The arc covers 300 degrees clockwise and leaves a 60 degree gap at the top for the arrow
    // head.
    double start = radians(-50);
    double end = radians(250);
    cairo_arc(cr, 30, 30, 11, start, end);
    strokeRound(cr, STROKE);
    // The head sits at the start of the arc and points along it, backwards.
    double hx = 30 + 11 * std::cos(start);
    double hy = 30 + 11 * std::sin(start);
    cairo_save(cr);
    cairo_translate(cr, hx, hy);
    // Angles grow clockwise on screen, so a quarter turn less than the start angle points back
    // into the gap.
    cairo_rotate(cr, start - PI / 2);
    cairo_move_to(cr, 6, 0);
    cairo_line_to(cr, -3, -5.5);
    cairo_line_to(cr, -3, 5.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawRussianFlag(cairo_t* cr) {
    beginFlag(cr);
    double band = FLAG_H / 3;
    const Colour colours[] = {
        {1, 1, 1, 1}, {0, 57 / 255.0, 166 / 255.0, 1}, {213 / 255.0, 43 / 255.0, 30 / 255.0, 1}};
    for (int i = 0; i < 3; ++i) {
        setColour(cr, colours[i]);
        // A band is 26 / 3, about 8.67 high, so its edges fall between pixels. The extra 0.5 hides
        // the seam under the next band, and the clip trims the last one.
        cairo_rectangle(cr, FLAG_X, FLAG_Y + i * band, FLAG_W, band + 0.5);
        cairo_fill(cr);
    }
    endFlag(cr);
}

void drawChineseFlag(cairo_t* cr) {
    beginFlag(cr);
    cairo_set_source_rgb(cr, 238 / 255.0, 28 / 255.0, 37 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 0);
    // Positions are counted in twentieths of the flag's height, 1.3 each, so the large star sits
    // at (17.5, 23.5).
    double unit = FLAG_H / 20;
    star(cr, FLAG_X + 5 * unit, FLAG_Y + 5 * unit, 3 * unit, 0);
    const double small[][2] = {{10, 2}, {12, 4}, {12, 7}, {10, 9}};
    for (const auto& point : small) {
        double cx = FLAG_X + point[0] * unit;
        double cy = FLAG_Y + point[1] * unit;
        // Aims a tip at the large star's centre. For point (10, 2) the direction is atan2(3, -5),
        // about 149 degrees; adding 90 cancels the star's own -90 start.
        double turn = std::atan2(5 * unit - (cy - FLAG_Y), 5 * unit - (cx - FLAG_X));
        star(cr, cx, cy, unit, turn * 180 / PI + 90);
    }
    endFlag(cr);
}

void drawKoreanFlag(cairo_t* cr) {
    beginFlag(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The red and blue halves of the central circle, tilted as on the flag.
    cairo_save(cr);
    cairo_translate(cr, 30, 30);
    cairo_rotate(cr, std::atan2(2.0, 3.0));
    double r = 6.5;
    cairo_set_source_rgb(cr, 205 / 255.0, 46 / 255.0, 58 / 255.0);
    cairo_arc(cr, 0, 0, r, PI, 2 * PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 71 / 255.0, 160 / 255.0);
    cairo_arc(cr, 0, 0, r, 0, PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 205 / 255.0, 46 / 255.0, 58 / 255.0);
    // The order matters: these half-size circles overpaint the two halves and bend their straight
    // border into an S.
    cairo_arc(cr, -r / 2, 0, r / 2, 0, 2 * PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 71 / 255.0, 160 / 255.0);
    cairo_arc(cr, r / 2, 0, r / 2, 0, 2 * PI);
    cairo_fill(cr);
    cairo_restore(cr);
    // Set after the restore, which brings back the white source that was active at the save.
    cairo_set_source_rgb(cr, 0, 0, 0);
    const bool heaven[3] = {false, false, false};
    const bool earth[3] = {true, true, true};
    const bool water[3] = {true, false, true};
    const bool fire[3] = {false, true, false};
    // About 33.7 degrees, the diagonal of a 3:2 flag. The four angles below place the trigrams
    // upper left, lower right, upper right and lower left.
    double tilt = std::atan2(2.0, 3.0) * 180 / PI;
    trigram(cr, 180 + tilt, heaven);
    trigram(cr, tilt, earth);
    trigram(cr, -tilt, water);
    trigram(cr, 180 - tilt, fire);
    endFlag(cr);
}

}  // namespace resource_gen
