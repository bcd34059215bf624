/*
 * Checks how placeholders such as {{File name}} in a text are replaced by facts about a photo. A
 * test hands a map of metadata to a manager with setMetadata and then compares what
 * processTemplateString makes of a text; before that call, texts come back unchanged. Dates are
 * written in the style of the default locale, so the fixture sets US English for each test and
 * restores the old locale afterwards. The date test also changes the time zone of the whole
 * process and has to put it back. The last test takes its metadata from a real JPEG instead of a
 * map made by hand.
 */
#include "QMImageMetadataManager.h"

#include "QMImage.h"
#include "TestFiles.h"
#include "TestImages.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>

#include <ctime>

namespace {

class MetadataManager : public testing::Test {
protected:
    // The default locale belongs to the whole process, so the old one is saved first and TearDown
    // can undo the change even after a failed test.
    void SetUp() override
    {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_savedLocale); }

    static QVariantMap photoMetadata()
    {
        // The file date and the EXIF date lie in different years, so a mix-up of the two shows in
        // the result. The caption contains placeholders itself, to show that inserted values are
        // not searched again.
        return {
            {"File name", QStringLiteral("IMG_1234.JPG")},
            {"File size", QStringLiteral("2345678")},
            {"File date", QDateTime(QDate(2014, 12, 25), QTime(10, 0))},
            {"{Exif}", QVariantMap{{"DateTimeOriginal", QStringLiteral("2013:07:04 18:30:00")}}},
            {"{IPTC}", QVariantMap{{"Headline", QStringLiteral("Harbour")},
                                   {"Caption/Abstract", QStringLiteral("{{IPTC caption}} and {{File name}}")},
                                   {"SubLocation", QStringLiteral("Pier 4")}}},
        };
    }

private:
    QLocale m_savedLocale;
};

} // namespace

TEST_F(MetadataManager, ReplacesEveryPlaceholderWithItsValue)
{
    QMImageMetadataManager manager;
    manager.setMetadata(photoMetadata());
    struct Case {
        const char* text;
        const char* expected;
    };
    // In the case with three opening braces the placeholder starts at the second one, so the first
    // stays as plain text. Unknown names keep their braces.
    const Case cases[] = {
        {"Shot {{File name}}", "Shot IMG_1234.JPG"},
        {"{{File short date}}|{{File long date}}", "12/25/14|December 25, 2014"},
        {"{{File size}}", "2345678"},
        {"{{EXIF short date}}", "7/4/13"},
        {"{{EXIF long date}}", "July 4, 2013"},
        {"{{IPTC headline}} at {{IPTC location}}", "Harbour at Pier 4"},
        {"{{File name}} and {{File name}}", "IMG_1234.JPG and IMG_1234.JPG"},
        {"{{Unknown}} stays, {{{File name}}", "{{Unknown}} stays, {IMG_1234.JPG"},
        // A value holding placeholders is inserted as it is, never expanded again.
        {"[{{IPTC caption}}]", "[{{IPTC caption}} and {{File name}}]"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.processTemplateString(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    // A null text stays null, which the case with the empty text above cannot show, as QString
    // treats null and empty as equal.
    EXPECT_TRUE(manager.processTemplateString(QString()).isNull());
}

TEST_F(MetadataManager, ExifDatesAreTheCamerasWallClockTimeInAnyZone)
{
    // Paris springs forward at 02:00 on 2013-03-31 and falls back at 03:00 on
    // 2013-10-27: a camera's clock still shows 02:30 on both nights.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Paris");
    // The C library may keep the zone it read earlier; tzset makes it read the changed variable.
    tzset();
    struct Case {
        const char* exif;
        const char* shortDate;
        const char* longDate;
    };
    // The first two times are skipped or doubled by the clock change, yet their dates must come
    // out. The last four are no full, valid date and time, such as February 30 or hour 25, and
    // give empty text.
    const Case cases[] = {
        {"2013:03:31 02:30:00", "3/31/13", "March 31, 2013"},
        {"2013:10:27 02:30:00", "10/27/13", "October 27, 2013"},
        {"2013:07:04 23:59:59", "7/4/13", "July 4, 2013"},
        {"2013:07:04 00:00:00", "7/4/13", "July 4, 2013"},
        {"2013:02:30 10:00:00", "", ""},
        {"2013:07:04 25:00:00", "", ""},
        {"2013:07:04", "", ""},
        {"    :  :     :  :  ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exif);
        QMImageMetadataManager manager;
        manager.setMetadata({{"{Exif}", QVariantMap{{"DateTimeOriginal", QString::fromLatin1(c.exif)}}}});
        EXPECT_EQ(manager.processTemplateString("{{EXIF short date}}"), QString::fromUtf8(c.shortDate));
        EXPECT_EQ(manager.processTemplateString("{{EXIF long date}}"), QString::fromUtf8(c.longDate));
    }
    // A null value means that TZ was not set at all, which differs from set but empty, so it is
    // removed again instead of being set to nothing.
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
}

TEST_F(MetadataManager, MissingFactsBecomeEmptyAndWithoutMetadataNothingIsReplaced)
{
    QMImageMetadataManager manager;
    EXPECT_EQ(manager.processTemplateString("{{IPTC caption}}"), "{{IPTC caption}}");

    manager.setMetadata({{"File name", QStringLiteral("/photos/a.png")},
                         {"{Exif}", QVariantMap{{"DateTimeOriginal", QStringLiteral("not a date")}}}});
    // Once there is metadata, a known placeholder without a value becomes empty instead of staying
    // in the text. An unreadable date counts as missing too.
    EXPECT_EQ(manager.processTemplateString("<{{IPTC caption}}>"), "<>");
    EXPECT_EQ(manager.processTemplateString("<{{EXIF long date}}>"), "<>");
    // Only the last part of the path is inserted.
    EXPECT_EQ(manager.processTemplateString("{{File name}}"), "a.png");
    // 201 is a known tag whose fact is missing and 150 is no tag in the menu; both give a null
    // value.
    EXPECT_TRUE(manager.metadataValueForTag(201).isNull());
    EXPECT_TRUE(manager.metadataValueForTag(150).isNull());
}

TEST_F(MetadataManager, NamesKeysAndMenu)
{
    QMImageMetadataManager manager;
    EXPECT_EQ(manager.templateStringForTag(201), "{{IPTC caption}}");
    // The key is the number padded to four digits, made even for 5, which is no known tag and so
    // has no placeholder.
    EXPECT_EQ(QMImageMetadataManager::keyForTag(5), "0005");
    EXPECT_TRUE(manager.templateStringForTag(5).isEmpty());

    QObject owner;
    const auto actions = manager.menuForMetadataSelection(&owner);
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(actions[0]->text(), "Select");
    // The title entry carries -1, which no tag uses, so it cannot be taken for a choice. The loop
    // below starts at 1 to pass over it.
    EXPECT_EQ(actions[0]->data().toLongLong(), -1);
    QList<long> tags;
    for (int i = 1; i < actions.size(); ++i)
        tags.append(long(actions[i]->data().toLongLong()));
    EXPECT_EQ(tags, (QList<long>{0, 1, 2, 3, 100, 101, 200, 201, 202}));
    EXPECT_EQ(actions[9]->text(), "IPTC location");
}

TEST_F(MetadataManager, ReadsThePlaceholdersOfARealPhotoAndDoesNotHangOnASelfReferentialCaption)
{
    const QString path = TestFiles::newFolder() + "/IMG_0042.jpg";
    ASSERT_TRUE(TestImages::writeJpeg(path, TestImages::quadrants(40, 30)));
    ASSERT_TRUE(TestImages::writeMetadata(path, {{"Exif.Photo.DateTimeOriginal", "2013:07:04 18:30:00"},
                                                 {"Iptc.Application2.Caption", "{{IPTC caption}}"},
                                                 {"Iptc.Application2.Headline", "Boats"}}));
    // Without the second argument the image keeps no metadata and there would be nothing to
    // insert.
    auto image = QMImage::initWithContentsOfFile(path, true);
    ASSERT_TRUE(image);
    QMImageMetadataManager manager;
    manager.setMetadata(image->metadata());
    // The caption is its own placeholder. Replacing until nothing changes would not end, so it
    // must be inserted once and left.
    EXPECT_EQ(manager.processTemplateString("{{IPTC caption}}|{{IPTC headline}}|{{EXIF short date}}|{{File name}}"),
              "{{IPTC caption}}|Boats|7/4/13|IMG_0042.jpg");
    // Tag 3 is the file size, compared with the file as it is after the metadata was written into
    // it.
    EXPECT_EQ(manager.metadataValueForTag(3).toLongLong(), QFileInfo(path).size());
}
