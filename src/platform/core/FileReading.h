#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a whole file into memory, safely for files from anywhere:
// - what is not a regular file (a named pipe, a device, a socket, a folder) is
//   refused at once, without waiting for a writer that may never come;
// - the file is read with read(2) and every result checked, never through a
//   memory map, so a file that shrinks, grows or vanishes while it is read
//   gives its bytes so far or an error, never a crash;
// - a file larger than maxBytes is refused before it fills memory.
// Answers nullopt with a short reason in *error ("it is not a regular file").
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

// The first headBytes bytes of the file (fewer when it is shorter), with the
// same checks: what is not a regular file, and a file larger than maxBytes,
// are refused. Lets a caller learn what a file's header holds without
// reading the whole file.
std::optional<QByteArray> ReadRegularFileHead(const QString& path, qint64 maxBytes, qint64 headBytes,
                                              QString* error = nullptr);
