/*
 * Finds a guide by name among the bundled resources, loads it and presents it, holding one
 * presenter at a time; a guide that cannot be loaded leaves the running one alone.
 */
#include "GuideSupport.h"

#include "BundleResources.h"
#include "Guide.h"
#include "GuideHUDPresenter.h"
#include "GuideTargets.h"

#include <QtDebug>

GuideSupport::GuideSupport(GuideTargets& targets, QObject* parent) : QObject(parent), m_targets(targets) {}

GuideSupport::~GuideSupport() = default;

bool GuideSupport::startGuide(const QString& name)
{
    const QString path = BundleResources::pathForResource(name + QStringLiteral(".plist"));
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Guide %1.plist is missing").arg(name);
        return false;
    }
    QString error;
    std::optional<Guide> guide = Guide::fromFile(path, &error);
    if (!guide) {
        qWarning().noquote() << QStringLiteral("Guide %1 cannot be shown: %2").arg(name, error);
        return false;
    }
    // Ended explicitly because the presenter's destructor neither gives the focus back nor emits
    // finished().
    if (m_guidePresenter)
        m_guidePresenter->endPresentation();
    m_guidePresenter = std::make_unique<GuideHUDPresenter>(
        std::move(*guide), [targets = &m_targets](const QString& target) { return targets->controlNamed(target); });
    m_guidePresenter->beginPresentation();
    return true;
}
