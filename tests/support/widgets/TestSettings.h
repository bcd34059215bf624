#pragma once

// The user's settings for one test case: a new settings file of its own, so
// no case sees what another wrote and none touches the process's shared store.
#include "AppSettings.h"
#include "TestFiles.h"

#include <memory>

namespace TestSettings {

inline std::shared_ptr<AppSettings> make()
{
    return std::make_shared<AppSettings>(TestFiles::newFolder(QStringLiteral("settings")) + QStringLiteral("/settings.ini"));
}

} // namespace TestSettings
