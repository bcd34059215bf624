#pragma once

#include <QDialog>
#include <QList>
#include <QPageLayout>
#include <QPageSize>

class QComboBox;
class QRadioButton;

// The page set-up of a document: paper size and orientation, edited on a copy
// of a page layout. Shown with open(); whoever opened it reads pageLayout()
// once it is accepted. The margins of the layout are kept.
class GMPageSetupPanel : public QDialog {
    Q_OBJECT
public:
    explicit GMPageSetupPanel(const QPageLayout& layout, QWidget* parent = nullptr);

    // The layout as the controls set it.
    QPageLayout pageLayout() const;

    QComboBox* paperSizePopUp() const { return m_paperSize; }
    QRadioButton* portraitButton() const { return m_portrait; }
    QRadioButton* landscapeButton() const { return m_landscape; }

    // The paper sizes offered, in menu order (the layout's own is added when
    // it is not one of them).
    static QList<QPageSize::PageSizeId> offeredPaperSizes();

private:
    QPageLayout m_layout;
    QList<QPageSize> m_sizes; // the pop-up's items
    QComboBox* m_paperSize = nullptr;
    QRadioButton* m_portrait = nullptr;
    QRadioButton* m_landscape = nullptr;
};
