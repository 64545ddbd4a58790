#pragma once

#include "platform/screenpainter.h"

class FakeScreenPainter : public ScreenPainter {};
