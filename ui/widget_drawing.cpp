// Widget drawing into the canvas. Behaviour is in widgets.cpp.
#include "ui/widgets.h"

// Width and height play no part here: they bound the hit test and the area a state change
// invalidates. The faces must therefore already have the button's size.
void Button::draw(platform::Graphics& graphics) const {
    graphics.drawCached(currentFace(), x, y);
}

void NewsCard::draw(platform::Graphics& graphics, const platform::Font& headlineFont,
                    const platform::Font& bodyFont, const platform::Font& footerFont,
                    const platform::SolidBrush& headlineBrush,
                    const platform::SolidBrush& bodyBrush,
                    const platform::SolidBrush& footerBrush) const {
    // The face is drawn first because the texts lie on top of it.
    button.draw(graphics);
    const float x = static_cast<float>(button.x);
    const float y = static_cast<float>(button.y);
    const float w = static_cast<float>(button.width);
    const float h = static_cast<float>(button.height);
    graphics.drawText(headline, headlineFont, {x, y, w, h}, headlineFormat, headlineBrush);

    // The body and the footer share the right part of the card, beside the headline.
    const std::int32_t offset = truncToInt(button.width * 0.465);
    // For a card 300 wide the offset is 139 (139.5 truncated), which leaves 161 for the body.
    const float partWidth = w - static_cast<float>(offset);
    const float partX = x + static_cast<float>(offset);
    graphics.drawText(body, bodyFont, {partX, y, partWidth, h}, platform::TextFormat{}, bodyBrush);
    // The footer's box is 1.7 % of the card's width narrower than the body's, 155.9 instead of 161
    // for a card 300 wide, so its right-aligned text ends short of the card's edge.
    const float footerWidth = static_cast<float>(partWidth - button.width * 0.017);
    graphics.drawText(footer, footerFont, {partX, y, footerWidth, h}, footerFormat, footerBrush);
}

void ProgressBar::drawTrack(platform::Graphics& graphics,
                            const platform::SolidBrush& shadeBrush) const {
    if (!visible) {
        return;
    }
    // The shade goes over the marker, so the marker glows through it.
    graphics.drawCached(marker, markerX(), top);
    graphics.fillRect(rect().toRectI(), shadeBrush);
}

void ProgressBar::drawText(platform::Graphics& graphics, const platform::Font& font,
                           const platform::SolidBrush& brush) const {
    if (!visible) {
        return;
    }
    // Label and percentage share this one rectangle and differ only in horizontal alignment, so
    // neither has to be measured to place the other. NoWrap keeps each on one line.
    const platform::RectF area = textRect();
    const platform::TextFormat labelFormat{platform::TextAlign::Near, platform::TextAlign::Center,
                                           platform::TextWrap::NoWrap};
    graphics.drawText(label, font, area, labelFormat, brush);
    const platform::TextFormat percentFormat{platform::TextAlign::Far, platform::TextAlign::Center,
                                             platform::TextWrap::NoWrap};
    graphics.drawText(percentText(), font, area, percentFormat, brush);
}
