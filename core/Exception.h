#pragma once
// The program's general error: a message meant for the user.

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A message ending in " : " followed by the system's error code in decimal,
// and the system's reason for it in parentheses.
inline Exception SystemError(const QString& text, int code)
{
    return Exception(text + QString::number(code) + QStringLiteral(" (") + qt_error_string(code) + QLatin1Char(')'));
}
