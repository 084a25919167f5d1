#pragma once
// A failure as the sentence shown to people: a phone error's own message,
// else the text the exception carries.

#include <QString>

#include <exception>

namespace vantorell {

// A PhoneError's message, else what() read as UTF-8.
QString failureText(const std::exception &failure);

// The same for a caught failure; `unknown` for one that is no
// std::exception.
QString failureText(const std::exception_ptr &failure,
                    const QString &unknown = QStringLiteral("An unknown error occurred"));

} // namespace vantorell
