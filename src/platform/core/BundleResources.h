#pragma once

#include <QString>

// The application's own read-only resources ("FrameTypes", "Startup_image.jpg",
// "GMLibrary_trial.db", ...), installed under share/gildmark beside the
// executable's bin folder. The build tree has the same shape, so programs and
// tests run from it find the same files.
class BundleResources {
public:
    // The resource folder (share/gildmark), or an empty string when none exists.
    static QString directory();
    // The path of the named resource, or an empty string when it does not exist.
    static QString pathForResource(const QString& name);
    // Tests and tools may point the lookup elsewhere; an empty path restores it.
    static void setDirectoryOverride(const QString& path);
};
