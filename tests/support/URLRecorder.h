#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's browser and file manager while it lives: every
// address the program asks the desktop to open with one of the schemes is
// recorded instead of opened.
class URLRecorder : public QObject {
    Q_OBJECT
public:
    explicit URLRecorder(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                       QStringLiteral("file"), QStringLiteral("mailto")});
    ~URLRecorder() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);

private:
    QStringList m_schemes;
};
