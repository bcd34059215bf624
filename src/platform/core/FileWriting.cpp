#include "FileWriting.h"

#include <QSaveFile>

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    // Unbuffered: a buffered save file writes at commit and can lose a short
    // write there (a full disk, a file size limit), committing a cut file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A short write is followed by another for the rest, which then fails
    // with the reason.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            if (error)
                *error = file.errorString();
            file.cancelWriting();
            file.commit();
            return false;
        }
        written += count;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
