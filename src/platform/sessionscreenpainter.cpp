// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sessionscreenpainter.h"

#include "platform/x11desktop.h"

#include <QGuiApplication>

#include <utility>

// Forwards each drawing call to one of three member painters, chosen afresh from the state of the
// session when a drawing begins. begin() keeps the choice in m_current, and the calls that follow
// go to that painter even if a compositing manager starts or stops in the middle of a drawing.
// needsShownWindow() and frameExtents() ask the session again instead and leave m_current alone,
// so they can be called before any begin().
SessionScreenPainter::Way SessionScreenPainter::currentWay()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return Way::WaylandOverlay;
    // Asked at every drawing: a compositing manager may be started or stopped at any time.
    if (xcb_connection_t *connection = X11Desktop::connection())
        return X11Desktop::compositorRunning(connection) ? Way::X11Overlay : Way::Root;
    return Way::None;
}

ScreenPainter *SessionScreenPainter::painterFor(Way way)
{
    // Casting const away is sound here because this overload runs only on a non-const object,
    // whose painters are members of it.
    return const_cast<ScreenPainter *>(std::as_const(*this).painterFor(way));
}

const ScreenPainter *SessionScreenPainter::painterFor(Way way) const
{
    switch (way) {
    case Way::Root:
        return &m_root;
    case Way::X11Overlay:
        return &m_x11Overlay;
    case Way::WaylandOverlay:
        return &m_waylandOverlay;
    case Way::None:
        break;
    }
    return nullptr;
}

bool SessionScreenPainter::begin(const QColor &fill, const QRect &bounds, const QWidget *window)
{
    // The painter of the last drawing is ended before m_current changes, since it may not be the
    // one chosen next.
    end();
    m_current = painterFor(currentWay());
    return m_current && m_current->begin(fill, bounds, window);
}

void SessionScreenPainter::drawRectangle(const QRect &rect)
{
    if (m_current)
        m_current->drawRectangle(rect);
}

void SessionScreenPainter::present()
{
    if (m_current)
        m_current->present();
}

void SessionScreenPainter::end()
{
    if (m_current)
        m_current->end();
}

bool SessionScreenPainter::showsInFrames() const
{
    return m_current && m_current->showsInFrames();
}

bool SessionScreenPainter::needsShownWindow() const
{
    const ScreenPainter *painter = painterFor(currentWay());
    return painter && painter->needsShownWindow();
}

std::optional<QMargins> SessionScreenPainter::frameExtents(QWidget &window)
{
    ScreenPainter *painter = painterFor(currentWay());
    return painter ? painter->frameExtents(window) : std::nullopt;
}
