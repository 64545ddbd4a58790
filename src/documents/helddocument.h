// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/filechangewatch.h"
#include "documents/fileidentity.h"
#include "documents/textformat.h"

#include <QString>

#include <functional>
#include <memory>
#include <variant>

class Text;
struct FileLookup;

// The document as its file knows it: the file the text area holds as it was read or saved, that
// file's identity then, how the text goes back to bytes, the watch for changes by other
// programs, and the notice that a text read on demand can no longer read its file.
class HeldDocument {
public:
    // `damaged` is called on the GUI thread, once per source of the text, with the path of a
    // file that no longer holds what was read of it.
    explicit HeldDocument(std::function<void(const QString &path)> damaged);
    ~HeldDocument();
    HeldDocument(const HeldDocument &) = delete;
    HeldDocument &operator=(const HeldDocument &) = delete;

    // How the document goes back to bytes: learnt from the file it was read from.
    const TextFormat &format() const { return m_format; }
    // The file the text area holds unchanged since it was read or saved, and that file's
    // identity as it was then; both empty when the text came from no file.
    const QString &file() const { return m_file; }
    const FileIdentity &identity() const { return m_identity; }

    // The text area holds the bytes of `identity` that `path` held, read or written as format.
    void hold(const QString &path, const FileIdentity &identity, const TextFormat &format);
    // The text came from no file (or stands for none), and goes back to bytes as format.
    void release(const TextFormat &format = TextFormat());
    // A text recovered from a journal, named `name`, that stood on the file of that identity
    // (not known when it stood on none): held as that file's where the name is the file's.
    void holdRecovered(const QString &name, const FileIdentity &file, const TextFormat &format);

    // The caption names `name` now: changes by others are watched for in the held file, from
    // the state in which it was read or saved, while the caption names it.
    void follow(const QString &name);

    // Whether path is the held file: by its name, or by `now`, what is at path now.
    bool isFile(const QString &path, const FileIdentity &now) const;
    // The held file as against its identity; Unchanged when none is held.
    FileChangeWatch::State state(FileChangeWatch::Depth depth);
    // state(), up to where the file's bytes are to be compared, as FileChangeWatch::begin; `now`,
    // when it is what a lookup of the held file's name found just now, is not looked up again.
    std::variant<FileChangeWatch::State, FileChangeWatch::Comparison>
    beginState(FileChangeWatch::Depth depth, const FileLookup *now = nullptr);
    FileChangeWatch &watch() { return *m_watch; }

    // Tells, through `damaged`, when the sources of text, said to hold path, turn out damaged.
    void watchSources(const Text &text, const QString &path);

private:
    // Watches the held file, unless the watch follows it already.
    void watchFile();

    QString m_file;
    FileIdentity m_identity;
    TextFormat m_format;
    std::unique_ptr<FileChangeWatch> m_watch;
    // What the sources' damage handlers reach, from any thread, through the event loop; gone
    // with the document.
    struct SourceWatch;
    std::shared_ptr<SourceWatch> m_sourceWatch;
};
