#pragma once

// The two legal documents a user accepts before signing in. They are web pages on the
// documents host and open in the default browser; there is no viewer inside the application.

#include <QString>
#include <QUrl>

// The documents host: the build setting VANDREL_LEGAL_DOCUMENTS_HOST, a placeholder without it.
#ifndef VANDREL_LEGAL_DOCUMENTS_HOST
#define VANDREL_LEGAL_DOCUMENTS_HOST "docs.vandrel.example"
#endif

namespace vandrel {

enum class VandrelLegalDocument { serviceAgreement, privacyPolicy };

// "用户协议" or "隐私政策".
QString legalDocumentTitle(VandrelLegalDocument document);
// The fixed path of the document on the documents host.
QString legalDocumentPath(VandrelLegalDocument document);
// The https address of the document on `host`.
QUrl legalDocumentUrl(VandrelLegalDocument document,
                      const QString& host = QStringLiteral(VANDREL_LEGAL_DOCUMENTS_HOST));
// "VandrelLegalDocument." followed by the value's name.
QString toString(VandrelLegalDocument document);

} // namespace vandrel
