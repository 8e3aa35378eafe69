#pragma once

#include <QString>

// Exact texts of the model layer.
namespace quorvin::ModelText {

inline const QString permissionDenied = QStringLiteral("Reminders permission denied");
inline const QString notFound = QStringLiteral("Reminder not found");
inline const QString serviceUnavailable = QStringLiteral("Service unavailable");
inline const QString unsupportedJsonValue = QStringLiteral("Unsupported JSON value");

// A date and time as the user reads it, to the minute.
inline const QString compactDateTimeLocale = QStringLiteral("zh_CN");
inline const QString compactDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");

} // namespace quorvin::ModelText
