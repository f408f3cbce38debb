// Draws the workbench's pictures: the three parts of the logo band and the program icon.
//   kxsoap_draw_logo OUTDIR    (run under QT_QPA_PLATFORM=offscreen on a machine without display)
// The PNG files in this folder were made with it; build the target and run it to redraw them.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr int BandHeight = 78;
const QColor Top(0x14, 0x3f, 0x6b);
const QColor Bottom(0x0a, 0x22, 0x3d);
const QColor Accent(0xf2, 0xa5, 0x41);
const QColor Pale(0xb9, 0xd6, 0xf0);

// The band's background: the same vertical gradient in every part, so the stretched middle
// part joins the other two without a seam, and an accent line along the bottom.
void PaintBand(QPainter& P, int Width) {
  QLinearGradient shade(0, 0, 0, BandHeight);
  shade.setColorAt(0, Top);
  shade.setColorAt(1, Bottom);
  P.fillRect(0, 0, Width, BandHeight, shade);
  P.fillRect(0, BandHeight - 3, Width, 3, Accent);
}

// An envelope with a round seal over its flap.
void PaintSealedEnvelope(QPainter& P, const QRectF& Box) {
  P.setRenderHint(QPainter::Antialiasing);
  const qreal w = Box.width(), h = Box.height();
  QRectF body(Box.left(), Box.top() + h * 0.18, w, h * 0.64);
  P.setPen(QPen(Qt::white, w * 0.04, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(QColor(0xf4, 0xf8, 0xfc));
  P.drawRoundedRect(body, w * 0.06, w * 0.06);
  QPainterPath flap;
  flap.moveTo(body.topLeft());
  flap.lineTo(body.center().x(), body.top() + body.height() * 0.58);
  flap.lineTo(body.topRight());
  P.setPen(QPen(QColor(0x5a, 0x7d, 0xa3), w * 0.035, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  P.drawPath(flap);
  const QPointF c(body.center().x(), body.top() + body.height() * 0.62);
  const qreal r = w * 0.2;
  P.setPen(QPen(QColor(0xb3, 0x5d, 0x12), w * 0.02));
  P.setBrush(Accent);
  P.drawEllipse(c, r, r);
  // A check mark in the seal: the envelope is signed.
  QPainterPath check;
  check.moveTo(c.x() - r * 0.45, c.y() + r * 0.02);
  check.lineTo(c.x() - r * 0.1, c.y() + r * 0.38);
  check.lineTo(c.x() + r * 0.5, c.y() - r * 0.36);
  P.setPen(QPen(Qt::white, r * 0.22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.drawPath(check);
}

QFont Font(int Pixels, int Weight) {
  QFont font;
  font.setFamilies({"DejaVu Sans", "Liberation Sans"});
  font.setPixelSize(Pixels);
  font.setWeight(static_cast<QFont::Weight>(Weight));
  return font;
}

QImage Left() {
  QImage image(406, BandHeight, QImage::Format_ARGB32);
  QPainter p(&image);
  PaintBand(p, image.width());
  PaintSealedEnvelope(p, QRectF(16, 8, 58, 58));
  p.setPen(Qt::white);
  p.setFont(Font(32, QFont::Bold));
  p.drawText(QRect(90, 6, 300, 42), Qt::AlignLeft | Qt::AlignVCenter, "kxsoap");
  p.setPen(Pale);
  p.setFont(Font(12, QFont::Normal));
  p.drawText(QRect(92, 46, 310, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromUtf8("SOAP \u00b7 WS-Security \u00b7 XML Signature"));
  return image;
}

QImage Middle() {
  QImage image(16, BandHeight, QImage::Format_ARGB32);
  QPainter p(&image);
  PaintBand(p, image.width());
  return image;
}

QImage Right() {
  QImage image(209, BandHeight, QImage::Format_ARGB32);
  QPainter p(&image);
  PaintBand(p, image.width());
  p.setPen(Qt::white);
  p.setFont(Font(15, QFont::DemiBold));
  p.drawText(QRect(0, 14, 193, 24), Qt::AlignRight | Qt::AlignVCenter, "Signing workbench");
  p.setPen(Pale);
  p.setFont(Font(11, QFont::Normal));
  p.drawText(QRect(0, 40, 193, 18), Qt::AlignRight | Qt::AlignVCenter,
             QString::fromUtf8("user guide \u203a"));
  return image;
}

QImage Icon() {
  QImage image(256, 256, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient shade(0, 0, 0, 256);
  shade.setColorAt(0, Top);
  shade.setColorAt(1, Bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  PaintSealedEnvelope(p, QRectF(40, 36, 176, 176));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kxsoap_draw_logo OUTDIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const bool ok = Left().save(dir + "/logo-left.png") && Middle().save(dir + "/logo-middle.png") &&
                  Right().save(dir + "/logo-right.png") &&
                  Icon().save(dir + "/kxsoap-workbench.png");
  return ok ? 0 : 1;
}
