// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <array>

// The Help menu's e-mail link, home page and the three network sites, as fixed by the build.
class HelpLinks {
public:
    struct Site {
        QString caption; // menu caption, with its '&' accelerator
        QUrl url;
    };

    static QUrl emailAuthor();
    static QUrl homepage();
    static const std::array<Site, 3> &networkSites();

    // Index as in the Help menu (1 e-mail, 2 home page) and in the network submenu (0 to 2);
    // any other index has no link and gives an empty QUrl.
    static QUrl helpItemLink(int helpIndex);
    static QUrl networkLink(int tarvikIndex);

    // Builds the e-mail link from an address, taking one already written as a mailto: link.
    static QUrl mailtoUrl(const QString &address);
};
