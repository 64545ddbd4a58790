// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QStringList>

#include <functional>

class FontCatalog;
class QAction;
class QMenu;
class QObject;
class TextArea;

// The Font and Effects submenus: the screen's fonts, and bold, italic and underline of the whole
// text area.
class FontMenu {
public:
    FontMenu(TextArea &text, const FontCatalog &fonts);

    // Fills the font submenu with one item per screen font, read once; clicked gets the index.
    // The menu scrolls where its items do not fit the screen; typing the first letters of a
    // family moves to it; a pause as long as a list view's starts a new name. It is laid out
    // ahead, when idle, so that it opens at once however many fonts there are.
    QList<QAction *> fill(QMenu *menu, QObject *context, const std::function<void(int)> &clicked);
    void chooseFont(int index);
    void applyEffect(int index);

    // A font name as a menu caption: an '&' in the name is shown, not taken as an access key.
    static QString menuCaption(const QString &family);

    // The family that typing moves to, as in list views: the first from current on (round to
    // the top) whose name starts with typed, ignoring case; typing one letter again and again
    // steps through the families starting with it. -1 where none does.
    static int typedMatch(const QStringList &families, const QString &typed, int current);

    // Where a submenu that Qt would put at wanted opens on Wayland instead. There a menu is
    // placed against a point of its parent, which the protocol wants within the parent menu;
    // Qt moves a menu too tall for the space below up the screen, above its parent. It keeps
    // the top no higher than the parent menu's and scrolls within the space left below it on
    // the screen.
    static QRect besideParent(const QRect &wanted, const QRect &parent, const QRect &screen);

private:
    TextArea &m_text;
    const FontCatalog &m_fonts;
    QStringList m_families;
};
