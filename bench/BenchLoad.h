#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <csignal>
#include <unistd.h>

// Load that the benchmarks start beside the program, as a user's machine has
// it: other programs busy on every core, or a parallel build. The processes
// run in the benchmark's session at the usual priority and are ended when the
// load goes.
class BenchLoad {
public:
    enum class Kind { None, BusyProcesses, ParallelBuild };

    static const char* name(Kind kind)
    {
        switch (kind) {
        case Kind::None: return "quiet";
        case Kind::BusyProcesses: return "beside busy processes";
        case Kind::ParallelBuild: return "beside a parallel build";
        }
        return "";
    }

    // Starts the load: a busy loop per core, or as many compilers as cores
    // plus two, each compiling a template-heavy file again and again. False
    // (with the reason) when it cannot be started.
    bool start(Kind kind, QString* why)
    {
        const int cores = QThread::idealThreadCount();
        if (kind == Kind::BusyProcesses) {
            for (int i = 0; i < cores; ++i)
                launch(QStringLiteral("while :; do :; done"));
        } else if (kind == Kind::ParallelBuild) {
            const QString compiler = QStandardPaths::findExecutable(QStringLiteral("c++"));
            if (compiler.isEmpty()) {
                *why = QStringLiteral("no C++ compiler for the build");
                return false;
            }
            QFile source(m_folder.filePath(QStringLiteral("unit.cpp")));
            if (!source.open(QIODevice::WriteOnly) || source.write(kUnit) < 0) {
                *why = QStringLiteral("the build's source could not be written");
                return false;
            }
            source.close();
            for (int i = 0; i < cores + 2; ++i)
                launch(QStringLiteral("while :; do '%1' -std=c++17 -O2 -c '%2' -o '%3/unit%4.o'; done")
                           .arg(compiler, source.fileName(), m_folder.path())
                           .arg(i));
        }
        // Let it settle in.
        QThread::msleep(kind == Kind::None ? 0 : 1500);
        return true;
    }

    ~BenchLoad()
    {
        // Each loop is a process group of its own: its compiler goes with it.
        for (auto& process : m_processes) {
            if (process->processId() > 0)
                ::kill(-pid_t(process->processId()), SIGKILL);
            process->waitForFinished(3000);
        }
    }

    // The load average of the last minute.
    static double loadAverage()
    {
        QFile file(QStringLiteral("/proc/loadavg"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return file.readAll().split(' ').value(0).toDouble();
    }

private:
    void launch(const QString& script)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        process->waitForStarted();
        m_processes.push_back(std::move(process));
    }

    static constexpr const char* kUnit = R"(
#include <map>
#include <regex>
#include <string>
#include <vector>
#include <algorithm>
template <int N> struct Deep { static int value(std::map<std::string, std::vector<int>>& m) { m[std::to_string(N)].push_back(N); return Deep<N - 1>::value(m) + N; } };
template <> struct Deep<0> { static int value(std::map<std::string, std::vector<int>>&) { return 0; } };
int unit(const std::string& text)
{
    std::map<std::string, std::vector<int>> m;
    std::regex words("[a-z]+");
    int count = int(std::distance(std::sregex_iterator(text.begin(), text.end(), words), std::sregex_iterator()));
    return count + Deep<300>::value(m);
}
)";

    QTemporaryDir m_folder;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
