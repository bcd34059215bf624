#pragma once

#include <QMetaType>
#include <QString>

// An error as the program reports it: a domain, a code and a sentence for the user.
struct GMError {
    QString domain;
    int code = 0;
    QString localizedDescription;
    QString localizedRecoverySuggestion;

    static inline const QString kGildmarkDomain = QStringLiteral("Gildmark Domain");
};

Q_DECLARE_METATYPE(GMError)
