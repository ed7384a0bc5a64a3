#pragma once

#include "answeringmodule.h"
#include "deviceendpoint.h"
#include "factorydefaults.h"
#include "frameconstants.h"
#include "mainwindow.h"
#include "messageboxcloser.h"
#include "privatenetwork.h"
#include "windowprobe.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

// A window beside modules the test plays on the segment (answeringmodule.h), reached only through its face: widgets
// by objectName, its signals, its rows. Test classes derive from it next to QObject and open and close the window
// in their init() and cleanup().
class PlayedWindow
{
protected:
    // Modules played here answer at once; the time only matters to the ones that never do.
    static constexpr int AnswerTimeoutMs = 1000;
    static constexpr char ModuleAddress[] = "10.231.0.2";

    static DeviceRecord moduleRecord(const QString &mac, const QString &baudRate)
    {
        DeviceRecord record = factoryDefaultRecord();
        record.macAddress = mac;
        record.version = QStringLiteral("1.0.0.1");
        record.deviceName = QStringLiteral("M-") + mac.right(2);
        record.baudRate = baudRate;
        return record;
    }

    void openWindow()
    {
        window = new MainWindow;
        window->setModuleAnswerTimeoutMs(AnswerTimeoutMs);
        if (!showsChinese(*window))
            switchLanguage(*window); // every test starts in Chinese, as the window opens
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        boxes = new MessageBoxCloser;
        // Every text the status bar shows, whatever the test does, in either language: once the window is done
        // with it, its tool tip holds it whole, however narrow the bar.
        cutTexts.clear();
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window, [this](const QString &text) {
            QTimer::singleShot(0, window, [this, text] {
                if (window->statusBar()->currentMessage() == text && window->statusBar()->toolTip() != text)
                    cutTexts << text;
            });
        });
    }

    void closeWindow()
    {
        modules.clear();
        delete boxes;
        delete window;
        QVERIFY2(cutTexts.isEmpty(), qPrintable(cutTexts.join(QLatin1Char('\n'))));
    }

    // Starts modules with these baud rates (MACs 02004B530001, ...) and lists them with a search.
    void searchModules(const QStringList &baudRates)
    {
        for (int i = 0; i < baudRates.size(); ++i) {
            const QString mac = QStringLiteral("02004B53%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            modules.push_back(
                std::make_unique<AnsweringModule>(moduleRecord(mac, baudRates.at(i)), QLatin1String(ModuleAddress)));
            QVERIFY(modules.back()->open());
        }
        QSignalSpy finished(window, &MainWindow::searchFinished);
        QTest::mouseClick(named<QPushButton>("pushButton_SearchDevice"), Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(table()->rowCount() - 1, baudRates.size());
    }
    AnsweringModule &module(int i) { return *modules.at(i); }
    // The table row that lists module i: replies arrive in any order, so the rows do too.
    int rowOf(int i) const
    {
        for (int row = 1; row < table()->rowCount(); ++row) {
            if (rowTexts(table(), row).at(2) == modules.at(i)->record.macAddress)
                return row;
        }
        return -1;
    }
    void clickModule(int i) { clickCell(table(), rowOf(i), 0); }
    // The module listed in a table row.
    int moduleIn(int row) const
    {
        for (int i = 0; i < int(modules.size()); ++i) {
            if (rowOf(i) == row)
                return i;
        }
        return -1;
    }
    void pressConfigureAndWaitForTheReadBack()
    {
        QSignalSpy readBack(window, &MainWindow::readBackFinished);
        QTest::mouseClick(named<QPushButton>("pushButton_SaveConfigure"), Qt::LeftButton);
        QTRY_COMPARE(readBack.count(), 1);
        verifyStatusIsWhole();
    }
    // Presses "Configure" when it will send nothing: the module is silent, or the user says No.
    void pressConfigureAndWaitForNothingSent()
    {
        QSignalSpy abandoned(window, &MainWindow::configureAbandoned);
        QTest::mouseClick(named<QPushButton>("pushButton_SaveConfigure"), Qt::LeftButton);
        QTRY_COMPARE(abandoned.count(), 1);
        verifyStatusIsWhole();
    }
    // A search request from another program on the segment: every module answers it, and the window hears it.
    void searchFromElsewhere()
    {
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress(QStringLiteral("10.231.0.1")), 0));
        const int heard = modules.front()->requestsHeard;
        other.writeDatagram(QByteArray(DiscoveryRequest, DiscoveryRequestSize),
                            QHostAddress(QLatin1String(BroadcastAddress)), DevicePort);
        QTRY_VERIFY(modules.front()->requestsHeard > heard);
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    // Whatever the status bar shows is there whole, in its tool tip, however narrow the bar.
    void verifyStatusIsWhole() const { QCOMPARE(window->statusBar()->toolTip(), status()); }
    // What the status bar says after a search, in the window's language.
    QString reported(const QString &said) const
    {
        return searchReport(said, showsChinese(*window), DeviceEndpoint::countsDrops());
    }
    template<typename T> T *named(const char *name) const { return widgetNamed<T>(*window, QString::fromLatin1(name)); }
    QTableWidget *table() const { return named<QTableWidget>("tableWidget_DeviceList"); }

    MainWindow *window = nullptr;
    MessageBoxCloser *boxes = nullptr;
    QStringList cutTexts; // shown in the status bar without their whole text in its tool tip
    std::vector<std::unique_ptr<AnsweringModule>> modules;
};
