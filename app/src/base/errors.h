#pragma once

// The generic errors every layer raises: a broken argument rule and a state an operation must
// not continue from.

#include <QString>

#include <exception>
#include <stdexcept>
#include <typeinfo>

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

// Text or a decoded value that breaks a record's format rule (a blank field, a number out of
// range, a key set that is not the record's). The message names the field and the rule, in
// English, and never carries the value.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

// The readable (demangled) name of a type; "unknown exception" for none.
QString readableTypeName(const std::type_info* type);
// The readable type of the error `error` holds, never its message: what a catch-all site logs,
// since a message can carry server text and argument values.
QString exceptionTypeName(std::exception_ptr error);

} // namespace vandrel
