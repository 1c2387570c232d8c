/*
 * DrawTreeImage draws each tree image as a 16×16 pixmap on a transparent background with
 * antialiasing, and wraps it in a QIcon. One helper draws each image. All coordinates are pixels
 * inside that square.
 */
#include "logconfig/TreeImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace logconfig {

namespace {

void drawComputer(QPainter& p) {
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(1, 1, 13, 10); // screen case
    p.setBrush(QColor(30, 90, 170));
    p.drawRect(3, 3, 9, 6); // screen
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(6, 11, 3, 2); // neck
    p.drawRect(3, 13, 9, 2); // foot
}

void drawDisc(QPainter& p) {
    p.setPen(QColor(60, 60, 60));
    // The gradient's centre (6,6) lies above and to the left of the disc's centre (8,8), so the
    // light part falls toward the top left.
    QRadialGradient g(QPointF(6, 6), 9);
    g.setColorAt(0, QColor(250, 250, 255));
    g.setColorAt(0.6, QColor(190, 205, 230));
    g.setColorAt(1, QColor(150, 160, 200));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 4, 4)); // hole
}

void drawNotepad(QPainter& p) {
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(255, 250, 200));
    p.drawRect(1, 2, 10, 13); // sheet
    p.setPen(QColor(120, 150, 200));
    for (int y = 5; y <= 13; y += 2)
        p.drawLine(3, y, 9, y); // ruled lines
    p.setPen(QColor(200, 40, 40));
    p.drawLine(1, 2, 11, 2); // binding
    // Pencil, slanting across the sheet's corner.
    QPainterPath pencil;
    // The pencil is a closed six-point outline running from the top-right corner down to its point
    // at (7,11), over the sheet.
    pencil.moveTo(15, 1);
    pencil.lineTo(15.5, 3);
    pencil.lineTo(8.5, 10);
    pencil.lineTo(7, 11);
    pencil.lineTo(7.5, 9);
    pencil.lineTo(14, 1);
    pencil.closeSubpath();
    p.setPen(QColor(90, 60, 20));
    p.setBrush(QColor(240, 170, 40));
    p.drawPath(pencil);
}

void drawSignal(QPainter& p) {
    p.setPen(QColor(90, 0, 0));
    QRadialGradient g(QPointF(6, 6), 8);
    g.setColorAt(0, QColor(255, 170, 170));
    g.setColorAt(0.5, QColor(230, 20, 20));
    g.setColorAt(1, QColor(150, 0, 0));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 12, 12));
}

} // namespace

QIcon DrawTreeImage(TTreeImage image) {
    QPixmap pixmap(16, 16);
    // Without the fill the pixmap's contents are undefined, and the corners would not be
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case ImageComputer:
        drawComputer(p);
        break;
    case ImageDisc:
        drawDisc(p);
        break;
    case ImageNotepad:
        drawNotepad(p);
        break;
    case ImageSignal:
    // TreeImageCount draws the signal image too, so every enum value yields an image.
    case TreeImageCount:
        drawSignal(p);
        break;
    }
    // The painter is ended before the pixmap is handed to QIcon.
    p.end();
    return QIcon(pixmap);
}

} // namespace logconfig
