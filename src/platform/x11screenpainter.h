// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screenpainter.h"

#include <cstdint>

struct xcb_connection_t;

// Draws on the X11 root window through the application's own XCB connection: what a bare X
// server without a compositor shows. Elsewhere (Wayland, the offscreen platform) begin() fails
// and nothing is drawn.
class X11ScreenPainter : public ScreenPainter {
public:
    X11ScreenPainter() = default;
    ~X11ScreenPainter() override;
    X11ScreenPainter(const X11ScreenPainter &) = delete;
    X11ScreenPainter &operator=(const X11ScreenPainter &) = delete;

    bool begin(const QColor &fill, const QRect &bounds, const QWidget *window) override;
    void drawRectangle(const QRect &rect) override;
    void present() override;
    void end() override;
    std::optional<QMargins> frameExtents(QWidget &window) override;

private:
    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_gc = 0;
    std::uint32_t m_colormap = 0;
    std::uint32_t m_fillPixel = 0;
    std::uint32_t m_blackPixel = 0;
    bool m_fillAllocated = false;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
};
