// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/fontmenu.h"

#include "platform/fontcatalog.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleHints>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

namespace {

// A desktop has hundreds of fonts, more than a screen holds in one column; the style's menus lay
// out further columns beside it, past the screen's edge. This menu scrolls in one column instead,
// within the screen, whatever the style.
class ScrollingMenuStyle : public QProxyStyle {
public:
    // A menu takes a new scroller, scrolled to its top, when its style stops scrolling and starts
    // again.
    void setScrollable(bool scrollable) { m_scrollable = scrollable; }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return m_scrollable ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric == PM_MenuDesktopFrameWidth)
            return std::max(value, 2);
        return value;
    }

private:
    bool m_scrollable = true;
};

// Typing into the open font menu, its place on Wayland, and its readiness to open at once.
//
// Weston opens a menu only while the key that asked for it is down: a menu asked for after the
// key is released is closed at once (popup_done), and a quick key is down for 5 to 10 ms. A menu
// lays out all its items whenever it may have changed: when it is resized, which happens as it
// opens at a new size (twice on Wayland: at Qt's place, then beside the parent), and when it
// opens after being scrolled; for 2,000 families each layout takes milliseconds. So the layout
// is made when the menu is idle (after start and after each close), and a resize keeps it: the
// places of the items in one scrolling column do not depend on the menu's size.
class FontMenuWatcher : public QObject {
public:
    FontMenuWatcher(QMenu *menu, ScrollingMenuStyle *style, const QStringList &families)
        : QObject(menu), m_menu(menu), m_style(style), m_families(families)
    {
        menu->installEventFilter(this);
        prepareWhenIdle();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != static_cast<QObject *>(m_menu))
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            return keepLayout();
        case QEvent::Show:
            keepBesideParent();
            break;
        case QEvent::Hide:
            prepareWhenIdle();
            break;
        case QEvent::KeyPress:
            return typed(static_cast<QKeyEvent *>(event));
        default:
            break;
        }
        return false;
    }

private:
    void prepareWhenIdle()
    {
        QTimer::singleShot(0, this, [this] { prepare(); });
    }

    void prepare()
    {
        if (m_menu->isVisible())
            return;
        // Qt keeps a closed menu's scroll position and places a submenu by it when it opens
        // again: the font list closed far down its length (a family chosen near its end) would
        // next open far below the screen, with no height, and never be seen. It is scrolled back
        // to its top here by a new scroller.
        m_style->setScrollable(false);
        QEvent styleChange(QEvent::StyleChange);
        QCoreApplication::sendEvent(m_menu, &styleChange);
        m_style->setScrollable(true);
        QCoreApplication::sendEvent(m_menu, &styleChange);
        m_menu->winId();
        m_menu->sizeHint();
    }

    bool keepLayout()
    {
        QStyleOption option;
        option.initFrom(m_menu);
        QStyleHintReturnMask mask;
        if (m_menu->style()->styleHint(QStyle::SH_Menu_Mask, &option, m_menu, &mask))
            m_menu->setMask(mask.region);
        return true;
    }

    bool typed(const QKeyEvent *key)
    {
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (text.size() != 1 || !text.at(0).isPrint())
            return false;
        if (!m_lastKey.isValid() ||
            m_lastKey.elapsed() > QGuiApplication::styleHints()->keyboardInputInterval())
            m_typed.clear();
        // A space alone picks the item, as in every menu; within a name it is part of it.
        if (m_typed.isEmpty() && text == QLatin1String(" "))
            return false;
        m_lastKey.start();
        m_typed += text;
        const QList<QAction *> items = m_menu->actions();
        const int current = int(items.indexOf(m_menu->activeAction()));
        const int found = FontMenu::typedMatch(m_families, m_typed, current);
        if (found >= 0 && found < items.size())
            m_menu->setActiveAction(items[found]);
        return true;
    }

    void keepBesideParent()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return;
        const auto *parent = qobject_cast<const QMenu *>(m_menu->parentWidget());
        if (!parent || !parent->isVisible() || !m_menu->screen())
            return;
        const QRect placed = FontMenu::besideParent(m_menu->geometry(), parent->geometry(),
                                                    m_menu->screen()->availableGeometry());
        if (placed != m_menu->geometry())
            m_menu->setGeometry(placed);
    }

    // The watcher is the menu's child and goes with it; the menu still sends it events while its
    // QWidget part is destroyed, when it is no longer a QMenu to be cast to.
    QMenu *const m_menu;
    ScrollingMenuStyle *m_style;
    QStringList m_families;
    QString m_typed;
    QElapsedTimer m_lastKey;
};

} // namespace

int FontMenu::typedMatch(const QStringList &families, const QString &typed, int current)
{
    const int count = int(families.size());
    if (typed.isEmpty() || count == 0)
        return -1;
    const bool oneLetterAgain =
        typed.size() > 1 && std::all_of(typed.cbegin(), typed.cend(), [&typed](QChar c) {
            return c.toCaseFolded() == typed.at(0).toCaseFolded();
        });
    const QString wanted = oneLetterAgain ? typed.left(1) : typed;
    // A new name is looked for from the current family on, the same letter again after it.
    const int from =
        current < 0 ? 0 : (oneLetterAgain || typed.size() == 1 ? current + 1 : current);
    for (int i = 0; i < count; ++i) {
        const int index = (from + i) % count;
        if (families[index].startsWith(wanted, Qt::CaseInsensitive))
            return index;
    }
    return -1;
}

QRect FontMenu::besideParent(const QRect &wanted, const QRect &parent, const QRect &screen)
{
    if (wanted.top() >= parent.top())
        return wanted;
    QRect placed = wanted;
    placed.moveTop(parent.top());
    placed.setBottom(std::min(wanted.bottom() + (parent.top() - wanted.top()), screen.bottom()));
    return placed;
}

FontMenu::FontMenu(TextArea &text, const FontCatalog &fonts) : m_text(text), m_fonts(fonts) {}

QString FontMenu::menuCaption(const QString &family)
{
    QString caption = family;
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

QList<QAction *> FontMenu::fill(QMenu *menu, QObject *context,
                                const std::function<void(int)> &clicked)
{
    m_families = m_fonts.families();
    auto *style = new ScrollingMenuStyle;
    style->setParent(menu);
    menu->setStyle(style);
    QList<QAction *> items;
    items.reserve(m_families.size());
    for (int i = 0; i < m_families.size(); ++i) {
        auto *action = new QAction(menuCaption(m_families[i]), menu);
        action->setObjectName(QStringLiteral("mnuFontName"));
        QObject::connect(action, &QAction::triggered, context, [clicked, i] { clicked(i); });
        items << action;
    }
    menu->addActions(items);
    new FontMenuWatcher(menu, style, m_families);
    return items;
}

void FontMenu::chooseFont(int index)
{
    if (index < 0 || index >= m_families.size())
        return;
    // A new font also clears the effects, so bold text turns plain when another font is chosen.
    m_text.setFontName(m_families[index]);
    m_text.setFontBold(false);
    m_text.setFontItalic(false);
    m_text.setFontUnderline(false);
}

void FontMenu::applyEffect(int index)
{
    // Effects add up: 0 and then 1 gives bold italic, and only 4 clears them. Index 3 is the
    // menu's separator.
    switch (index) {
    case 0:
        m_text.setFontBold(true);
        break;
    case 1:
        m_text.setFontItalic(true);
        break;
    case 2:
        m_text.setFontUnderline(true);
        break;
    case 4:
        m_text.setFontBold(false);
        m_text.setFontItalic(false);
        m_text.setFontUnderline(false);
        break;
    default:
        break;
    }
}
