#pragma once

// Figures of the computer for the System Info window.
class SystemReadings {
public:
    virtual ~SystemReadings() = default;
};
