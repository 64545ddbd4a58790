// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/saveerror.h"

#include "documents/localfilename.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace {

// Turns the outcome of a save into translated sentences for the user. The text has two halves, the
// cause and the state of the file afterwards, which detail joins and a caller can also take
// singly. System errors go on to systemCause, which picks the words by errno value. Every fixed
// sentence passes through this function, so all are looked up under the one context
// "SaveErrorText".
QString tr(const char *text)
{
    return QCoreApplication::translate("SaveErrorText", text);
}

// Tells failures apart by error code; the step's name matters only for EIO, where a step beginning
// with "sync", such as "sync the backup", gets its own sentence.
QString systemCause(const SystemError &error)
{
    // A sync that failed: the disk did not take what was written, whatever it says about it.
    const bool sync = std::strncmp(error.step(), "sync", 4) == 0;
    switch (error.code()) {
    case ENOSPC:
        return tr("The disk is full.");
    case EDQUOT:
        return tr("Your share of the disk (the disk quota) is used up.");
    case EFBIG:
        return tr("The file would be larger than this system allows.");
    case EROFS:
        return tr("The disk cannot be written to.");
    case EACCES:
    case EPERM:
        return tr("Permission to write there was refused.");
    case ENAMETOOLONG:
        return tr("The file name is too long.");
    case ENOENT:
    case ENOTDIR:
        return tr("The folder does not exist.");
    case EISDIR:
        return tr("The name is a folder's.");
    case ELOOP:
        return tr("The name leads through too many symbolic links.");
    case EIO:
        return sync ? tr("The disk reported an error and did not confirm what was written.")
                    : tr("The disk reported an error.");
    case ENOMEM:
        return tr("There is not enough memory.");
    default:
        // A code without a sentence above still gives the user something: the system's own
        // description fills %1.
        return tr("The system reported: %1.").arg(SystemError::describe(error.code()));
    }
}

} // namespace

namespace SaveErrorText {

QString cause(const TextFileWriter::Outcome &outcome)
{
    using Why = TextFileWriter::Outcome::Why;
    // The switch has no default, so a compiler can warn when a new Why gets no sentence; the
    // return below it covers such a value at run time with an empty string.
    switch (outcome.why) {
    case Why::None:
        return QString();
    case Why::System:
        return systemCause(outcome.error);
    case Why::NoName:
        return tr("The name leads to no file (its symbolic links go round in a circle).");
    case Why::NotRegular:
        return tr("The name is not a plain file's.");
    case Why::ReadOnly:
        return tr("The file is read-only.");
    case Why::ChangedMeanwhile:
        return tr("Another program replaced the file while it was being saved.");
    case Why::NoBackup:
        // Want of room is told apart because the user can act on it by freeing space.
        return outcome.error.isNoRoom()
                   ? tr("The disk is full: there is no room for the copy of the old file that "
                        "must be kept while it is written over.")
                   : tr("No copy of the old file could be kept while it is written over.");
    case Why::TextUnreadable:
        return tr("Part of the text could no longer be read from the file it came from, which "
                  "another program has changed.");
    }
    return QString();
}

QString fileAfter(const TextFileWriter::Outcome &outcome)
{
    using File = TextFileWriter::Outcome::File;
    switch (outcome.file) {
    case File::Unchanged:
        // Unchanged covers a new name too: where no file existed before the save, there is none to
        // call unchanged.
        return outcome.existed ? tr("The file on disk is unchanged.") : tr("No file was written.");
    case File::NotConfirmed:
        return tr("The file on disk holds the new text, but the disk did not confirm that it is "
                  "kept: a power cut may take it. The text stays unsaved here.");
    case File::Damaged:
        // The only case that reads keptBackup, so an outcome marked Damaged must carry the
        // backup's path.
        return tr("The file on disk could not be put back as it was. A copy of its old contents "
                  "is kept in:\n\n%1")
            .arg(LocalFileName::displayed(outcome.keptBackup));
    }
    return QString();
}

QString detail(const TextFileWriter::Outcome &outcome)
{
    const QString first = cause(outcome);
    const QString second = fileAfter(outcome);
    // An empty cause, as Why::None gives, leaves no leading space. ENOSPC with an existing file
    // left alone reads "The disk is full. The file on disk is unchanged."
    return first.isEmpty() ? second : first + QLatin1Char(' ') + second;
}

} // namespace SaveErrorText
