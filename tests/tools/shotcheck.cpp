// shotcheck: looks at screenshots for the real-display tests.
//   shotcheck find IMAGE WIDTH HEIGHT #RRGGBB
//       prints "X Y" of a rectangle of that size outlined in black and filled with that colour,
//       and exits 0; exits 1 when there is none.
//   shotcheck differ IMAGE1 IMAGE2 [X Y WIDTH HEIGHT]
//       prints the per cent of pixels that differ between the two, in the area or everywhere.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cstdio>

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
    if (args.size() == 6 && args[1] == QLatin1String("find")) {
        const QImage image(args[2]);
        if (image.isNull())
            return 2;
        return find(image.convertToFormat(QImage::Format_RGB32), args[3].toInt(), args[4].toInt(),
                    QColor::fromString(args[5]).rgb());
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
