#pragma once

#include <QIcon>
#include <QToolButton>
#include <functional>
#include <optional>

// A button that shows its hover image while the pointer rests on it, in the
// active window. Whenever the button moves, resizes or is shown it looks again
// at where the pointer is, so a button that moves under a resting pointer
// changes without a pointer movement. A hidden button keeps what it shows until
// it is shown again. Without a hover image the image stays; the blocks still run.
class QMHoverButton : public QToolButton {
    Q_OBJECT
public:
    explicit QMHoverButton(QWidget* parent = nullptr);

    QIcon hoverImage() const { return m_hoverImage; }
    void setHoverImage(const QIcon& image) { m_hoverImage = image; }
    void setHoverEnterBlock(std::function<void()> block) { m_hoverEnterBlock = std::move(block); }
    void setHoverExitBlock(std::function<void()> block) { m_hoverExitBlock = std::move(block); }

    // Brings the image in line with where the pointer is now.
    void updateTrackingAreas();

    void setVisible(bool visible) override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void displayHover();
    // Also runs the exit block when the pointer is outside and nothing was hovered.
    void displayNormal();
    bool mouseInside() const;
    bool tracksPointer() const;

    QIcon m_hoverImage;
    std::function<void()> m_hoverEnterBlock;
    std::function<void()> m_hoverExitBlock;
    std::optional<QIcon> m_imageBeforeHover; // set while the hover image shows
};
