// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/fileidentity.h"

#include <QString>

// The bytes a document's file held when they were read or saved, known by the file's identity
// then and their checksum, and whether the file still holds them. A plain value, for any thread:
// what stands on those bytes (a journal of edits made to them) looks at the file as often as it
// needs to, away from the window.
//
// Unlike FileChangeWatch, which tells the user of a change and so counts a file out of reach as
// unchanged, this counts as changed whatever it cannot confirm: a file that cannot be read now
// cannot be relied on either.
class FileBaseline {
public:
    FileBaseline(QString path, const FileIdentity &identity)
        : m_path(std::move(path)), m_identity(identity)
    {}

    const QString &path() const { return m_path; }
    const FileIdentity &identity() const { return m_identity; }

    // Whether the file at the path still holds the bytes. A stat that finds it as it was costs
    // next to nothing; one that does not is settled by the bytes themselves, so that a file
    // merely touched, or replaced by an identical copy, keeps serving: it is known by its new
    // identity from then on.
    bool stillHolds();

private:
    QString m_path;
    FileIdentity m_identity;
};
