/*
 * Provides the build's version strings, launch counters, a timing helper, a text popover and a
 * call-by-name helper. The counters combine two stores: totals persist in the UserDefaults passed
 * in, while RunState remembers what this process has already added, so a run counts once however
 * often it asks. The popover draws its text through a QMBlockDrawView, and the remaining helpers
 * keep no state.
 */
#include "QMKitUtils.h"

#include "GildmarkVersion.h"
#include "QMBlockDrawView.h"
#include "URLLoading.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMutex>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>

namespace {

const QString kLaunchesKey = QStringLiteral("Launches");

QString launchesKeyForFeature(const QString& feature)
{
    return QStringLiteral("Launches-%1").arg(feature);
}

// What this process has counted.
struct RunState {
    // Guards both fields below, and is held across the read and write of the stored count so two
    // threads cannot add the same run twice.
    QMutex mutex;
    bool launchCounted = false;
    QSet<QString> countedFeatures;
};

RunState& runState()
{
    static RunState state;
    return state;
}

} // namespace

QString QMKitUtils::shortVersionString()
{
    return QStringLiteral(GILDMARK_VERSION_SHORT);
}

QString QMKitUtils::versionString()
{
    return QStringLiteral(GILDMARK_VERSION_LONG);
}

QString QMKitUtils::applicationName()
{
    return QStringLiteral(GILDMARK_APPLICATION_NAME);
}

void QMKitUtils::load(UserDefaults& defaults)
{
    RunState& state = runState();
    QMutexLocker lock(&state.mutex);
    if (state.launchCounted)
        return;
    state.launchCounted = true;
    defaults.setValue(defaults.integerForKey(kLaunchesKey) + 1, kLaunchesKey);
}

qint64 QMKitUtils::launches(const UserDefaults& defaults)
{
    return defaults.integerForKey(kLaunchesKey);
}

qint64 QMKitUtils::launchesForFeature(const QString& feature, UserDefaults& defaults)
{
    const QString key = launchesKeyForFeature(feature);
    RunState& state = runState();
    QMutexLocker lock(&state.mutex);
    qint64 count = defaults.integerForKey(key);
    // With 2 stored, the first call in a run writes and answers 3; a second call finds the feature
    // in the set and answers 3 again.
    if (!state.countedFeatures.contains(feature)) {
        ++count;
        defaults.setValue(count, key);
        state.countedFeatures.insert(feature);
    }
    return count;
}

void QMKitUtils::setLaunches(qint64 count, const QString& forFeature, UserDefaults& defaults)
{
    // The set of counted features is left alone: after storing 0, the next launchesForFeature()
    // answers 1 if the feature was not yet asked about in this run, otherwise 0.
    defaults.setValue(count, launchesKeyForFeature(forFeature));
}

bool QMKitUtils::openMacAppStoreForURL(const QString& urlString)
{
    const QUrl url(urlString.trimmed());
    if (!URLLoading::isHTTPURL(url))
        return false;
    return QDesktopServices::openUrl(url);
}

qint64 QMKitUtils::nanosecsToExecute(const QString& label, const std::function<void()>& block)
{
    QElapsedTimer clock;
    clock.start();
    if (block)
        block();
    const qint64 elapsed = clock.nsecsElapsed();
    // An empty label that is not null still logs.
    if (!label.isNull())
        qInfo().noquote() << QStringLiteral("%1 executed in %2 ns").arg(label).arg(elapsed);
    return elapsed;
}

QWidget* QMKitUtils::displayPopoverWithText(const QString& text, QWidget* view, PopoverEdge edge, const QRect& rect)
{
    if (!view)
        return nullptr;
    auto* popover = new QWidget(view, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    const QSize textSize = popover->fontMetrics().size(0, text);
    auto* content = new QMBlockDrawView(
        [text, textSize](QMBlockDrawView* self, QPainter& painter, const QRect&) {
            painter.setPen(self->palette().color(QPalette::WindowText));
            painter.drawText(QRect(QPoint(15, 10), textSize), Qt::AlignLeft | Qt::AlignTop, text);
        },
        popover);
    // Leaves 15 pixels at each side and 10 above and below, matching the text's origin at (15,
    // 10): a text of 100 by 16 gives a view of 130 by 36.
    content->setFixedSize(textSize + QSize(30, 20));
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The placement below reads the popover's size, so the layout has to settle it before that.
    popover->adjustSize();

    const QRect anchorRect = rect.isNull() ? view->rect() : rect;
    const QRect anchor(view->mapToGlobal(anchorRect.topLeft()), anchorRect.size());
    const QSize size = popover->size();
    QPoint topLeft;
    switch (edge) {
    case PopoverEdge::Left:
        topLeft = QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2);
        break;
    case PopoverEdge::Right:
        // QRect::right() is the last column inside the rectangle, hence the added one: an anchor
        // at x 200 with width 50 has right() 249, and the popover starts at 250. Bottom works the
        // same way, while Left and Top subtract the popover's full size from the anchor's first
        // column or row.
        topLeft = QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2);
        break;
    case PopoverEdge::Top:
        topLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height());
        break;
    case PopoverEdge::Bottom:
        topLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
        break;
    }
    popover->move(topLeft);
    popover->show();
    return popover;
}

void QMKitUtils::resetRunStateForTesting()
{
    RunState& state = runState();
    QMutexLocker lock(&state.mutex);
    state.launchCounted = false;
    state.countedFeatures.clear();
}

bool performSelectorNamed(QObject* receiver, const QString& selectorName, const QVariant& object)
{
    if (!receiver || selectorName.isEmpty())
        return false;
    const bool takesArgument = selectorName.endsWith(QLatin1Char(':'));
    const QByteArray name = (takesArgument ? selectorName.chopped(1) : selectorName).toLatin1();
    const QMetaObject* meta = receiver->metaObject();
    // Inherited methods are included and come first. An overload that does not fit is passed over,
    // and the search goes on to the next one of that name.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name || method.methodType() == QMetaMethod::Signal
            || method.methodType() == QMetaMethod::Constructor)
            continue;
        if (!takesArgument && method.parameterCount() == 0)
            return method.invoke(receiver, Qt::DirectConnection);
        if (takesArgument && method.parameterCount() == 1) {
            if (method.parameterType(0) == QMetaType::QVariant)
                return method.invoke(receiver, Qt::DirectConnection, Q_ARG(QVariant, object));
            // The types must be identical, as nothing is converted: an int value reaches a method
            // taking int but not one taking double. An invalid variant has no type to compare, so
            // it can only go to a method taking QVariant.
            if (object.isValid() && method.parameterType(0) == object.metaType().id())
                return method.invoke(receiver, Qt::DirectConnection,
                                     QGenericArgument(object.metaType().name(), object.constData()));
        }
    }
    return false;
}
