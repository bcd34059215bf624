#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class GuideHUDPresenter;
class GuideTargets;

// Loads the application's guides (bundle resources named <name>.plist) and
// presents them with the guide player. A guide's steps reach controls only by
// the names the windows register with `targets`.
class GuideSupport : public QObject {
    Q_OBJECT
public:
    explicit GuideSupport(GuideTargets& targets, QObject* parent = nullptr);
    ~GuideSupport() override;

    // Loads the guide and begins its presentation, closing and replacing any
    // running one. Answers false (and logs why) when the guide cannot be read;
    // a running guide then stays.
    bool startGuide(const QString& name);

    GuideHUDPresenter* guidePresenter() const { return m_guidePresenter.get(); }

private:
    GuideTargets& m_targets;
    std::unique_ptr<GuideHUDPresenter> m_guidePresenter;
};
