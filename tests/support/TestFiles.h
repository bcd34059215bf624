#pragma once

#include <QString>

// Folders of the running test binary's sandbox (see TestMain.cpp).
namespace TestFiles {

// A new empty folder under the sandbox, unique per call.
QString newFolder(const QString& prefix = QStringLiteral("t"));

// The repository's source folder (for committed fixtures and resources).
QString sourceDir();

} // namespace TestFiles
