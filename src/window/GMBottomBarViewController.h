#pragma once

#include "ViewController.h"

#include <QPointer>

#include <memory>

class GMDesignViewController;
class GMLibraryViewController;
class GMTemplate;

// The bar along the bottom of the window (zoom, background, aspect ratio,
// sizes, plus and minus, sharing). Its represented object is the window's
// view state. Declared here is what the window asks of it; the bar's own view
// and behaviour fill it in.
class GMBottomBarViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("BottomBarView");
    static constexpr int kPreferredHeight = 40;

    explicit GMBottomBarViewController(WindowController* windowController, QObject* owner = nullptr);

    // The window's design; given once.
    virtual void setTemplate(const std::shared_ptr<GMTemplate>& design) { m_template = design; }
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template; }
    virtual void setLibraryViewController(GMLibraryViewController* controller);
    virtual void setDesignViewController(GMDesignViewController* controller);

    bool plusButtonEnabled() const { return m_plusButtonEnabled; }
    virtual void setPlusButtonEnabled(bool enabled) { m_plusButtonEnabled = enabled; }
    bool minusButtonEnabled() const { return m_minusButtonEnabled; }
    virtual void setMinusButtonEnabled(bool enabled) { m_minusButtonEnabled = enabled; }

protected:
    QWidget* loadView() override;

    std::shared_ptr<GMTemplate> m_template;
    QPointer<GMLibraryViewController> m_libraryViewController;
    QPointer<GMDesignViewController> m_designViewController;
    bool m_plusButtonEnabled = false;
    bool m_minusButtonEnabled = false;
};
