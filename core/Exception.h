#pragma once
// The program's general error: a message meant for the user.

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message, int systemCode = 0)
        : message_(std::move(message)), utf8_(message_.toUtf8()), systemCode_(systemCode)
    {
    }
    const QString& Message() const noexcept { return message_; }
    // The system's error code (errno) behind it; 0 when it has none.
    int SystemCode() const noexcept { return systemCode_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    int systemCode_ = 0;
};

// A message ending in " : " followed by the system's error code in decimal,
// and the system's reason for it in parentheses.
inline Exception SystemError(const QString& text, int code)
{
    return Exception(text + QString::number(code) + QStringLiteral(" (") + qt_error_string(code) + QLatin1Char(')'),
                     code);
}
