#pragma once

// Drawing directly on the screen, outside the program's windows.
class ScreenPainter {
public:
    virtual ~ScreenPainter() = default;
};
