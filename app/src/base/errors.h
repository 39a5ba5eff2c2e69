#pragma once

// The generic errors every layer raises: a broken argument rule and a state an operation must
// not continue from.

#include <QString>

#include <stdexcept>

namespace vandrel {

// A caller handed a value that breaks an operation's rule. Names the parameter, carries a fixed
// English message for developers, and never the offending value unless the thrower chose a
// harmless stand-in for it (secrets are shown as "<redacted>").
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(QString name, QString message, QString shownValue = {});

    const QString& name() const { return m_name; }
    const QString& message() const { return m_message; }
    // What the error shows in place of the value; empty when it shows nothing.
    const QString& shownValue() const { return m_shownValue; }
    QString toString() const;

private:
    QString m_name;
    QString m_message;
    QString m_shownValue;
};

// An operation met a state it must not continue from (a reply that contradicts the request,
// an object used after it was retired). The message is English, for developers and logs.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace vandrel
