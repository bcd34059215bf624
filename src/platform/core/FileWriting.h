#pragma once

#include <QByteArray>
#include <QString>

// Writes data to path through a temporary file that replaces the target only
// once everything was written, so a failed write leaves no file at the target
// and never damages a file already there. Answers false with a message.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
