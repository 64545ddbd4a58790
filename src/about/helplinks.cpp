// SPDX-License-Identifier: GPL-3.0-or-later
#include "helplinks.h"

// The addresses are set when configuring the build (src/about/links.cmake).
#if !defined(TARVIK_AUTHOR_EMAIL) || !defined(TARVIK_HOMEPAGE_URL) ||                              \
    !defined(TARVIK_NETWORK1_URL) || !defined(TARVIK_NETWORK2_URL) ||                              \
    !defined(TARVIK_NETWORK3_URL)
#error "The Help link addresses are missing: include src/about/links.cmake in the build"
#endif

QUrl HelpLinks::emailAuthor()
{
    // The configured value may be a bare address or a full mailto: link, since mailtoUrl() accepts
    // both.
    return mailtoUrl(QStringLiteral(TARVIK_AUTHOR_EMAIL));
}

QUrl HelpLinks::homepage()
{
    return QUrl(QStringLiteral(TARVIK_HOMEPAGE_URL));
}

const std::array<HelpLinks::Site, 3> &HelpLinks::networkSites()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the index networkLink() takes.
    static const std::array<Site, 3> sites{{
        {QStringLiteral(TARVIK_NETWORK1_CAPTION), QUrl(QStringLiteral(TARVIK_NETWORK1_URL))},
        {QStringLiteral(TARVIK_NETWORK2_CAPTION), QUrl(QStringLiteral(TARVIK_NETWORK2_URL))},
        {QStringLiteral(TARVIK_NETWORK3_CAPTION), QUrl(QStringLiteral(TARVIK_NETWORK3_URL))},
    }};
    return sites;
}

QUrl HelpLinks::helpItemLink(int helpIndex)
{
    switch (helpIndex) {
    case 1:
        return emailAuthor();
    case 2:
        return homepage();
    default:
        // HelpCommands::open() drops an empty URL, so an unknown index never reaches the shell.
        return QUrl();
    }
}

QUrl HelpLinks::networkLink(int tarvikIndex)
{
    const auto &sites = networkSites();
    // Tested while still signed: -1 cast to std::size_t would become a huge index. With three
    // sites, 2 passes and 3 does not.
    if (tarvikIndex < 0 || tarvikIndex >= int(sites.size()))
        return QUrl();
    return sites[std::size_t(tarvikIndex)].url;
}

QUrl HelpLinks::mailtoUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    // Must come before the prefix is added: a lone "mailto:" is not an empty QUrl and would be
    // opened.
    if (trimmed.isEmpty())
        return QUrl();
    if (trimmed.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return QUrl(trimmed);
    return QUrl(QStringLiteral("mailto:") + trimmed);
}
