/*
 * Converts between twips and pixels by the logical dots per inch, rounding to the nearest whole
 * unit.
 */
#include "kit/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {

qreal dpiX(const QWidget *on)
{
    if (on)
        return on->logicalDpiX();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, 96 dots per inch is assumed.
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

qreal dpiY(const QWidget *on)
{
    if (on)
        return on->logicalDpiY();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

// Example: 1440 twips at 96 dpi give 96 pixels; 100 twips give 6.67, rounded to 7.
int twipsToPixelsX(int twips, const QWidget *on) { return int(std::lround(twips * dpiX(on) / 1440.0)); }
int twipsToPixelsY(int twips, const QWidget *on) { return int(std::lround(twips * dpiY(on) / 1440.0)); }
int pixelsToTwipsX(int pixels, const QWidget *on) { return int(std::lround(pixels * 1440.0 / dpiX(on))); }
int pixelsToTwipsY(int pixels, const QWidget *on) { return int(std::lround(pixels * 1440.0 / dpiY(on))); }
