#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// A development build may name a certificate authority of its own (VANDREL_DEV_CA_FILE, which a
// release build refuses): the local stand-in services make one each time they start and serve
// TLS under it. Those builds trust it besides the system's roots, for every connection the
// program opens; other builds trust the system's roots alone and this does nothing.
QString developmentCaFile();

// The certificates of a PEM file together with the system's roots; none when the file holds no
// certificate (the stand-ins are not running, or were never started). Each certificate once,
// however often the system's store or the file holds it. Blocking: reads the file and the
// system store.
QList<QSslCertificate> developmentTrustedCertificates(const QString& pemFile);

// Installs the development CA into the default TLS configuration, reading on the thread pool.
// Runs before any connection is opened; without a development CA it returns at once.
QCoro::Task<> trustDevelopmentCa();

} // namespace vandrel
