// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The files opened during the run, each once, in the order in which they were first opened.
// Names are compared exactly (case-sensitive), as written; the list only grows.
class FileHistory {
public:
    // False when name is listed already.
    bool add(const QString &name);
    bool contains(const QString &name) const { return m_known.contains(name); }
    qsizetype count() const { return m_names.size(); }
    const QString &at(qsizetype index) const { return m_names.at(index); }
    const QStringList &names() const { return m_names; }

private:
    QStringList m_names;
    QSet<QString> m_known; // keeps the duplicate check cheap when thousands are listed
};
