// Accordion panels. Rectangles are the widgets' own (y down).
#include "GMPanelButtonCell.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelView.h"
#include "GMPanelViewController.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Content with one text field, recording its activations.
class FieldContent : public ViewController {
public:
    FieldContent() : ViewController(QStringLiteral("FieldContent"), nullptr) {}
    void activateViewController() override { ++activations; }
    QLineEdit* field = nullptr;
    int activations = 0;

protected:
    QWidget* loadView() override
    {
        auto* view = new QWidget;
        field = new QLineEdit(view);
        (new QVBoxLayout(view))->addWidget(field);
        return view;
    }
};

struct Accordion {
    explicit Accordion(int height = 400)
    {
        Animations::setInstant(true);
        window.resize(300, height);
        (new QVBoxLayout(&window))->setContentsMargins(0, 0, 0, 0);
        window.layout()->addWidget(manager.view());
        for (const char* name : {"ONE", "TWO", "THREE"}) {
            auto* panel = new GMPanelViewController(nullptr, &manager);
            panel->setPanelName(QString::fromLatin1(name));
            auto* content = new FieldContent;
            content->setParent(panel);
            panel->setCustomViewController(content);
            contents.append(content);
            panels.append(panel);
        }
        window.show();
        for (auto* panel : panels)
            manager.addPanel(panel);
    }
    QList<QRect> frames() const
    {
        QList<QRect> list;
        for (auto* panel : panels)
            list.append(panel->view()->geometry());
        return list;
    }
    QWidget window;
    GMPanelManagerViewController manager{nullptr};
    QList<GMPanelViewController*> panels;
    QList<FieldContent*> contents;
};

} // namespace

TEST(GMPanelManager, PanelFramesStackFromTheTopWithOneOpenPanel)
{
    using F = GMPanelManagerViewController;
    EXPECT_EQ(F::panelFrames({200, 400}, 3, 2), (QList<QRect>{{0, 0, 200, 38}, {0, 38, 200, 38}, {0, 76, 200, 324}}));
    EXPECT_EQ(F::panelFrames({200, 400}, 3, 1), (QList<QRect>{{0, 0, 200, 38}, {0, 38, 200, 324}, {0, 362, 200, 38}}));
    EXPECT_EQ(F::panelFrames({200, 400}, 3, 0), (QList<QRect>{{0, 0, 200, 324}, {0, 324, 200, 38}, {0, 362, 200, 38}}));
    // Too little room: the open panel shrinks to nothing, never below.
    EXPECT_EQ(F::panelFrames({200, 50}, 3, 1)[1].height(), 0);
}

TEST(GMPanelManager, AddingOpensEachPanelSoTheLastOneIsOpenAndResizesKeepTheLayout)
{
    Accordion a;
    EXPECT_EQ(a.manager.currentOpenPanel(), a.panels[2]);
    EXPECT_FALSE(a.panels[0]->isActive());
    EXPECT_TRUE(a.panels[2]->isActive());
    EXPECT_EQ(a.frames(), (QList<QRect>{{0, 0, 300, 38}, {0, 38, 300, 38}, {0, 76, 300, 324}}));
    EXPECT_EQ(a.panels[1]->titleButton()->text(), QStringLiteral("TWO"));

    a.manager.openPanel(a.panels[1], true);
    EXPECT_EQ(a.frames(), (QList<QRect>{{0, 0, 300, 38}, {0, 38, 300, 324}, {0, 362, 300, 38}}));
    EXPECT_EQ(a.contents[1]->activations, 2); // once when it was added

    a.window.resize(300, 600);
    runEventLoop(0);
    EXPECT_EQ(a.frames(), (QList<QRect>{{0, 0, 300, 38}, {0, 38, 300, 524}, {0, 562, 300, 38}}));
    // The content fills the panel below its title bar.
    QWidget* holder = a.panels[1]->contentViewHolder();
    EXPECT_EQ(QRect(holder->mapTo(a.panels[1]->view(), QPoint()), holder->size()), QRect(0, 38, 300, 486));
}

TEST(GMPanelManager, ActionsAnnounceEveryOpeningButTitleClicksOnTheOpenPanelDoNothing)
{
    Accordion a;
    QSignalSpy opened(&a.manager, &GMPanelManagerViewController::panelOpened);
    a.manager.openPanel(a.panels[2], true); // the open one, by an action
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseClick(a.panels[2]->titleButton(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    QTest::mouseClick(a.panels[0]->titleButton(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(a.manager.currentOpenPanel(), a.panels[0]);
}

TEST(GMPanelManager, OpeningMovesTheFocusIntoTheContentUnlessThePanelWasOpenAlready)
{
    Accordion a;
    a.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&a.window));
    QLineEdit outside(&a.window);
    outside.show();
    outside.setFocus();
    ASSERT_TRUE(outside.hasFocus());
    a.manager.openPanel(a.panels[0], false);
    EXPECT_TRUE(a.contents[0]->field->hasFocus());

    outside.setFocus();
    a.manager.openPanel(a.panels[0], false);
    EXPECT_TRUE(outside.hasFocus()) << "re-opening the open panel keeps the focus where it was";
    EXPECT_EQ(a.contents[0]->activations, 3); // added, opened, opened again
}

// Only the open panel shows its content: Tab stops at every title bar and at
// the open panel's field, never at a closed panel's.
TEST(GMPanelManager, ClosedPanelsHideTheirContent)
{
    Accordion a;
    a.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&a.window));
    for (int open : {2, 0, 1}) {
        a.manager.openPanel(a.panels[open], true);
        QList<QWidget*> stops;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops.append(QApplication::focusWidget());
        }
        for (int i = 0; i < 3; ++i) {
            QLineEdit* field = a.contents[i]->field;
            EXPECT_EQ(field->isVisible(), i == open) << "open " << open << ", field " << i;
            EXPECT_EQ(stops.contains(field), i == open) << "open " << open << ", field " << i;
            EXPECT_TRUE(stops.contains(static_cast<QWidget*>(a.panels[i]->titleButton())))
                << "open " << open << ", title " << i;
        }
    }
    // Closing the panel whose field has the focus takes the focus out of it.
    a.contents[1]->field->setFocus(Qt::TabFocusReason);
    a.manager.openPanel(a.panels[2], false);
    EXPECT_TRUE(a.contents[2]->field->hasFocus());
    EXPECT_FALSE(a.contents[1]->field->isVisible());
}

// A title bar takes the focus as a title bar (Tab stops at it, the panel's
// background never takes it) and opens nothing by that; Space, Return and
// Enter open its panel, which moves the focus into the content.
TEST(GMPanelManager, TitleBarsTakeTheFocusAndSpaceOrReturnOpensTheirPanel)
{
    Accordion a;
    a.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&a.window));
    for (GMPanelViewController* panel : a.panels) {
        EXPECT_EQ(panel->view()->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(panel->titleButton()->focusPolicy() & Qt::TabFocus);
    }
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        a.manager.openPanel(a.panels[2], false);
        GMPanelButtonCell* title = a.panels[0]->titleButton();
        title->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(title->hasFocus()) << key;
        EXPECT_EQ(a.manager.currentOpenPanel(), a.panels[2]) << "focus alone opens nothing; key " << key;
        QTest::keyClick(title, key);
        EXPECT_EQ(a.manager.currentOpenPanel(), a.panels[0]) << key;
        EXPECT_TRUE(a.contents[0]->field->hasFocus()) << key;
    }
}

// A panel shorter than its content scrolls it, and shows the control that
// takes the focus.
TEST(GMPanelManager, AShortPanelScrollsItsContentToTheFocus)
{
    Accordion a(180);
    a.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&a.window));
    auto* tall = new QWidget;
    tall->setMinimumHeight(400);
    auto* bottom = new QLineEdit(tall);
    bottom->setGeometry(10, 370, 100, 24);
    a.contents[0]->view()->layout()->addWidget(tall);
    a.manager.openPanel(a.panels[0], false);
    runEventLoop(0);
    QScrollArea* area = a.panels[0]->contentScrollArea();
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    bottom->setFocus(Qt::TabFocusReason);
    runEventLoop(0);
    const QRect shown(bottom->mapTo(area->viewport(), QPoint()), bottom->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown));
}

TEST(GMPanelManager, NamelessPanelsAreDefaultTitleAndContentSwapsLeaveTheTree)
{
    GMPanelViewController panel(nullptr);
    panel.view();
    EXPECT_EQ(panel.panelName(), QStringLiteral("Default Title"));
    EXPECT_EQ(panel.titleButton()->text(), QStringLiteral("Default Title"));

    FieldContent first, second;
    first.setRepresentedObject(7);
    panel.setCustomViewController(&first);
    EXPECT_EQ(first.parentViewController(), &panel);
    EXPECT_EQ(first.view()->parentWidget(), panel.contentViewHolder());
    EXPECT_EQ(panel.setCustomViewController(&second), &first);
    EXPECT_EQ(first.parentViewController(), nullptr);
    EXPECT_FALSE(first.representedObject().has_value());
    EXPECT_EQ(first.view()->parentWidget(), nullptr);
    EXPECT_EQ(panel.children(), QList<ViewController*>{&second});
    panel.setCustomViewController(nullptr);
    EXPECT_TRUE(panel.children().isEmpty());
}

TEST(GMPanelManager, ContentLeavingWithTheFocusMayInstallOtherContentAndOnlyTheInnermostStays)
{
    // The field of the leaving content has the focus and an edit not ended:
    // hiding it ends the edit, and ending it installs other content, as a
    // selection change does, from inside the installation.
    const struct {
        const char* what;
        int inner;  // what the ended edit installs: -1 nothing, else a content's index
        int stays;  // the content the panel ends with (-1 none)
        bool firstReturned; // the leaving content is answered as the one that left
    } cases[] = {
        {"other content", 2, 2, true},
        {"nothing", -1, -1, true},
        {"the leaving content again", 0, 0, false},
    };
    for (const auto& c : cases) {
        FieldContent first, second, third;
        FieldContent* contents[] = {&first, &second, &third};
        GMPanelViewController panel(nullptr);
        QWidget window;
        (new QVBoxLayout(&window))->addWidget(panel.view());
        window.resize(300, 300);
        panel.setCustomViewController(&first);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.what;
        first.field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(first.field->hasFocus()) << c.what;
        QTest::keyClicks(first.field, QStringLiteral("25"));
        bool installed = false;
        QObject::connect(first.field, &QLineEdit::editingFinished, &panel, [&] {
            if (installed)
                return;
            installed = true;
            panel.setCustomViewController(c.inner < 0 ? nullptr : contents[c.inner]);
        });

        ViewController* left = panel.setCustomViewController(&second);
        EXPECT_TRUE(installed) << c.what;
        ViewController* stays = c.stays < 0 ? nullptr : contents[c.stays];
        EXPECT_EQ(panel.customViewController(), stays) << c.what;
        EXPECT_EQ(left, c.firstReturned ? &first : nullptr) << c.what;
        EXPECT_EQ(panel.children(), stays ? QList<ViewController*>{stays} : QList<ViewController*>{}) << c.what;
        QList<QWidget*> visible;
        for (QWidget* child : panel.contentViewHolder()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                visible.append(child);
        }
        EXPECT_EQ(visible, stays ? QList<QWidget*>{stays->view()} : QList<QWidget*>{}) << c.what;
        for (FieldContent* content : contents) {
            if (content != stays)
                EXPECT_EQ(content->parentViewController(), nullptr) << c.what;
        }
    }
}
