/*
 * Checks that Platform::SetStayOnTop switches the stay-on-top state of a live window without
 * making a new native one. The tests call it on widgets they build themselves, then compare the
 * widget's windowFlags() or the flags of the QWindow behind it, since the two are separate
 * records. They wait for exposure before reading the native flags.
 */
#include "platform/ZOrder.h"
#include "tests/support/VisibilityLog.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace {

// windowHandle() is null until the widget has a native window, so call this only after the window
// has been shown.
bool NativeOnTop(QWidget& window) { return window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint); }

} // namespace

class TestZOrder : public QObject {
    Q_OBJECT

private slots:
    // The same native window, shown all along, at the same place and size,
    // with the widget's flags and the native window's agreeing.
    void togglesInPlace()
    {
        QWidget window;
        window.setGeometry(120, 80, 493, 537);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWindow* const handle = window.windowHandle();
        const WId id = window.winId();
        const QRect geometry = window.geometry();
        VisibilityLog log;
        // Installed once the window is exposed, so that its first show is not counted and both
        // counts must stay at 0.
        window.installEventFilter(&log);

        // The repeated true asks for a state the window already has, which must change nothing
        // else either.
        for (const bool onTop : {true, false, true, true, false}) {
            Platform::SetStayOnTop(&window, onTop);
            QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
            QCOMPARE(NativeOnTop(window), onTop);
            QCOMPARE(window.windowHandle(), handle);
            QCOMPARE(window.winId(), id);
            QVERIFY(window.isVisible());
            QCOMPARE(window.geometry(), geometry);
        }
        // Delivers events still queued, so that a late hide or show is counted before the checks.
        QCoreApplication::processEvents();
        QCOMPARE(log.Shows, 0);
        QCOMPARE(log.Hides, 0);
    }

    void otherFlagsAreKept()
    {
        QWidget window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Qt::WindowFlags before = window.windowFlags();
        Platform::SetStayOnTop(&window, true);
        QCOMPARE(window.windowFlags(), before | Qt::WindowStaysOnTopHint);
        Platform::SetStayOnTop(&window, false);
        QCOMPARE(window.windowFlags(), before);
        QCOMPARE(window.windowHandle()->flags(), before);
    }

    // A window not yet shown gets the state it was given when it appears.
    void hiddenWindowIsShownWithTheState()
    {
        QWidget window;
        QVERIFY(!window.windowHandle());
        Platform::SetStayOnTop(&window, true);
        // Nothing here calls show(), so SetStayOnTop itself must have made the window visible.
        QVERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(NativeOnTop(window));
    }

    // A control inside the window stands for its window.
    void childStandsForItsWindow()
    {
        QWidget window;
        auto* child = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Platform::SetStayOnTop(child, true);
        QVERIFY(NativeOnTop(window));
        // The hint must land on the window and leave the child's own flags alone.
        QVERIFY(!child->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
};

QTEST_MAIN(TestZOrder)
#include "ZOrderTest.moc"
