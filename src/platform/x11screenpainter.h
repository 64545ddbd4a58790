#pragma once

#include "platform/screenpainter.h"

class X11ScreenPainter : public ScreenPainter {};
