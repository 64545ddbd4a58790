// SPDX-License-Identifier: GPL-3.0-or-later
// shotcheck: looks at screenshots for the real-display tests.
//   shotcheck find IMAGE WIDTH HEIGHT #RRGGBB
//       prints "X Y" of a rectangle of that size outlined in black and filled with that colour,
//       and exits 0; exits 1 when there is none.
//   shotcheck find IMAGE WIDTH HEIGHT #RRGGBB SCALE
//       the same for a rectangle drawn in a buffer that the compositor shows scaled by SCALE
//       (0.75: drawn at 2 and shown at 1.5): its size within two pixels of SCALE times the one
//       given, its outline a dark band of up to two pixels, its inside near that colour.
//   shotcheck differ IMAGE1 IMAGE2 [X Y WIDTH HEIGHT]
//       prints the per cent of pixels that differ between the two, in the area or everywhere.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool outlined(const QImage &image, int x, int y, int w, int h, QRgb fill)
{
    constexpr QRgb black = 0;
    fill &= 0xffffff;
    const auto at = [&](int px, int py) { return image.pixel(px, py) & 0xffffff; };
    // Cheap corners first, then every border and a cross of the inside.
    if (at(x + w - 1, y) != black || at(x, y + h - 1) != black || at(x + w - 1, y + h - 1) != black)
        return false;
    for (int i = 0; i < w; ++i) {
        if (at(x + i, y) != black || at(x + i, y + h - 1) != black)
            return false;
    }
    for (int j = 0; j < h; ++j) {
        if (at(x, y + j) != black || at(x + w - 1, y + j) != black)
            return false;
    }
    if (w < 3 || h < 3)
        return true;
    for (int i = 1; i < w - 1; ++i) {
        if (at(x + i, y + h / 2) != fill)
            return false;
    }
    for (int j = 1; j < h - 1; ++j) {
        if (at(x + w / 2, y + j) != fill)
            return false;
    }
    return true;
}

int find(const QImage &image, int w, int h, QRgb fill)
{
    for (int y = 0; y + h <= image.height(); ++y) {
        for (int x = 0; x + w <= image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == 0 && outlined(image, x, y, w, h, fill)) {
                std::printf("%d %d\n", x, y);
                return 0;
            }
        }
    }
    std::fprintf(stderr, "shotcheck: no %dx%d rectangle filled with #%06x\n", w, h,
                 fill & 0xffffff);
    return 1;
}

bool dark(const QImage &image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80;
}

bool near(QRgb p, QRgb fill)
{
    return std::abs(qRed(p) - qRed(fill)) <= 24 && std::abs(qGreen(p) - qGreen(fill)) <= 24 &&
           std::abs(qBlue(p) - qBlue(fill)) <= 24;
}

bool outlinedLoosely(const QImage &image, int x, int y, int w, int h, QRgb fill)
{
    const auto band = [&](int px, int py, int dx, int dy) {
        return dark(image, px, py) || dark(image, px + dx, py + dy);
    };
    for (int i = 0; i < w; ++i) {
        if (!band(x + i, y, 0, 1) || !band(x + i, y + h - 1, 0, -1))
            return false;
    }
    for (int j = 0; j < h; ++j) {
        if (!band(x, y + j, 1, 0) || !band(x + w - 1, y + j, -1, 0))
            return false;
    }
    for (int i = 3; i < w - 3; ++i) {
        if (!near(image.pixel(x + i, y + h / 2), fill))
            return false;
    }
    for (int j = 3; j < h - 3; ++j) {
        if (!near(image.pixel(x + w / 2, y + j), fill))
            return false;
    }
    return true;
}

int findScaled(const QImage &image, int w, int h, QRgb fill, double scale)
{
    constexpr int Slack = 2;
    const int sw = int(std::lround(w * scale));
    const int sh = int(std::lround(h * scale));
    for (int y = 0; y + sh - Slack <= image.height(); ++y) {
        for (int x = 0; x + sw - Slack <= image.width(); ++x) {
            if (!dark(image, x, y))
                continue;
            for (int ww = sw - Slack; ww <= sw + Slack; ++ww) {
                for (int hh = sh - Slack; hh <= sh + Slack; ++hh) {
                    if (x + ww <= image.width() && y + hh <= image.height() && ww > 6 && hh > 6 &&
                        outlinedLoosely(image, x, y, ww, hh, fill)) {
                        std::printf("%d %d\n", x, y);
                        return 0;
                    }
                }
            }
        }
    }
    std::fprintf(stderr, "shotcheck: no %dx%d rectangle filled with #%06x\n", sw, sh,
                 fill & 0xffffff);
    return 1;
}

int differ(const QImage &a, const QImage &b, QRect area)
{
    area &= a.rect() & b.rect();
    if (area.isEmpty()) {
        std::printf("0\n");
        return 0;
    }
    qint64 changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            changed += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    }
    std::printf("%.2f\n", 100.0 * double(changed) / (double(area.width()) * area.height()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 6 || args.size() == 7) && args[1] == QLatin1String("find")) {
        const QImage image(args[2]);
        if (image.isNull())
            return 2;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        const QRgb fill = QColor::fromString(args[5]).rgb();
        const double scale = args.size() == 7 ? args[6].toDouble() : 1.0;
        if (scale != 1.0)
            return findScaled(rgb, args[3].toInt(), args[4].toInt(), fill, scale);
        return find(rgb, args[3].toInt(), args[4].toInt(), fill);
    }
    if ((args.size() == 4 || args.size() == 8) && args[1] == QLatin1String("differ")) {
        const QImage a(args[2]);
        const QImage b(args[3]);
        if (a.isNull() || b.isNull())
            return 2;
        const QRect area = args.size() == 8 ? QRect(args[4].toInt(), args[5].toInt(),
                                                    args[6].toInt(), args[7].toInt())
                                            : a.rect();
        return differ(a.convertToFormat(QImage::Format_RGB32),
                      b.convertToFormat(QImage::Format_RGB32), area);
    }
    std::fprintf(stderr, "usage: shotcheck find IMAGE W H #RRGGBB | differ A B [X Y W H]\n");
    return 2;
}
