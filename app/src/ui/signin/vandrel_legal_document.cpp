/*
 * Gives each legal document its title, path, https address and printable name. The address is the
 * path put on a host that the caller may replace. Each choice tests for the service agreement
 * alone, so a further enum value would come out as the privacy policy.
 */
#include "ui/signin/vandrel_legal_document.h"

namespace vandrel {

QString legalDocumentTitle(VandrelLegalDocument document)
{
    return document == VandrelLegalDocument::serviceAgreement ? QStringLiteral("用户协议")
                                                              : QStringLiteral("隐私政策");
}

QString legalDocumentPath(VandrelLegalDocument document)
{
    // Both paths need their leading slash: once a host is set, QUrl holds a path without one
    // invalid.
    return document == VandrelLegalDocument::serviceAgreement
               ? QStringLiteral("/crm/privacy/1.0.0/vandrelServiceAgreement.html")
               : QStringLiteral("/crm/privacy/1.0.0/vandrelPrivacy.html");
}

QUrl legalDocumentUrl(VandrelLegalDocument document, const QString& host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(legalDocumentPath(document));
    return url;
}

QString toString(VandrelLegalDocument document)
{
    return QStringLiteral("VandrelLegalDocument.")
           + (document == VandrelLegalDocument::serviceAgreement ? QStringLiteral("serviceAgreement")
                                                                 : QStringLiteral("privacyPolicy"));
}

} // namespace vandrel
