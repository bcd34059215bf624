#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

// The icon bar at the top of the OVERLAYS panel: a row of icons with their
// names under them ("Image", "Text"), one of them selected. A click selects an
// icon and tells the delegate; selecting from the program tells it only when
// asked to.
class GMOverlayTypeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 62;
    static constexpr int kIconWidth = 64;

    explicit GMOverlayTypeBar(QWidget* parent = nullptr);

    void addIcon(const QImage& image, const QString& text);
    int count() const { return int(m_icons.size()); }
    int selectedIcon() const { return m_selected; }
    QString textOfIcon(int index) const;
    // Selects the icon; with notify, iconClicked follows as for a click.
    void selectIcon(int index, bool notify = false);
    QRect rectOfIcon(int index) const;

    QSize sizeHint() const override;

signals:
    void iconClicked(int index, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Icon {
        QImage image;
        QString text;
    };
    QList<Icon> m_icons;
    int m_selected = -1;
};
