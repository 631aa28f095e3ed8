/*
 * Renders one waveform item in a real window and compares single pixels of the result with
 * expected colours. The setup builds the model, the QML scene and the window, then grabs one
 * image. Each data row only reads that shared image, so nothing is drawn again between rows.
 */
#include "WaveformFixture.h"

#include "Startup.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

// The item as the lanes use it: created from QML through its registered
// type, bound to the model by its property names, drawn by a real window.
class TestWaveformPixels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pixels_data();
    void pixels();
    void cleanupTestCase();

private:
    std::unique_ptr<TrackModel> m_model;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickItem> m_root;
    std::unique_ptr<QQuickWindow> m_view;
    QImage m_image;
};

void TestWaveformPixels::initTestCase()
{
    registerQmlTypes();
    // Half a second at half scale, then half a second beyond the clip threshold.
    m_model = toneModel(1.0, [](qint64 f) { return f < 24000 ? 0.5f : 0.96f; });
    m_engine = std::make_unique<QQmlEngine>();
    // The context keeps a plain pointer and takes no ownership, so the model must outlive the
    // engine. It is set before create() because the model binding looks the name up.
    m_engine->rootContext()->setContextProperty(QStringLiteral("TrackModel"), m_model.get());
    QQmlComponent component(m_engine.get());
    component.setData(R"(
        import QtQuick
        import MorvComponents 1.0
        Rectangle {
            width: 200; height: 100; color: "black"
            WaveformItem {
                objectName: "wave"
                width: 200; height: 100
                model: TrackModel; trackIndex: 0; clipIndex: 0
                secPerPixel: 0.01
            }
        })",
                      QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    m_root.reset(qobject_cast<QQuickItem*>(component.create()));
    QQuickItem* root = m_root.get();
    QVERIFY(root);
    m_view = std::make_unique<QQuickWindow>();
    m_view->resize(200, 100);
    // This sets the visual parent only; m_root still owns the item.
    root->setParentItem(m_view->contentItem());
    auto* wave = root->findChild<WaveformItem*>(QStringLiteral("wave"));
    QVERIFY(wave);
    QCOMPARE(wave->model(), m_model.get());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_image = m_view->grabWindow();
    // The grab is in device pixels: a scale factor of 2 would give 400 by 200 and shift every
    // sampled point, so setup fails here instead.
    QCOMPARE(m_image.size(), QSize(200, 100));
    const QString dir = QStringLiteral(RV_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    m_image.save(dir + QStringLiteral("/waveform_pixels.png"));
}

void TestWaveformPixels::pixels_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QColor>("colour");

    // Translucent colours over black show their premultiplied values.
    QTest::newRow("above the bar") << QPoint(25, 20) << QColor(0, 0, 0);
    QTest::newRow("fill") << QPoint(25, 58) << QColor(140, 140, 140);
    QTest::newRow("overlay on fill") << QPoint(25, 90) << QColor(159, 173, 194);
    QTest::newRow("clip colour") << QPoint(75, 20) << QColor(171, 54, 43);
    QTest::newRow("overlay on clip colour") << QPoint(75, 80) << QColor(175, 128, 143);
    QTest::newRow("past the end of the source") << QPoint(150, 50) << QColor(0, 0, 0);
}

void TestWaveformPixels::pixels()
{
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    const QColor got = m_image.pixelColor(at);
    // Each channel may differ by up to 3, so an expected 140 accepts 137 to 143.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    QVERIFY2(near(got.red(), colour.red()) && near(got.green(), colour.green()) && near(got.blue(), colour.blue()),
             qPrintable(QStringLiteral("got %1 want %2").arg(got.name(), colour.name())));
}

void TestWaveformPixels::cleanupTestCase()
{
    // Objects go before what they rely on: the item before its window and engine, the model last.
    m_root.reset();
    m_view.reset();
    m_engine.reset();
    m_model.reset();
}

QTEST_MAIN(TestWaveformPixels)
#include "tst_waveformpixels.moc"
