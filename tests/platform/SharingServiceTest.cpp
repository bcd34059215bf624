// The desktop's sharing services and the picker that offers them.
#include "SharingServicePicker.h"

#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImageReader>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The 40 by 30 size is what the tests below compare after an image has been written, copied or
// handed to a service.
QImage picture()
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 40, 20));
    return image;
}

// Calls the completion before perform returns, so a test can check the outcome on the next line
// without running an event loop. Received items are kept in the order of the calls.
struct FakeService : SharingService {
    explicit FakeService(QString title, bool succeeds = true, QString error = {})
        : m_title(std::move(title)), m_succeeds(succeeds), m_error(std::move(error))
    {
    }
    QString title() const override { return m_title; }
    void perform(const Items& items, QWidget*, Completion completion) override
    {
        received.append(items);
        completion(m_succeeds, m_error);
    }
    QList<Items> received;
    QString m_title;
    bool m_succeeds;
    QString m_error;
};

} // namespace

TEST(SharingService, PicturesAreWrittenInTheFormatOfTheirExtension)
{
    QTemporaryDir folder;
    // The extension picks the format: jpg and jpeg both give jpeg, and e.txt, which names no
    // picture format, falls back to png.
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"a.png", "png"}, {"b.jpg", "jpeg"}, {"c.jpeg", "jpeg"}, {"d.tif", "tiff"}, {"e.txt", "png"}};
    for (const auto& c : cases) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.name));
        QString error;
        ASSERT_TRUE(SharingService::writeImage(picture(), path, &error)) << c.name << error.toStdString();
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.name;
        EXPECT_EQ(reader.size(), QSize(40, 30)) << c.name;
    }
    QString error;
    // A null image has nothing to encode, so the call must answer false and give a reason.
    EXPECT_FALSE(SharingService::writeImage(QImage(), QDir(folder.path()).filePath(QStringLiteral("x.png")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SharingService, CopyPutsThePictureOnTheClipboard)
{
    // An empty override leaves the regular list in force, which must have Copy at its head.
    SharingService::setAvailableServicesOverride({});
    const auto services = SharingService::availableServices();
    ASSERT_GE(services.size(), 3);
    EXPECT_EQ(services.first()->title(), QStringLiteral("Copy"));
    bool shared = false;
    services.first()->perform({QStringLiteral("text"), picture(), QStringLiteral("photo")}, nullptr,
                              [&](bool ok, const QString&) { shared = ok; });
    EXPECT_TRUE(shared);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
}

TEST(SharingServicePicker, TheChosenServiceGetsTheItemsAndItsOutcomeIsReported)
{
    // The test keeps its own references, so what each service received can still be read once the
    // picker is gone.
    auto good = std::make_shared<FakeService>(QStringLiteral("Good"));
    auto bad = std::make_shared<FakeService>(QStringLiteral("Bad"), false, QStringLiteral("No room left."));
    SharingService::setAvailableServicesOverride([&] { return QList<std::shared_ptr<SharingService>>{good, bad}; });

    // The picker deletes itself when it is done; QPointer turns null then, which makes the
    // deletion observable.
    QPointer<SharingServicePicker> picker =
        new SharingServicePicker({QStringLiteral("Framed"), picture(), QStringLiteral("photo")});
    ASSERT_EQ(picker->menu()->actions().size(), 2);
    EXPECT_EQ(picker->menu()->actions().at(0)->text(), QStringLiteral("Good"));
    QSignalSpy shared(picker.data(), &SharingServicePicker::didShare);
    picker->menu()->actions().at(0)->trigger();
    ASSERT_EQ(good->received.size(), 1);
    EXPECT_EQ(good->received.first().text, QStringLiteral("Framed"));
    EXPECT_EQ(good->received.first().image.size(), QSize(40, 30));
    EXPECT_EQ(shared.count(), 1);
    picker->performService(1); // one choice per picker
    EXPECT_TRUE(bad->received.isEmpty());
    // The deletion may wait for the event loop, which this macro keeps running while it checks.
    QTRY_VERIFY(picker.isNull());

    picker = new SharingServicePicker({QStringLiteral("Framed"), picture(), {}});
    QSignalSpy failed(picker.data(), &SharingServicePicker::didFail);
    picker->performService(1);
    EXPECT_EQ(failed.count(), 1);
    // Exactly one alert also shows that the successful share above raised none.
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_EQ(scriptedAlerts().alerts.first().message, QStringLiteral("No room left."));
    QTRY_VERIFY(picker.isNull());
    // The override refers to good and bad by reference, so it has to go before they leave scope.
    SharingService::setAvailableServicesOverride({});
}
