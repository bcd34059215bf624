#pragma once

#include <QRect>
#include <QString>
#include <QVariant>
#include <functional>

class QObject;
class QWidget;
class UserDefaults;

// Version strings of this build, launch counters kept in the user defaults and
// a few small utilities. Main thread, apart from load().
class QMKitUtils {
public:
    // From the generated version header: "3.0", "3.0.0", "Gildmark".
    static QString shortVersionString();
    static QString versionString();
    static QString applicationName();

    // The counters live in the settings store they are given (the
    // application's). Counts this run in "Launches". Call once, early in main,
    // before anything reads the counters; further calls in the same process do
    // nothing.
    static void load(UserDefaults& defaults);
    static qint64 launches(const UserDefaults& defaults);

    // The number of runs in which this feature was asked about, this run
    // included: the first call in a run adds one to "Launches-<feature>", later
    // calls in the same run answer the same number.
    static qint64 launchesForFeature(const QString& feature, UserDefaults& defaults);
    static void setLaunches(qint64 count, const QString& forFeature, UserDefaults& defaults);

    // Opens the product's store page. This desktop has no store application,
    // so the address opens unchanged in the web browser. Only http and https
    // addresses are opened; answers whether the desktop took the address.
    static bool openMacAppStoreForURL(const QString& urlString);

    // The old platform's version tests; every platform this builds for has
    // what they stood for.
    static constexpr bool isMavericks() { return true; }
    static constexpr bool isYosemite() { return true; }

    // Runs the block and answers its monotonic run time in nanoseconds; logs
    // "<label> executed in <n> ns" unless the label is null.
    static qint64 nanosecsToExecute(const QString& label, const std::function<void()>& block);

    // Which side of the anchor the popover prefers (widget terms, y down).
    enum class PopoverEdge { Left, Top, Right, Bottom };
    // A transient popover beside the rectangle of the view (its whole area when
    // the rectangle is null) showing the text; it closes on the next click
    // elsewhere. Answers the popover (deleted when it closes), or nullptr
    // without a view.
    static QWidget* displayPopoverWithText(const QString& text, QWidget* view, PopoverEdge edge, const QRect& rect);

    // Forgets what this run has counted, as a new process would (tests).
    static void resetRunStateForTesting();
};

// Calls the receiver's invokable method or slot of that name when it has one:
// "name:" takes one argument (QVariant, or the value's own type), "name" none.
// Answers whether a method was called.
bool performSelectorNamed(QObject* receiver, const QString& selectorName, const QVariant& object);
