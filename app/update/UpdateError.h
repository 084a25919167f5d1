#pragma once
// The updater's one error type: a kind and the complete sentence for the
// user. Its description (what()) is exactly that sentence.

#include <QString>

#include <exception>
#include <string>

namespace vantorell {

class UpdateError : public std::exception {
public:
  enum class Kind {
    wrongApp,
    architecture,
    malformed,
    system,
    downgrade,
    download,
    size,
    checksum,
    signature,
    bundle,
    install,
  };

  UpdateError(Kind kind, QString message)
      : m_kind(kind), m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

  Kind kind() const { return m_kind; }
  const QString &message() const { return m_message; }
  const char *what() const noexcept override { return m_utf8.c_str(); }

  friend bool operator==(const UpdateError &a, const UpdateError &b) {
    return a.m_kind == b.m_kind && a.m_message == b.m_message;
  }

private:
  Kind m_kind;
  QString m_message;
  std::string m_utf8;
};

// A failure of the platform (file system, network transport, starting a
// process) that the updater passes on as it came: shown by its description.
class UpdatePlatformError : public std::exception {
public:
  explicit UpdatePlatformError(QString description)
      : m_description(std::move(description)), m_utf8(m_description.toStdString()) {}
  const QString &description() const { return m_description; }
  const char *what() const noexcept override { return m_utf8.c_str(); }

private:
  QString m_description;
  std::string m_utf8;
};

} // namespace vantorell
