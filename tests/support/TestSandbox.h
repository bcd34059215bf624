#pragma once

#include <QTemporaryDir>

// What every test binary runs in, made before its application object: the
// offscreen platform with a desktop-sized screen, and fresh temporary data,
// config, cache and working folders, so no test touches the user's files or
// sees another binary's leftovers. Lives as long as the binary's main().
class TestSandbox {
public:
    TestSandbox();

    // False when the temporary folder could not be made: the binary runs nothing.
    bool isValid() const { return m_root.isValid(); }

private:
    QTemporaryDir m_root;
};
