/*
 * Looks up the site's texts: a table gives each TSiteText its setting name and default, and
 * SiteText reads the machine setting and falls back on that default. Nothing is kept here between
 * calls, so each call asks for the setting again.
 */
#include "shell/site_texts.h"

#include "broker/utilities.h"

namespace {

// One row per text. A new TSiteText value needs a row in kSiteTexts as well.
struct TSiteTextEntry
{
    TSiteText which;
    const char *name;
    const char *fallback;
};

// The defaults a fresh workstation shows until the site sets its own texts.
constexpr TSiteTextEntry kSiteTexts[] = {
    {TSiteText::OrganisationName, "OrganisationName", "Tolvane Regional Health Service"},
    {TSiteText::SplashLine1, "SplashLine1", "Tolvane Regional"},
    {TSiteText::SplashLine2, "SplashLine2", "Health Service"},
    {TSiteText::GovStatement, "GovStatement", "Tolvane Regional Health Service - Clinical Systems Centre"},
    {TSiteText::Warning, "Warning",
     "Unauthorised access to or use of this system or its data is a\n"
     "crime. All data must be used in accordance with the\n"
     "organisation's policy on security and privacy."},
    {TSiteText::FormNumber, "FormNumber", "TRHS FORM 4-118, AUG 2005"},
    {TSiteText::FormFooter, "FormFooter",
     "Tolvane Clinical Systems Centre    PILU3 Audiogram Display 3.0.12"},
};

const TSiteTextEntry &entryFor(TSiteText which)
{
    for (const TSiteTextEntry &entry : kSiteTexts) {
        if (entry.which == which) {
            return entry;
        }
    }
    // A value without a row gets the first one, the organisation's name, so the returned reference
    // is valid for any input.
    return kSiteTexts[0];
}

} // namespace

QString SiteTextName(TSiteText which)
{
    return QString::fromLatin1(entryFor(which).name);
}

QString SiteText(TSiteText which)
{
    const QString value = ReadRegData(TRegRoot::Machine, kSiteKey, SiteTextName(which));
    // Defaults are decoded as UTF-8, so they may hold accented letters; setting names are Latin-1.
    return value.isEmpty() ? QString::fromUtf8(entryFor(which).fallback) : value;
}
