// Texts that name the site running the programs: the organisation, its
// statement and warning, and the paper form the table replicates. Each is a
// machine setting under "Software\Tolvane\Site" with a default of its own.
#pragma once

#include <QString>

enum class TSiteText
{
    OrganisationName, // one line: table caption and title bar
    SplashLine1,      // the organisation's name on the splash, first line
    SplashLine2,      // and second line
    GovStatement,     // About: the developing organisation and its centre
    Warning,          // About: three lines on unauthorised use
    FormNumber,       // the paper form's number and edition
    FormFooter,       // the developing centre and the package version
};

inline const QString kSiteKey = QStringLiteral("Software\\Tolvane\\Site");

// The setting's name under kSiteKey.
QString SiteTextName(TSiteText which);
// The setting, or its default when it is missing or empty.
QString SiteText(TSiteText which);
