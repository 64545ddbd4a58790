// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/editsession.h"
#include "engine/text.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class Clipboard;
class QEvent;
class QFont;
class QMimeData;
class QUrl;
class TextView;
class QWidget;

// The document's text box. Every command reaches the text through these operations only, so the
// text engine underneath can change without touching a command. Positions and lengths count in
// QString units; line breaks are '\n', and text given with CRs or CRLFs gets line feeds for them.
//
// It owns the document's edit session (the text, its undo history and the caret) and hands it
// to the view that shows it, a child of parentWidget.
class TextArea : public QObject {
    Q_OBJECT
public:
    // Copy, paste and the primary selection go through clipboard, which must outlive this.
    TextArea(QWidget *parentWidget, Clipboard &clipboard);
    ~TextArea() override;

    QString text() const;
    // Replaces the whole text as one undo step; the caret goes to the start.
    void setText(const QString &text);
    // Replaces the whole text as a freshly loaded document: no undo history, not modified.
    void loadText(const QString &text);

    // The text as an immutable value, which the commands read (search, save, print) without
    // copying the document into one string.
    Text content() const;
    // As setText and loadText, for a text built without one whole string.
    void setContent(const Text &text);
    void loadContent(const Text &text);
    qsizetype length() const;

    // A document shown while it is still being read. loadContentAside loads the beginning of it
    // as loadContent does, keeping the document there was (its text, undo history, caret and
    // modified state) aside; growContent shows more of it, `longer` beginning with the text
    // there is, as no change at all: the caret, the selection, the view and the undo history
    // stay, and nothing is reported as changed. The scroll bar counts lengthHint units for the
    // whole meanwhile (0: the text as it is). At the end, restoreAside puts the document kept
    // aside back as it was, or dropAside forgets it, the text shown counting as freshly loaded
    // from then on.
    void loadContentAside(const Text &text);
    void growContent(const Text &longer);
    void setLengthHint(qsizetype units);
    void restoreAside();
    void dropAside();
    bool hasAside() const { return m_aside.has_value(); }

    // What an input event for the text area's widgets needs of the text: nothing but the view
    // of it (scrolling), the text around the caret (moving it, selecting, copying), or the
    // whole text (editing, the end of the text, the context menu).
    enum class Reach { View, Caret, Whole };
    Reach reachOf(const QObject *receiver, const QEvent *event) const;

    qsizetype selStart() const;
    // Puts the caret there with nothing selected.
    void setSelStart(qsizetype start);
    qsizetype selLength() const;
    // Selects from the selection start on.
    void setSelLength(qsizetype length);
    QString selText() const;
    // Replaces the selection, or inserts at the caret, as one undo step.
    void setSelText(const QString &text);

    QString fontName() const;
    void setFontName(const QString &family);
    bool fontBold() const;
    void setFontBold(bool on);
    bool fontItalic() const;
    void setFontItalic(bool on);
    bool fontUnderline() const;
    void setFontUnderline(bool on);
    double fontSize() const;

    void undo();
    void redo();
    // Activates the text area's window too, as a click into it would.
    void setFocus();

    bool isModified() const;
    void setModified(bool modified);

    // What Undo keeps in memory, in bytes; and forgetting the oldest undo steps until it keeps
    // at most `bytes`, for a command that needs the room.
    qint64 historyMemory() const;
    void shrinkHistory(qint64 bytes);
    // The undo history's own budget (by default EditHistory::DefaultBudget); for tests.
    void setHistoryBudget(qint64 bytes);

    // For placing the widget and for focus checks; commands use the operations above.
    QWidget *widget() const;

Q_SIGNALS:
    void modificationChanged(bool modified);
    // After every change of the text, by typing or by a command: `removed` units at `position`
    // were replaced by `added` units, which content() now holds there.
    void contentsChanged(qsizetype position, qsizetype removed, qsizetype added);
    // After loadText or loadContent: the text area holds a fresh document.
    void loaded();
    // After the loaded() of a document put back with unsaved changes.
    void unsavedTextRestored();
    // A file was dropped on the text (the first of several): the text is left as it is, for
    // the file to be opened instead.
    void fileDropped(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFontFlag(void (*apply)(QFont &, bool), bool on);
    // The file a drop brings, when its first URL is a local file's; else an invalid URL, and
    // the drop is text as before.
    static QUrl droppedFile(const QMimeData *mime);

    // Ahead of the view, which shows it.
    std::unique_ptr<EditSession> m_session;
    QPointer<TextView> m_edit;
    std::optional<EditSession::Document> m_aside;
};
