/*
 * Fills the font submenu from the font catalogue and applies the chosen font or effect to the text
 * area. fill keeps the family list and gives each item its index in it; chooseFont looks the index
 * up in the same list, so it does nothing before fill has run.
 */
#include "shell/fontmenu.h"

#include "platform/fontcatalog.h"
#include "textarea/textarea.h"

#include <QAction>
#include <QMenu>
#include <QProxyStyle>

#include <algorithm>

namespace {

// A desktop has hundreds of fonts, more than a screen holds in one column; the style's menus lay
// out further columns beside it, past the screen's edge. This menu scrolls in one column instead,
// within the screen, whatever the style.
class ScrollingMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        // The style's value is kept unless it is below 2: 0 becomes 2, 5 stays 5.
        if (metric == PM_MenuDesktopFrameWidth)
            return std::max(value, 2);
        return value;
    }
};

} // namespace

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
    // setStyle does not take ownership, so the menu is made the parent that deletes the style.
    style->setParent(menu);
    menu->setStyle(style);
    QList<QAction *> items;
    items.reserve(m_families.size());
    for (int i = 0; i < m_families.size(); ++i) {
        auto *action = new QAction(menuCaption(m_families[i]), menu);
        action->setObjectName(QStringLiteral("mnuFontName"));
        // Each item holds its own copy of clicked, which the caller may pass as a temporary.
        QObject::connect(action, &QAction::triggered, context, [clicked, i] { clicked(i); });
        items << action;
    }
    menu->addActions(items);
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
