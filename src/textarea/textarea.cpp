// SPDX-License-Identifier: GPL-3.0-or-later
#include "textarea/textarea.h"

#include "engine/keymap.h"
#include "engine/linebreaks.h"
#include "engine/textview.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

TextArea::TextArea(QWidget *parentWidget, Clipboard &clipboard)
    : QObject(parentWidget), m_session(std::make_unique<EditSession>()),
      m_edit(new TextView(*m_session, clipboard, parentWidget))
{
    m_edit->setObjectName(QStringLiteral("txtEdit"));
    m_edit->setAccessibleName(tr("Document"));
    // Arial is found through its metric-compatible twin where the real one is not installed.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    m_edit->setFont(font);
    connect(m_session.get(), &EditSession::modificationChanged, this,
            &TextArea::modificationChanged);
    connect(m_session.get(), &EditSession::changed, this, [this](const TextChange &change) {
        Q_EMIT contentsChanged(change.position, change.removed, change.added);
    });
    // Ahead of the view, which would take a file manager's drop for text.
    m_edit->viewport()->installEventFilter(this);
}

// The view goes first: it shows the session to its end. (The parent widget deletes this before
// the view, made after it.)
TextArea::~TextArea()
{
    delete m_edit;
}

QUrl TextArea::droppedFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return QUrl();
    const QList<QUrl> urls = mime->urls();
    return !urls.isEmpty() && urls.constFirst().isLocalFile() ? urls.constFirst() : QUrl();
}

bool TextArea::eventFilter(QObject *watched, QEvent *event)
{
    // The kind of event first: the viewport still sends events while the view is destroyed,
    // when it is no longer a TextView to ask for its viewport.
    const QEvent::Type type = event->type();
    if ((type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) ||
        watched != m_edit->viewport())
        return QObject::eventFilter(watched, event);
    auto *drop = static_cast<QDropEvent *>(event);
    const QUrl file = droppedFile(drop->mimeData());
    if (!file.isValid())
        return false;
    // Never a move, which would have the file manager delete the file it thinks moved here.
    const Qt::DropActions offered = drop->possibleActions();
    if (!(offered & (Qt::CopyAction | Qt::LinkAction))) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    drop->accept();
    if (type == QEvent::Drop)
        Q_EMIT fileDropped(file);
    return true;
}

QString TextArea::text() const
{
    return m_session->text().toString();
}

void TextArea::setText(const QString &given)
{
    const QString text = LineBreaks::toLineFeeds(given);
    // Only the stretch between the common start and the common end is reported as changed, so
    // that what listens to changes (the recovery journal) writes only that; the new value shares
    // the unchanged stretches with the old one.
    const Text &current = m_session->text();
    const qsizetype common = std::min(current.size(), text.size());
    qsizetype prefix = 0;
    current.forEachSpan(0, common, [&](QStringView span) {
        const QStringView other = QStringView(text).sliced(prefix, span.size());
        const qsizetype same =
            std::mismatch(span.cbegin(), span.cend(), other.cbegin()).first - span.cbegin();
        prefix += same;
        return same == span.size();
    });
    qsizetype suffix = 0;
    const qsizetype most = common - prefix;
    // The end is compared a chunk at a time from the back.
    constexpr qsizetype Chunk = 1 << 16;
    while (suffix < most) {
        const qsizetype n = std::min(Chunk, most - suffix);
        const QString mine = current.mid(current.size() - suffix - n, n);
        const QStringView theirs = QStringView(text).sliced(text.size() - suffix - n, n);
        const qsizetype same =
            std::mismatch(mine.crbegin(), mine.crend(), theirs.crbegin()).first - mine.crbegin();
        suffix += same;
        if (same < n)
            break;
    }
    const qsizetype removed = current.size() - prefix - suffix;
    const qsizetype added = text.size() - prefix - suffix;
    if (removed == 0 && added == 0) {
        setSelStart(0);
        return;
    }
    const Text next = current.replaced(prefix, removed, QStringView(text).sliced(prefix, added));
    m_session->replaceAll(next, prefix, removed, added);
}

void TextArea::loadText(const QString &text)
{
    loadContent(Text(text));
}

qsizetype TextArea::length() const
{
    return m_session->text().size();
}

Text TextArea::content() const
{
    return m_session->text();
}

void TextArea::setContent(const Text &text)
{
    // With a shared value a whole replace costs nothing, and undoing it swaps the value back.
    const qsizetype removed = m_session->text().size();
    // The same text again (a Replace that replaced nothing) is no change: no undo step, and the
    // document stays as modified as it was; the caret goes to the start as after any other.
    if (text.contentEquals(m_session->text()))
        setSelStart(0);
    else
        m_session->replaceAll(text, 0, removed, text.size());
}

void TextArea::loadContent(const Text &text)
{
    // The document there was goes only once the new one is in place: where memory runs out for
    // showing the new one, it comes back as it was, and std::bad_alloc tells the caller.
    m_session->exchange(text);
    Q_EMIT loaded();
}

void TextArea::loadContentAside(const Text &text)
{
    m_aside = m_session->exchange(text);
    Q_EMIT loaded();
}

void TextArea::growContent(const Text &longer)
{
    m_session->extend(longer);
}

void TextArea::setLengthHint(qsizetype units)
{
    m_edit->setLengthHint(units);
}

void TextArea::restoreAside()
{
    if (!m_aside)
        return;
    EditSession::Document document = std::move(*m_aside);
    m_aside.reset();
    m_edit->setLengthHint(0);
    const qsizetype caret = document.caret;
    const qsizetype anchor = document.anchor;
    m_session->restore(std::move(document));
    Q_EMIT loaded();
    // Its journal went when the other file began to show: one is written again at once.
    if (isModified())
        Q_EMIT unsavedTextRestored();
    m_edit->setSelection(anchor, caret);
}

void TextArea::dropAside()
{
    m_aside.reset();
    m_edit->setLengthHint(0);
    // What listens to changes (the recovery journal) starts from the whole text.
    Q_EMIT loaded();
}

TextArea::Reach TextArea::reachOf(const QObject *receiver, const QEvent *event) const
{
    const auto caretOnly = [](KeyMap::Action action) {
        switch (action) {
        case KeyMap::Action::Left:
        case KeyMap::Action::Right:
        case KeyMap::Action::WordLeft:
        case KeyMap::Action::WordRight:
        case KeyMap::Action::Up:
        case KeyMap::Action::Down:
        case KeyMap::Action::PageUp:
        case KeyMap::Action::PageDown:
        case KeyMap::Action::LineStart:
        case KeyMap::Action::LineEnd:
        case KeyMap::Action::DocumentStart:
        case KeyMap::Action::Copy:
            return true;
        default:
            return false;
        }
    };
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::ShortcutOverride: // a question, which changes nothing
        return Reach::View;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return caretOnly(KeyMap::lookup(*static_cast<const QKeyEvent *>(event)).action)
                   ? Reach::Caret
                   : Reach::Whole;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        for (const QObject *at = receiver; at && at != m_edit; at = at->parent()) {
            if (qobject_cast<const QScrollBar *>(at))
                return Reach::View;
        }
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (event->type() == QEvent::MouseMove)
            return mouse->buttons() == Qt::NoButton ? Reach::View : Reach::Caret;
        if (event->type() == QEvent::MouseButtonRelease)
            return Reach::Caret;
        // The middle button pastes, the right one opens the menu of edits, and a press in the
        // selection may drag it elsewhere.
        if (mouse->button() != Qt::LeftButton)
            return Reach::Whole;
        const auto *widget = qobject_cast<const QWidget *>(receiver);
        if (m_session->hasSelection() && widget) {
            const qsizetype at =
                m_edit->accessPositionAt(widget->mapTo(m_edit, mouse->position().toPoint()));
            if (at >= m_session->selectionStart() && at < m_session->selectionEnd())
                return Reach::Whole;
        }
        return Reach::Caret;
    }
    default:
        return Reach::Whole;
    }
}

qsizetype TextArea::selStart() const
{
    return m_session->selectionStart();
}

void TextArea::setSelStart(qsizetype start)
{
    const qsizetype at = std::clamp<qsizetype>(start, 0, length());
    m_edit->setSelection(at, at);
}

qsizetype TextArea::selLength() const
{
    return m_session->selectionEnd() - m_session->selectionStart();
}

void TextArea::setSelLength(qsizetype length)
{
    const qsizetype start = m_session->selectionStart();
    const qsizetype end =
        std::clamp<qsizetype>(start + std::max<qsizetype>(0, length), start, this->length());
    m_edit->setSelection(start, end);
}

QString TextArea::selText() const
{
    return m_session->selectedText();
}

void TextArea::setSelText(const QString &text)
{
    m_session->replaceSelection(text, EditSession::Kind::Command);
}

QString TextArea::fontName() const
{
    return m_edit->font().family();
}

void TextArea::setFontName(const QString &family)
{
    QFont font = m_edit->font();
    font.setFamily(family);
    m_edit->setFont(font);
}

bool TextArea::fontBold() const
{
    return m_edit->font().bold();
}

void TextArea::setFontBold(bool on)
{
    setFontFlag([](QFont &font, bool value) { font.setBold(value); }, on);
}

bool TextArea::fontItalic() const
{
    return m_edit->font().italic();
}

void TextArea::setFontItalic(bool on)
{
    setFontFlag([](QFont &font, bool value) { font.setItalic(value); }, on);
}

bool TextArea::fontUnderline() const
{
    return m_edit->font().underline();
}

void TextArea::setFontUnderline(bool on)
{
    setFontFlag([](QFont &font, bool value) { font.setUnderline(value); }, on);
}

void TextArea::setFontFlag(void (*apply)(QFont &, bool), bool on)
{
    QFont font = m_edit->font();
    apply(font, on);
    m_edit->setFont(font);
}

double TextArea::fontSize() const
{
    return m_edit->font().pointSizeF();
}

void TextArea::undo()
{
    m_session->undo();
}

void TextArea::redo()
{
    m_session->redo();
}

void TextArea::setFocus()
{
    m_edit->activateWindow();
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool TextArea::isModified() const
{
    return m_session->isModified();
}

void TextArea::setModified(bool modified)
{
    m_session->setModified(modified);
}

qint64 TextArea::historyMemory() const
{
    return m_session->historyMemory();
}

void TextArea::shrinkHistory(qint64 bytes)
{
    m_session->shrinkHistory(bytes);
}

void TextArea::setHistoryBudget(qint64 bytes)
{
    m_session->setHistoryBudget(bytes);
}

QWidget *TextArea::widget() const
{
    return m_edit;
}
