// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/waylandoverlaypainter.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// A child window of the one the drawing is for: on Wayland, a subsurface of it.
class OverlayWindow : public QWindow {
public:
    OverlayWindow(QWindow *parent, const QRect &geometry) : QWindow(parent), m_store(this)
    {
        setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                 Qt::WindowDoesNotAcceptFocus);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        setFormat(format);
        setSurfaceType(QSurface::RasterSurface);
        setGeometry(geometry);
        // Qt 6.4 does not give a Wayland surface an empty input region for the flag above; a
        // mask that lies wholly outside the surface does, and clicks go to what is beneath.
        setMask(QRegion(-1, -1, 1, 1));
        m_store.resize(geometry.size());
        parent->installEventFilter(this);
    }

    // Qt's Wayland platform (6.4) may still hand a frame callback, on its event thread, to a
    // window it has just destroyed: a surface that showed frames a moment ago is hidden, which
    // ends its callbacks while the window still exists, let go of by the window it belongs to,
    // and deleted only once no callback can be on its way. Also when that window closes first.
    void retire()
    {
        if (m_retired)
            return;
        m_retired = true;
        if (QWindow *owner = parent())
            owner->removeEventFilter(this);
        hide();
        setParent(nullptr);
        QTimer::singleShot(RetireMs, this, [this] { delete this; });
    }
    bool retired() const { return m_retired; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == parent())
            retire();
        return false;
    }

public:
    void showImage(const QImage &image)
    {
        const QRect all(QPoint(), size());
        m_store.beginPaint(all);
        QPainter painter(m_store.paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(), image);
        painter.end();
        m_store.endPaint();
        m_store.flush(all);
    }

private:
    static constexpr int RetireMs = 1000;
    QBackingStore m_store;
    bool m_retired = false;
};

QPoint scaled(const QPoint &p, double ratio)
{
    return QPoint(int(std::lround(p.x() * ratio)), int(std::lround(p.y() * ratio)));
}

} // namespace

WaylandOverlayPainter::WaylandOverlayPainter()
{
    m_linger.setSingleShot(true);
    m_linger.setInterval(LingerMs);
    QObject::connect(&m_linger, &QTimer::timeout, &m_linger, [this] { removeOverlay(); });
}

WaylandOverlayPainter::~WaylandOverlayPainter()
{
    removeOverlay();
}

QWindow *WaylandOverlayPainter::overlay() const
{
    // One retired, as its window closed, is that window's no longer.
    const auto *window = static_cast<const OverlayWindow *>(m_overlay.data());
    return window && !window->retired() ? m_overlay.data() : nullptr;
}

bool WaylandOverlayPainter::begin(const QColor &fill, const QRect &, const QWidget *window)
{
    end();
    removeOverlay();
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !window ||
        !window->isVisible() || !window->windowHandle())
        return false;
    QWindow *parent = window->windowHandle();
    const QMargins frame = parent->frameMargins();
    const QRect outer = window->frameGeometry();
    const double ratio = parent->devicePixelRatio();
    m_origin = scaled(outer.topLeft(), ratio);
    m_ratio = ratio;
    m_canvas = QImage(outer.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(Qt::transparent);
    m_fill = fill.toRgb();
    m_fill.setAlpha(255);
    m_unsent = QRegion();
    m_overlay = new OverlayWindow(parent, QRect(QPoint(-frame.left(), -frame.top()), outer.size()));
    m_overlay->show();
    // A subsurface takes its place when the window it belongs to next commits.
    const_cast<QWidget *>(window)->repaint();
    m_drawing = true;
    return true;
}

void WaylandOverlayPainter::drawRectangle(const QRect &rect)
{
    if (!m_drawing || rect.isEmpty())
        return;
    const QRect local = rect.translated(-m_origin);
    // The outline is a pixel of the screen wide: at a scale of 2 two pixels of the drawing. A
    // compositor at a fractional scale (1.5) shows a drawing made at the next whole scale
    // smaller, where a line of one pixel of the drawing is less than one of the screen and
    // partly disappears.
    const int t = std::max(1, int(std::ceil(m_ratio)));
    QPainter painter(&m_canvas);
    painter.fillRect(local.adjusted(t, t, -t, -t), m_fill);
    painter.fillRect(QRect(local.left(), local.top(), local.width(), t), Qt::black);
    painter.fillRect(QRect(local.left(), local.bottom() - t + 1, local.width(), t), Qt::black);
    painter.fillRect(QRect(local.left(), local.top(), t, local.height()), Qt::black);
    painter.fillRect(QRect(local.right() - t + 1, local.top(), t, local.height()), Qt::black);
    m_unsent += local;
}

void WaylandOverlayPainter::present()
{
    if (!m_drawing || m_unsent.isEmpty() || !overlay())
        return;
    QImage shown = m_canvas;
    shown.setDevicePixelRatio(m_ratio);
    static_cast<OverlayWindow *>(m_overlay.data())->showImage(shown);
    // Qt sends the new frame to the compositor only when it next talks to it; a round trip
    // sends it now.
    QGuiApplication::sync();
    m_unsent = QRegion();
}

void WaylandOverlayPainter::end()
{
    if (!m_drawing)
        return;
    present();
    m_drawing = false;
    m_linger.start();
}

void WaylandOverlayPainter::removeOverlay()
{
    m_linger.stop();
    // The window it belongs to may have taken it along already.
    if (overlay())
        static_cast<OverlayWindow *>(m_overlay.data())->retire();
    m_overlay = nullptr;
    m_canvas = QImage();
}
