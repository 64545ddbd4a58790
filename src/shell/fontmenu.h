#pragma once

#include <QList>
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
    // The menu scrolls where its items do not fit the screen.
    QList<QAction *> fill(QMenu *menu, QObject *context, const std::function<void(int)> &clicked);
    void chooseFont(int index);
    void applyEffect(int index);

    // A font name as a menu caption: an '&' in the name is shown, not taken as an access key.
    static QString menuCaption(const QString &family);

private:
    TextArea &m_text;
    const FontCatalog &m_fonts;
    QStringList m_families;
};
