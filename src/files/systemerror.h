// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A failed system call: which step of the work it was, in the program's own words, and the
// system's error number. Empty (no error) when nothing failed. Safe to make and read on any
// thread: the system's description is read with strerror_r, never strerror.
class SystemError {
public:
    SystemError() = default;
    SystemError(const char *step, int code) : m_step(step), m_code(code) {}
    // The error errno holds now.
    static SystemError last(const char *step);

    explicit operator bool() const { return m_code != 0; }
    int code() const { return m_code; }
    const char *step() const { return m_step; }
    // "step: the system's description", for a diagnosis.
    QString message() const;
    // The disk or the user's quota is full.
    bool isNoRoom() const;

    // The system's description of an error number, in the user's language.
    static QString describe(int code);

private:
    const char *m_step = "";
    int m_code = 0;
};
