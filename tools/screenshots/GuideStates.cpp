// The intro guide over the document window: its first step, and a step
// pointing at a panel of the window.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "GuideHUDPresenter.h"
#include "GuideSupport.h"

#include <QMainWindow>

namespace {

GuideHUDPresenter* startGuide(ScreenshotContext& c)
{
    c.window(); // the guide points at the window's controls, so the window comes first
    auto* support = c.keep(std::make_unique<GuideSupport>(c.application().context().guideTargets()));
    if (!support->startGuide(QStringLiteral("IntroGuide")))
        return nullptr;
    GuideHUDPresenter* presenter = support->guidePresenter();
    c.addFloatingWindow(presenter->panel());
    return presenter;
}

const ScreenshotState welcome("guide-welcome", "the first step of the intro guide over the window",
                              [](ScreenshotContext& c) { startGuide(c); });

const ScreenshotState library("guide-library", "the intro guide pointing at the LIBRARY panel",
                              [](ScreenshotContext& c) {
                                  if (GuideHUDPresenter* presenter = startGuide(c))
                                      presenter->showStep(2);
                              });

} // namespace
