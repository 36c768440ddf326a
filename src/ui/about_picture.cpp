/*
 * Paints the About picture onto a transparent pixmap with one QPainter, in back-to-front order so
 * that each later shape covers the earlier ones: ground shadows, the card, the folder's back, a
 * tilted photo inside the folder, the arrow, then the folder's front. The helpers share only the
 * painter. Each sets its own pen and brush before drawing and leaves them changed afterwards. Only
 * Shadow and Photo save and restore the painter's state.
 */
#include "ui/about_picture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QtMath>

namespace ff {
namespace {

// The x coordinates are both 0, so the colour varies only with y in the painter's coordinates:
// from at top, to at bottom, whatever the shape's width.
QLinearGradient Vertical(qreal top, qreal bottom, const QColor& from, const QColor& to) {
  QLinearGradient gradient(0, top, 0, bottom);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// A soft shadow on the ground under an object.
void Shadow(QPainter& p, const QRectF& ellipse) {
  // A radial gradient is circular, so it is built with radius width/2 and then squashed vertically
  // into the ellipse below.
  QRadialGradient gradient(ellipse.center(), ellipse.width() / 2);
  gradient.setColorAt(0, QColor(0, 0, 0, 70));
  gradient.setColorAt(1, QColor(0, 0, 0, 0));
  p.save();
  p.translate(ellipse.center());
  // The scale is applied about the centre, so the centre stays put. Example: for 44×9 the y scale
  // is 9/44 ≈ 0.205, so the circle of radius 22 comes out 44 wide and 9 high.
  p.scale(1, ellipse.height() / ellipse.width());
  p.translate(-ellipse.center());
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawEllipse(ellipse.center(), ellipse.width() / 2, ellipse.width() / 2);
  p.restore();
}

// A small photograph: blue sky, a sun and green hills in a white border.
void Photo(QPainter& p, const QRectF& frame) {
  p.setPen(QPen(QColor(120, 130, 145), 0.8));
  p.setBrush(QColor(252, 252, 250));
  p.drawRoundedRect(frame, 1, 1);
  // A 2-unit inset on every side leaves the white border around the scene.
  const QRectF view = frame.adjusted(2, 2, -2, -2);
  p.save();
  // The clip is undone by restore at the end, so the caller's painter keeps no clip.
  p.setClipRect(view);
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(view.top(), view.bottom(), QColor(96, 164, 232), QColor(190, 226, 250)));
  p.drawRect(view);
  p.setBrush(QColor(255, 206, 64));
  p.drawEllipse(QPointF(view.right() - view.width() * 0.25, view.top() + view.height() * 0.3),
                view.height() * 0.16, view.height() * 0.16);
  QPainterPath far;
  far.moveTo(view.left(), view.bottom() - view.height() * 0.25);
  far.quadTo(view.left() + view.width() * 0.3, view.top() + view.height() * 0.25,
             view.left() + view.width() * 0.65, view.bottom() - view.height() * 0.2);
  far.lineTo(view.left() + view.width() * 0.65, view.bottom());
  far.lineTo(view.left(), view.bottom());
  p.setBrush(QColor(74, 150, 88));
  p.drawPath(far);
  // Drawn after the far hill, so it overlaps that hill's right side.
  QPainterPath near;
  near.moveTo(view.left() + view.width() * 0.25, view.bottom());
  near.quadTo(view.left() + view.width() * 0.7, view.top() + view.height() * 0.4, view.right(),
              view.bottom() - view.height() * 0.3);
  near.lineTo(view.right(), view.bottom());
  p.setBrush(QColor(52, 124, 70));
  p.drawPath(near);
  p.restore();
}

// The memory card: a dark blue body with a cut corner, gold contacts and a
// photo on its label.
void Card(QPainter& p) {
  // The corner from (38,8) to (47,17) is the cut one; the quadTo calls round the bottom corners
  // with a radius of 2.
  QPainterPath body;
  body.moveTo(12, 8);
  body.lineTo(38, 8);
  body.lineTo(47, 17);
  body.lineTo(47, 64);
  body.quadTo(47, 66, 45, 66);
  body.lineTo(14, 66);
  body.quadTo(12, 66, 12, 64);
  body.closeSubpath();
  p.setPen(QPen(QColor(18, 38, 76), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Vertical(8, 66, QColor(66, 116, 190), QColor(30, 62, 124)));
  p.drawPath(body);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(236, 196, 84));
  // Contacts start at x 16, 22, 28 and 34; each is 4 wide with gaps of 2, so the last ends at 38,
  // where the cut corner begins.
  for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(16 + i * 6, 11, 4, 10), 0.8, 0.8);
  Photo(p, QRectF(15.5, 31, 28, 22));
  p.setPen(QPen(QColor(160, 186, 224), 1.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(18, 59), QPointF(36, 59));
}

// The folder's back with its tab.
void FolderBack(QPainter& p) {
  QPainterPath back;
  back.moveTo(80, 64);
  back.lineTo(80, 27);
  back.quadTo(80, 25, 82, 25);
  back.lineTo(93, 25);
  back.lineTo(97, 29);
  back.lineTo(122, 29);
  back.quadTo(124, 29, 124, 31);
  back.lineTo(124, 64);
  back.closeSubpath();
  p.setPen(QPen(QColor(150, 96, 18), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Vertical(25, 64, QColor(226, 160, 48), QColor(196, 130, 30)));
  p.drawPath(back);
}

// The folder's front, slightly lower, in front of what it holds.
void FolderFront(QPainter& p) {
  QPainterPath front;
  // A trapezoid narrower at the bottom; its top at y 40 sits below the back's tab (y 25–29), so
  // the back shows above it.
  front.moveTo(78, 40);
  front.lineTo(126, 40);
  front.lineTo(123, 66);
  front.lineTo(81, 66);
  front.closeSubpath();
  p.setPen(QPen(QColor(150, 96, 18), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Vertical(40, 66, QColor(255, 214, 110), QColor(240, 170, 52)));
  p.drawPath(front);
  p.setPen(QPen(QColor(255, 236, 180), 1));
  p.drawLine(QPointF(80, 41.5), QPointF(124, 41.5));
}

// The arrow from the card over into the folder, ending behind its front.
void Arrow(QPainter& p) {
  const QPointF start(50, 40);
  const QPointF control(68, 0);
  const QPointF end(91, 31);
  QPainterPath curve;
  curve.moveTo(start);
  curve.quadTo(control, end);
  QPainterPathStroker stroker;
  stroker.setWidth(6);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath shaft = stroker.createStroke(curve);
  // The head, along the curve's direction at its end.
  const QPointF direction = end - control;
  const qreal length = std::hypot(direction.x(), direction.y());
  const QPointF along = direction / length;
  const QPointF across(-along.y(), along.x());
  // The head reaches 7 past the end and its base sits 3 behind it, making it 10 long and 16 wide.
  const QPointF tip = end + along * 7;
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(end - along * 3 + across * 8);
  head.lineTo(end - along * 3 - across * 8);
  head.closeSubpath();
  // Stop the shaft where the head begins.
  QPainterPath cut;
  // This removes the shaft's round cap around the end, so the shaft stops where the head begins.
  cut.addEllipse(end, 3.5, 3.5);
  // simplified merges shaft and head into one outline, so the pen traces the arrow once instead of
  // where the two overlap.
  const QPainterPath arrow = shaft.subtracted(cut).united(head).simplified();
  p.setPen(QPen(QColor(150, 70, 10), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Vertical(4, 48, QColor(255, 180, 70), QColor(236, 110, 20)));
  p.drawPath(arrow);
}

}  // namespace

QPixmap AboutPicture(qreal devicePixelRatio) {
  // qCeil rounds up so the pixmap covers the whole picture. At a ratio of 1.5 the height becomes
  // 112.5 → 113.
  const QSize pixels(qCeil(kAboutPictureSize.width() * devicePixelRatio),
                     qCeil(kAboutPictureSize.height() * devicePixelRatio));
  QPixmap pixmap(pixels);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new QPixmap's pixels are undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Shadow(p, QRectF(8, 63, 44, 9));
  Shadow(p, QRectF(76, 63, 54, 9));
  Card(p);
  FolderBack(p);
  p.save();
  // The photo is drawn around the origin, then moved to (110,30) and turned 10° clockwise. It
  // comes after FolderBack and before FolderFront, so it sits inside the folder.
  p.translate(110, 30);
  p.rotate(10);
  Photo(p, QRectF(-11, -11, 22, 17));
  p.restore();
  Arrow(p);
  FolderFront(p);
  return pixmap;
}

}  // namespace ff
