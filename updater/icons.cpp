/*
 * Draws the updater's icons with QPainter at run time. drawn renders one painting function at five
 * square sizes on transparent pixmaps and gathers them into one QIcon. The three icon functions
 * supply only their shapes, given as fractions of the side length s.
 */
#include "icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace {

QIcon drawn(const std::function<void(QPainter&, int)>& draw) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, size);
        // Painting is ended before the pixmap goes to the icon, so the icon receives the finished
        // image.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

QIcon updaterAppIcon() {
    return drawn([](QPainter& p, int s) {
        // A chip with an arrow into it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 120, 215));
        // The rounded square is inset by 6% on each side and its corner radius is 18% of the side.
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
        p.setBrush(Qt::white);
        QPainterPath arrow;
        // At s = 32, the shaft spans x 13.44 to 18.56 and runs down to y 16. There the head widens
        // to x 8.32 to 23.68 and closes at its tip at y 25.6.
        arrow.moveTo(s * 0.42, s * 0.18);
        arrow.lineTo(s * 0.58, s * 0.18);
        arrow.lineTo(s * 0.58, s * 0.50);
        arrow.lineTo(s * 0.74, s * 0.50);
        arrow.lineTo(s * 0.50, s * 0.80);
        arrow.lineTo(s * 0.26, s * 0.50);
        arrow.lineTo(s * 0.42, s * 0.50);
        arrow.closeSubpath();
        p.drawPath(arrow);
    });
}

QIcon startIcon() {
    return drawn([](QPainter& p, int s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
        p.setBrush(Qt::white);
        QPolygonF play;
        // The triangle's left edge sits at 38% of the width and its point at 74%, centred
        // vertically.
        play << QPointF(s * 0.38, s * 0.27) << QPointF(s * 0.74, s * 0.5)
             << QPointF(s * 0.38, s * 0.73);
        p.drawPolygon(play);
    });
}

QIcon stopIcon() {
    return drawn([](QPainter& p, int s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
        p.setBrush(Qt::white);
        // The square is 36% of the side and starts at 32%, so its centre lies at the icon's
        // centre.
        p.drawRect(QRectF(s * 0.32, s * 0.32, s * 0.36, s * 0.36));
    });
}
