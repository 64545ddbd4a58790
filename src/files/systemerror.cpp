// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/systemerror.h"

#include <cerrno>
#include <cstring>

SystemError SystemError::last(const char *step)
{
    // A call that failed without saying why is still a failure.
    return SystemError(step, errno != 0 ? errno : EIO);
}

QString SystemError::message() const
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(m_step), describe(m_code));
}

bool SystemError::isNoRoom() const
{
    return m_code == ENOSPC || m_code == EDQUOT;
}

QString SystemError::describe(int code)
{
    char buffer[256];
    // The GNU form: gives the text, in the buffer or a static one of its own.
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}
