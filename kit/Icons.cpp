/*
 * Draws the program's pictures with QPainter instead of loading image files. Each picture function
 * makes a Sketch, a transparent square pixmap whose painter is scaled so that drawing happens in a
 * fixed design grid whatever the pixel size, then draws paths and returns the finished pixmap.
 * iconFrom and Icons::program gather one pixmap per size into a QIcon, so Qt can pick the nearest
 * size when it shows one. The program icon and the small icons are built once, at first use, and
 * kept in function statics; toolbar images are drawn anew on every call.
 */
#include "kit/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// A transparent square of `size` pixels, drawn in a design grid of `grid` units.
class Sketch
{
public:
    Sketch(int size, qreal grid) : m_pixmap(size, size)
    {
        // QPixmap starts with undefined content, so it is cleared to transparent before anything
        // is painted.
        m_pixmap.fill(Qt::transparent);
        p.begin(&m_pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Example: a 48-pixel sketch on a 16-unit grid scales by 3, so the design point (1.5, 3.5)
        // lands at pixel (4.5, 10.5), and pen widths grow with it.
        p.scale(size / grid, size / grid);
    }

    QPixmap done()
    {
        // The painter is ended before the pixmap is returned, so every drawing call has reached
        // the pixmap.
        p.end();
        return m_pixmap;
    }

private:
    QPixmap m_pixmap;

public:
    // Public so each picture function can draw with it directly; it is only in use between
    // construction and done().
    QPainter p;
};

QPixmap folder(int size, bool open)
{
    Sketch sketch(size, 16);
    QPainter &p = sketch.p;
    p.setPen(QPen(QColor(0x9a, 0x6b, 0x12), 0.8));
    p.setBrush(QColor(0xe8, 0xb8, 0x4a));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(0xf6, 0xd3, 0x6b));
    QPainterPath front;
    // The open front is a parallelogram shifted right at the top, so it seems tipped forward out
    // of the back; the closed front is a rectangle over the back's lower part.
    if (open) {
        front.moveTo(3.5, 7);
        front.lineTo(15.5, 7);
        front.lineTo(13.5, 13.5);
        front.lineTo(1.5, 13.5);
    } else {
        front.moveTo(1.5, 6.5);
        front.lineTo(14.5, 6.5);
        front.lineTo(14.5, 13.5);
        front.lineTo(1.5, 13.5);
    }
    front.closeSubpath();
    p.drawPath(front);
    return sketch.done();
}

QPixmap cylinder(int size)
{
    Sketch sketch(size, 16);
    QPainter &p = sketch.p;
    QLinearGradient body(3, 0, 13, 0);
    body.setColorAt(0, QColor(0x2f, 0x6d, 0xb5));
    body.setColorAt(0.5, QColor(0x7f, 0xb2, 0xea));
    body.setColorAt(1, QColor(0x2f, 0x6d, 0xb5));
    p.setPen(QPen(QColor(0x1d, 0x47, 0x7a), 0.8));
    p.setBrush(body);
    QPainterPath path;
    path.moveTo(3, 4);
    path.lineTo(3, 12);
    // The arc runs from the left side (180 degrees) through the bottom to the right side, joining
    // the two vertical edges with the lower half of the base ellipse; the top ellipse drawn next
    // covers the open upper end.
    path.arcTo(QRectF(3, 10, 10, 4), 180, 180);
    path.lineTo(13, 4);
    p.drawPath(path);
    p.setBrush(QColor(0xa9, 0xcc, 0xf3));
    p.drawEllipse(QRectF(3, 2, 10, 4));
    return sketch.done();
}

QPixmap leaf(int size)
{
    Sketch sketch(size, 16);
    QPainter &p = sketch.p;
    p.setPen(QPen(QColor(0x6b, 0x6b, 0x6b), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.drawLine(QLineF(5, 5, 11, 5));
    p.drawLine(QLineF(5, 8, 11, 8));
    p.drawLine(QLineF(5, 11, 9, 11));
    return sketch.done();
}

QPixmap book(int size)
{
    Sketch sketch(size, 16);
    QPainter &p = sketch.p;
    p.setPen(QPen(QColor(0x5a, 0x1f, 0x1f), 0.8));
    p.setBrush(QColor(0xb0, 0x3a, 0x2e));
    p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1, 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 4, 6, 2));
    return sketch.done();
}

// An envelope with a returning arrow: mail that came back.
QPixmap programPicture(int size)
{
    Sketch sketch(size, 64);
    QPainter &p = sketch.p;
    QLinearGradient paper(0, 12, 0, 52);
    paper.setColorAt(0, QColor(0xfd, 0xfd, 0xfb));
    paper.setColorAt(1, QColor(0xe4, 0xe8, 0xee));
    p.setPen(QPen(QColor(0x3a, 0x4a, 0x5e), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(6, 16, 46, 32), 4, 4);
    p.drawPolyline(QPolygonF({QPointF(7, 18), QPointF(29, 35), QPointF(51, 18)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x3b, 0x2b));
    p.drawEllipse(QRectF(34, 30, 28, 28));
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    arrow.moveTo(54, 50);
    arrow.lineTo(54, 44);
    arrow.quadTo(54, 38, 48, 38);
    arrow.lineTo(41, 38);
    p.drawPath(arrow);
    p.drawPolyline(QPolygonF({QPointF(45, 33.5), QPointF(40.5, 38), QPointF(45, 42.5)}));
    return sketch.done();
}

QPixmap stopPicture(int size)
{
    Sketch sketch(size, 24);
    QPainter &p = sketch.p;
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The corners sit at 22.5 degrees plus multiples of 45, on a circle of radius 10 round the
        // grid centre (12, 12), so the octagon has flat top, bottom and sides rather than points
        // there.
        const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a));
    }
    p.setPen(QPen(QColor(0x8e, 0x1b, 0x12), 1));
    p.setBrush(QColor(0xd9, 0x3b, 0x2b));
    p.drawPolygon(octagon);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(8, 12, 16, 12));
    return sketch.done();
}

QPixmap runPicture(int size, bool running)
{
    Sketch sketch(size, 24);
    QPainter &p = sketch.p;
    p.setPen(QPen(running ? QColor(0x9a, 0x6b, 0x12) : QColor(0x1e, 0x6b, 0x2a), 1));
    p.setBrush(running ? QColor(0xf0, 0xb4, 0x29) : QColor(0x3a, 0xa6, 0x4c));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (running) {
        // Two arcs chasing each other: work under way.
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc takes angles in sixteenths of a degree. Each arc covers 120 degrees, one
        // starting at 30 and one at 210, so the two face each other across the circle with
        // 60-degree gaps between them.
        p.drawArc(QRectF(7, 7, 10, 10), 30 * 16, 120 * 16);
        p.drawArc(QRectF(7, 7, 10, 10), 210 * 16, 120 * 16);
    } else {
        // The play triangle uses the white brush and empty pen set before the branch.
        p.drawPolygon(QPolygonF({QPointF(9.5, 7), QPointF(17, 12), QPointF(9.5, 17)}));
    }
    return sketch.done();
}

QIcon iconFrom(QPixmap (*draw)(int))
{
    QIcon icon;
    // These four sizes serve the small and toolbar icons; the program icon adds larger sizes up to
    // 256.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(draw(size));
    return icon;
}

} // namespace

namespace Icons {

QIcon program()
{
    // A function-local static is built at the first call only, and every later call returns that
    // same icon.
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            result.addPixmap(programPicture(size));
        return result;
    }();
    return icon;
}

QIcon smallIcon(const QString &key)
{
    static const QHash<QString, QIcon> icons = {
        {QStringLiteral("closed"), iconFrom([](int s) { return folder(s, false); })},
        {QStringLiteral("open"), iconFrom([](int s) { return folder(s, true); })},
        {QStringLiteral("cylinder"), iconFrom(cylinder)},
        {QStringLiteral("leaf"), iconFrom(leaf)},
        {QStringLiteral("smlBook"), iconFrom(book)},
    };
    // An unknown key gives a null QIcon, which shows no picture.
    return icons.value(key);
}

QIcon toolbarImage(int index)
{
    switch (index) {
    case 1:
        return iconFrom(stopPicture);
    case 2:
        return iconFrom([](int s) { return runPicture(s, true); });
    case 4:
        return iconFrom([](int s) { return runPicture(s, false); });
    default:
        // Any index not handled, 3 included, gives a null icon.
        return {};
    }
}

} // namespace Icons
