/*
 * Edits a list of words as rounded chips that this widget paints itself, with a real line edit
 * placed after the last chip for typing. Typed text becomes tokens through commitTypedText(),
 * whether it was ended by Return, a comma, a chosen completion or a loss of focus. Each change of
 * the tokens is followed by layoutTokens() and update(), because painting and hit testing rely on
 * one rectangle per token in the same order. User changes emit editingFinished, while setTokens()
 * stays silent.
 */
#include "TokenField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>

#include <cmath>

namespace {

constexpr int kMargin = 4;
constexpr int kSpacing = 4;
constexpr int kChipPadding = 8;
constexpr int kMenuArrowWidth = 11;
constexpr int kMinimumLineWidth = 60;

bool containsIgnoringCase(const QStringList& list, const QString& text)
{
    // Both sides are case-folded, so "Sky" and "sky" count as the same word.
    const QString folded = text.toCaseFolded();
    for (const QString& entry : list) {
        if (entry.toCaseFolded() == folded)
            return true;
    }
    return false;
}

} // namespace

TokenField::TokenField(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setFrame(false);
    QPalette palette = m_lineEdit->palette();
    // The line edit's own background would cover the box that paintEvent() draws beneath it.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_lineEdit->setPalette(palette);
    m_lineEdit->installEventFilter(this);
    // Focus given to this widget goes to the line edit, where the typing happens.
    setFocusProxy(m_lineEdit);

    m_completionModel = new QStringListModel(this);
    m_completer = new QCompleter(m_completionModel, this);
    m_completer->setWidget(m_lineEdit);
    // The owner's list is already the answer: the completer shows it unfiltered.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, &TokenField::completionChosen);
    connect(m_lineEdit, &QLineEdit::textEdited, this, &TokenField::typedTextEdited);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &TokenField::commitTypedText);
    layoutTokens();
}

TokenField::~TokenField()
{
    if (m_openMenu)
        m_openMenu->close();
}

void TokenField::setTokens(const QStringList& tokens)
{
    // The list is taken as given, without trimming or removing duplicates, and half-typed text is
    // dropped.
    m_tokens = tokens;
    m_lineEdit->clear();
    m_completer->popup()->hide();
    layoutTokens();
    update();
}

void TokenField::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    // The flag changes and the text is cleared before the line edit is hidden. Hiding it can take
    // its focus away and so call commitTypedText(), which then finds nothing to add.
    m_editable = editable;
    if (!editable) {
        m_lineEdit->clear();
        m_completer->popup()->hide();
        if (m_openMenu)
            m_openMenu->close();
    }
    m_lineEdit->setVisible(editable);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    // Chips lose or gain the room for the menu arrow with this setting, so their widths have to be
    // worked out again.
    layoutTokens();
    update();
}

QMenu* TokenField::menuForToken(int index) const
{
    if (!m_editable || !m_menus || index < 0 || index >= m_tokens.size())
        return nullptr;
    // showMenu() has the menu deleted when it closes, so the callback has to return a new one for
    // each call.
    return m_menus(m_tokens[index]);
}

void TokenField::commitTypedText()
{
    m_completer->popup()->hide();
    const QString typed = m_lineEdit->text();
    // The line is emptied before anything is emitted. If a listener moves the focus, the commit
    // caused by that finds no text and adds nothing twice.
    m_lineEdit->clear();
    if (!m_editable)
        return;
    bool added = false;
    // With no tokens yet, "sky, Sky,, blue  green" adds "sky" and "blue green": the repeat is
    // found among the tokens just appended, the empty piece is skipped, and inner runs of spaces
    // shrink to one.
    for (const QString& piece : typed.split(QLatin1Char(','))) {
        const QString word = piece.simplified();
        if (word.isEmpty() || containsIgnoringCase(m_tokens, word))
            continue;
        m_tokens.append(word);
        added = true;
    }
    if (!added)
        return;
    layoutTokens();
    update();
    emit editingFinished();
}

void TokenField::removeLastToken()
{
    if (!m_editable || m_tokens.isEmpty())
        return;
    m_tokens.removeLast();
    layoutTokens();
    update();
    emit editingFinished();
}

void TokenField::typedTextEdited(const QString& text)
{
    // A comma ends the word at once, and pasted text with several commas becomes several tokens in
    // one commit.
    if (text.contains(QLatin1Char(','))) {
        commitTypedText();
        return;
    }
    const QString typed = text.trimmed();
    const QStringList completions = (m_completions && !typed.isEmpty()) ? m_completions(typed) : QStringList();
    m_completionModel->setStringList(completions);
    if (completions.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete(m_lineEdit->rect());
    m_completer->popup()->setCurrentIndex(QModelIndex()); // nothing is chosen until the user moves to it
}

void TokenField::completionChosen(const QString& text)
{
    // setText() does not emit textEdited, so no new completions are looked up for the chosen word.
    // The word replaces the typed fragment and is split at commas like any other text.
    m_lineEdit->setText(text);
    commitTypedText();
}

// ---- Geometry ----

int TokenField::chipHeight() const
{
    return fontMetrics().height() + 6;
}

bool TokenField::hasMenus() const
{
    return m_editable && bool(m_menus);
}

void TokenField::layoutTokens()
{
    const int height = chipHeight();
    const int right = width() - kMargin;
    int x = kMargin;
    int y = kMargin;
    m_tokenRects.clear();
    for (const QString& token : m_tokens) {
        // Rounded up, with a pixel to spare, so that a word that fits is never elided.
        int chipWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(token))) + 2 +
                        2 * kChipPadding + (hasMenus() ? kMenuArrowWidth : 0);
        // A long word is cut to one full row and elided when painted: in a widget 200 wide, right
        // is 196 and the limit 192. The floor of 20 keeps the width positive in a very narrow
        // widget.
        chipWidth = std::min(chipWidth, std::max(20, right - kMargin));
        // The first chip of a row is not wrapped, which would only leave an empty row above it. In
        // a width of 200, chips of 80 start at 4 and 88; a third would end at 172 + 80 = 252, past
        // 196, so it moves to the next row.
        if (x > kMargin && x + chipWidth > right) {
            x = kMargin;
            y += height + kSpacing;
        }
        m_tokenRects.append(QRect(x, y, chipWidth, height));
        x += chipWidth + kSpacing;
    }
    // The line edit moves to a row of its own when fewer than 60 pixels are left. After a single
    // chip of 80 in a width of 200, x is 88 and 108 pixels remain, so it stays beside the chip.
    if (x > kMargin && right - x < kMinimumLineWidth) {
        x = kMargin;
        y += height + kSpacing;
    }
    m_lineEdit->setGeometry(x, y, std::max(kMinimumLineWidth, right - x), height);
}

QRect TokenField::tokenRect(int index) const
{
    // An index out of range gives a null rectangle.
    return m_tokenRects.value(index);
}

int TokenField::tokenAt(const QPoint& point) const
{
    for (int i = 0; i < m_tokenRects.size(); ++i) {
        if (m_tokenRects[i].contains(point))
            return i;
    }
    return -1;
}

QSize TokenField::sizeHint() const
{
    return {200, 2 * chipHeight() + kSpacing + 2 * kMargin};
}

QSize TokenField::minimumSizeHint() const
{
    return {kMinimumLineWidth + 2 * kMargin, chipHeight() + 2 * kMargin};
}

// ---- Events ----

void TokenField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // with antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(colors.color(QPalette::Mid));
    painter.setBrush(m_editable ? colors.color(QPalette::Base) : colors.color(QPalette::Window));
    painter.drawRoundedRect(box, 3, 3);

    // Rows that do not fit the height are cut off inside the border, so chips cannot paint over
    // the frame.
    painter.setClipRect(rect().adjusted(1, 1, -1, -1));
    for (int i = 0; i < m_tokens.size(); ++i) {
        const QRectF chip = QRectF(m_tokenRects[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = chip.height() / 2;
        painter.setPen(m_editable ? QColor(146, 172, 222) : QColor(170, 170, 170));
        painter.setBrush(m_editable ? QColor(220, 230, 248) : QColor(228, 228, 228));
        painter.drawRoundedRect(chip, radius, radius);
        QRectF text = chip.adjusted(kChipPadding, 0, -kChipPadding, 0);
        if (hasMenus()) {
            // Takes off the same width that layoutTokens() added for the arrow. Both ask
            // hasMenus(), and they have to agree or words that fit would be elided.
            text.setRight(text.right() - kMenuArrowWidth);
            const double cx = chip.right() - kChipPadding - 3.5;
            const double cy = chip.center().y();
            QPainterPath arrow;
            arrow.moveTo(cx - 3.5, cy - 1.5);
            arrow.lineTo(cx + 3.5, cy - 1.5);
            arrow.lineTo(cx, cy + 2.5);
            arrow.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(80, 100, 140));
            painter.drawPath(arrow);
        }
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_tokens[i], Qt::ElideRight, int(text.width())));
    }
}

void TokenField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTokens();
}

void TokenField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Chip sizes come from the font's metrics, so the stored rectangles are out of date after such
    // a change.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        layoutTokens();
        update();
    }
}

void TokenField::mousePressEvent(QMouseEvent* event)
{
    const int index = tokenAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton && hasMenus()) {
        // The menu opens below the chip, and returning here keeps the press from moving the focus
        // to the line edit.
        showMenu(index, mapToGlobal(m_tokenRects[index].bottomLeft()));
        return;
    }
    if (m_editable)
        m_lineEdit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TokenField::contextMenuEvent(QContextMenuEvent* event)
{
    const int index = tokenAt(event->pos());
    if (index >= 0 && hasMenus())
        showMenu(index, event->globalPos());
}

void TokenField::showMenu(int index, const QPoint& globalPosition)
{
    QMenu* menu = menuForToken(index);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered so that the destructor and setEditable(false) can close a menu that is still
    // open.
    m_openMenu = menu;
    menu->popup(globalPosition);
}

bool TokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lineEdit) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Backspace removes a token only when there is no text left to erase; otherwise the
            // line edit handles it.
            if (key->key() == Qt::Key_Backspace && m_lineEdit->text().isEmpty()) {
                removeLastToken();
                return true;
            }
            if (key->key() == Qt::Key_Escape && !m_lineEdit->text().isEmpty()) {
                m_lineEdit->clear(); // what was typed is dropped, never becomes a token
                m_completer->popup()->hide();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A popup such as the completion list or a context menu takes the focus for a moment;
            // committing then would turn a half-typed word into a token.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                commitTypedText();
        }
    }
    return QWidget::eventFilter(watched, event);
}
