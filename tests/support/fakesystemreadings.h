#pragma once

#include "platform/systemreadings.h"

class FakeSystemReadings : public SystemReadings {};
