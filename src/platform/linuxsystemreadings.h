#pragma once

#include "platform/systemreadings.h"

class LinuxSystemReadings : public SystemReadings {};
