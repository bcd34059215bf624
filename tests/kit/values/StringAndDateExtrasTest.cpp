/*
 * Checks text for file sizes, truncation, UTC date stamps, unique ids and plain-text tooltips. The
 * date test changes the TZ variable of the whole process and puts it back before its last two
 * checks. The tooltip test judges what a reader would see, not which markup was produced.
 */
#include "DateExtras.h"
#include "GUID.h"
#include "StringExtras.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextDocument>
#include <QSet>
#include <QTimeZone>

#include <cstdlib>

TEST(StringExtras, FileSizesChangeUnitAtTheThresholds)
{
    // A unit gives way one step before 1024 of it: 1023 bytes are already 1 KB, and 1047552, which
    // is 1023 * 1024, is 1.0 MB. GB is the largest unit in these cases, so 5 * 1024 GB stays
    // 5120.0 GB.
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 bytes"},
        {1022, "1022 bytes"},
        {1023, "1 KB"},
        {1536, "2 KB"}, // 1.5 rounds to even
        {2560, "2 KB"}, // 2.5 rounds to even
        {1047551, "1023 KB"},
        {1047552, "1.0 MB"},
        {1072693247, "1023.0 MB"},
        {1072693248, "1.0 GB"},
        {5ull * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(stringFromFileSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(StringExtras, TruncateEndsWithAnEllipsis)
{
    struct Case { const char* in; qsizetype limit; const char* out; };
    // The ellipsis counts towards the limit, so a limit of 5 leaves four letters.
    const Case cases[] = {
        {"abcdefgh", 5, "abcd…"}, {"abc", 5, "abc"}, {"abcde", 5, "abcde"}, {"abcdef", 5, "abcd…"},
        {"abc", 1, "…"},          {"abc", 0, ""},    {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm_truncateToLength(QString::fromUtf8(c.in), c.limit), QString::fromUtf8(c.out)) << c.in;
    // A character outside the basic plane stays whole.
    const QString emoji = QString::fromUtf8("ab\U0001F600cd");
    // The emoji takes two UTF-16 units. A limit of 4 leaves three before the ellipsis, which would
    // cut it in half, so it is dropped whole.
    EXPECT_EQ(qm_truncateToLength(emoji, 4), QString::fromUtf8("ab…"));
}

TEST(DateExtras, UtcStampIgnoresTheLocalTimeZone)
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Pacific/Auckland");
    // Makes the C library take up the changed TZ.
    tzset();
    const QDateTime moment(QDate(2013, 5, 7), QTime(14, 3, 9), QTimeZone::utc());
    EXPECT_EQ(stringInUTCWithTime(moment), "20130507-140309");
    // In Auckland this moment is 02:03 on 8 May, so a stamp built from local fields would show
    // another day.
    EXPECT_EQ(stringInUTCWithTime(moment.toLocalTime()), "20130507-140309");
    EXPECT_EQ(stringInUTCWithTime(moment.toTimeZone(QTimeZone("America/New_York"))), "20130507-140309");
    EXPECT_EQ(dateComponentsInUTC(moment.toLocalTime()), (DateComponents{2013, 5, 7, 14, 3, 9}));
    // A null array means TZ was not set at all, which is not the same as set but empty.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    EXPECT_EQ(stringInUTCWithTime(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc())), "00010101-000000");
    EXPECT_EQ(stringInUTCWithTime(QDateTime()), "00000000-000000");
}

TEST(GUID, EveryCallGivesANewFileNameSafeString)
{
    QSet<QString> seen;
    const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    for (int i = 0; i < 1000; ++i) {
        const QString guid = getGUID();
        EXPECT_TRUE(safe.match(guid).hasMatch()) << guid.toStdString();
        seen.insert(guid);
    }
    // A repeated id would add nothing to the set and leave it smaller than 1000.
    EXPECT_EQ(seen.size(), 1000);
}

// A tooltip made from outside text shows the text's own characters, markup
// and all, as a tooltip label would render it.
TEST(StringExtras, PlainTextToolTipsShowTheTextAsItIs)
{
    const char* const texts[] = {
        "<b>Oak</b> moulding",
        "<img src='http://tracker.invalid/x.png'>",
        "<a href='http://x'>Click</a> & <i>more</i>",
        "Two lines\nof text",
        "Plain walnut",
    };
    for (const char* text : texts) {
        const QString original = QString::fromUtf8(text);
        const QString tip = qm_plainTextToolTip(original);
        QTextDocument shown;
        // Qt's labels choose between rich and plain text with this same test when the format is
        // automatic, so the document takes the branch a label would.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        EXPECT_EQ(shown.toPlainText(), original) << text;
    }
    EXPECT_TRUE(qm_plainTextToolTip(QString()).isEmpty());
}
