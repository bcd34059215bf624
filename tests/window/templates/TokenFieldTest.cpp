// The token field driven with real key and mouse events.
#include "TokenField.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// The spy is built from the field's address, so field must stay declared before edits. Keys go
// straight to the inner line edit, the way a user's typing reaches it.
struct Field {
    Field()
    {
        // The width matters to the wrapping test, whose long keyword must not fit in the first
        // row.
        field.resize(240, 70);
        field.show();
        field.lineEdit()->setFocus();
    }
    void type(const QString& text) { QTest::keyClicks(field.lineEdit(), text); }
    void press(Qt::Key key) { QTest::keyClick(field.lineEdit(), key); }
    TokenField field;
    QSignalSpy edits{&field, &TokenField::editingFinished};
};

} // namespace

TEST(TokenField, ReturnAndCommasMakeTokensOnceEachWhateverTheCase)
{
    Field f;
    f.type(QStringLiteral("oak"));
    // Typed text is not a token until something commits it.
    EXPECT_TRUE(f.field.tokens().isEmpty());
    EXPECT_EQ(f.edits.count(), 0);
    f.press(Qt::Key_Return);
    EXPECT_EQ(f.field.tokens(), QStringList{"oak"});
    EXPECT_EQ(f.edits.count(), 1);
    EXPECT_TRUE(f.field.lineEdit()->text().isEmpty());

    // Each comma commits what stands before it. " gold  leaf " loses its outer and doubled spaces,
    // and "OAK" matches "oak" without regard to case, so it is dropped and the first spelling
    // stays. Only "gold leaf" counts as an edit, which takes the count from 1 to 2.
    f.type(QStringLiteral(" gold  leaf ,OAK,"));
    EXPECT_EQ(f.field.tokens(), (QStringList{"oak", "gold leaf"}));
    f.press(Qt::Key_Return); // nothing typed: no edit
    EXPECT_EQ(f.edits.count(), 2);
}

TEST(TokenField, BackspaceRemovesEscapeDropsAndLeavingCommits)
{
    Field f;
    f.field.setTokens({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(f.edits.count(), 0) << "setting the tokens is not the user's edit";
    // With nothing typed, Backspace takes the last token.
    f.press(Qt::Key_Backspace);
    EXPECT_EQ(f.field.tokens(), QStringList{"a"});
    EXPECT_EQ(f.edits.count(), 1);

    f.type(QStringLiteral("typo"));
    f.press(Qt::Key_Backspace); // takes a letter, not a token
    f.press(Qt::Key_Escape);
    EXPECT_TRUE(f.field.lineEdit()->text().isEmpty());
    EXPECT_EQ(f.field.tokens(), QStringList{"a"});

    // The focus leaving for another control commits; the completion popup taking it does not.
    f.type(QStringLiteral("kept"));
    // The events are sent by hand because the reason they carry decides whether the typed text is
    // committed.
    QFocusEvent toPopup(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(f.field.lineEdit(), &toPopup);
    EXPECT_EQ(f.field.tokens(), QStringList{"a"});
    QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(f.field.lineEdit(), &away);
    EXPECT_EQ(f.field.tokens(), (QStringList{"a", "kept"}));
    // One edit for the removed token and one for "kept"; Escape and the popup added none.
    EXPECT_EQ(f.edits.count(), 2);
}

TEST(TokenField, ReadOnlyTakesNoTypingAndOffersNoMenus)
{
    Field f;
    int asked = 0;
    f.field.setMenuProvider([&asked](const QString& token) {
        ++asked;
        auto* menu = new QMenu;
        menu->addAction(token);
        return menu;
    });
    f.field.setTokens({QStringLiteral("one"), QStringLiteral("two")});
    // The caller owns the menu it gets.
    std::unique_ptr<QMenu> menu(f.field.menuForToken(1));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("two"));

    f.field.setEditable(false);
    EXPECT_EQ(f.field.menuForToken(1), nullptr);
    EXPECT_FALSE(f.field.lineEdit()->isVisible());
    f.field.commitTypedText();
    QTest::mouseClick(&f.field, Qt::LeftButton, {}, f.field.tokenRect(0).center());
    // Still the one call from before the field became read-only: neither menuForToken nor the
    // click asked the provider again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.field.tokens(), (QStringList{"one", "two"}));
    EXPECT_EQ(f.edits.count(), 0);
}

TEST(TokenField, ChipsFitTheirWordsAndWrapToTheNextRow)
{
    Field f;
    f.field.setTokens({QStringLiteral("wood"), QStringLiteral("classic"), QStringLiteral("a rather long keyword"),
                       QStringLiteral("x")});
    for (int i = 0; i < 4; ++i) {
        const QRect chip = f.field.tokenRect(i);
        EXPECT_TRUE(f.field.rect().contains(chip)) << i;
        // Beyond its text, each chip has at least 16 pixels of width for its padding.
        EXPECT_GE(chip.width(), f.field.fontMetrics().horizontalAdvance(f.field.tokens()[i]) + 16) << i;
        EXPECT_EQ(f.field.tokenAt(chip.center()), i);
    }
    EXPECT_GT(f.field.tokenRect(2).top(), f.field.tokenRect(0).top()) << "the long one starts a row";
    // This point lies in the margin before the first chip, where no token is hit.
    EXPECT_EQ(f.field.tokenAt({1, 1}), -1);
}

TEST(TokenField, CompletionsAreShownAsGivenWithNoneChosen)
{
    Field f;
    QStringList asked;
    f.field.setCompletionProvider([&asked](const QString& typed) {
        asked << typed;
        return QStringList{QStringLiteral("Été"), QStringLiteral("etching")};
    });
    f.type(QStringLiteral("et"));
    // The provider is asked again after each letter, with the whole text typed so far.
    EXPECT_EQ(asked, (QStringList{"e", "et"}));
    // "Été" does not begin with the typed "et", so a count of 2 shows that the completer does not
    // filter the provider's list again.
    EXPECT_EQ(f.field.completer()->completionCount(), 2);
    EXPECT_FALSE(f.field.completer()->popup()->currentIndex().isValid());
    // Stands in for the user picking an entry: the chosen word becomes the token, not the typed
    // "et", in a single edit.
    emit f.field.completer()->activated(QStringLiteral("Été"));
    EXPECT_EQ(f.field.tokens(), QStringList{"Été"});
    EXPECT_EQ(f.edits.count(), 1);
}
