// What kestrelctl writes never hands a terminal DEL or a C1 control (U+009B is a CSI, as ESC [ is), whichever way
// it is written: read through the output sink, as a test running a command in-process reads it.

#include "output.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <functional>

// One of the output functions, as a table's cell: declared by a plain name, which is the type's normalized one.
using Writer = std::function<void(const QString &)>;
Q_DECLARE_METATYPE(Writer)

class TestTerminalOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void highControlsLeaveEscaped_data();
    void highControlsLeaveEscaped();
    void jsonStaysJson();

private:
    QString written; // both streams, in order
};

void TestTerminalOutput::initTestCase()
{
    initProgramOutput(QStringLiteral("kestrelctl"));
    setOutputSink([this](StandardStream, const QString &text) { written += text; });
}

void TestTerminalOutput::cleanupTestCase()
{
    setOutputSink({});
}

void TestTerminalOutput::highControlsLeaveEscaped_data()
{
    QTest::addColumn<Writer>("write");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString text = QStringLiteral("A\u007FB\u009B2JC\u0080D\u009F\u00A0");
    QTest::newRow("a block as given") << Writer(printOut) << text << "A\\u007FB\\u009B2JC\\u0080D\\u009F\u00A0";
    QTest::newRow("stderr as given") << Writer(printErrorText) << text << "A\\u007FB\\u009B2JC\\u0080D\\u009F\u00A0";
    QTest::newRow("a line") << Writer(printLine) << text << "A\\x7FB\\u009B2JC\\u0080D\\u009F\u00A0\n";
    QTest::newRow("a message") << Writer(printError) << text
                               << "kestrelctl: A\\x7FB\\u009B2JC\\u0080D\\u009F\u00A0\n";
    QTest::newRow("a warning") << Writer(printWarning) << text
                               << "kestrelctl: warning: A\\x7FB\\u009B2JC\\u0080D\\u009F\u00A0\n";
    QTest::newRow("a table's line breaks and tabs stay")
        << Writer(printOut) << QStringLiteral("IP\tNAME\n10.0.0.1\tP\u0085\n")
        << "IP\tNAME\n10.0.0.1\tP\\u0085\n";
    QTest::newRow("nothing to escape") << Writer(printOut) << QStringLiteral("泵站1 ÿ\n") << "泵站1 ÿ\n";
}

void TestTerminalOutput::highControlsLeaveEscaped()
{
    QFETCH(Writer, write);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    written.clear();
    write(text);
    QCOMPARE(written, expected);
}

// A JSON document escapes only C0 itself: what leaves is still JSON, and reads back as the same text.
void TestTerminalOutput::jsonStaysJson()
{
    const QJsonObject object {{QStringLiteral("name"), QStringLiteral("P\u009B2J\u007F\u0085")}};
    written.clear();
    printOut(QString::fromUtf8(QJsonDocument(object).toJson()));
    QVERIFY2(std::none_of(written.cbegin(), written.cend(),
                          [](QChar c) { return c.unicode() >= 0x7F && c.unicode() <= 0x9F; }),
             qPrintable(written));
    QJsonParseError error {};
    QCOMPARE(QJsonDocument::fromJson(written.toUtf8(), &error).object(), object);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

QTEST_GUILESS_MAIN(TestTerminalOutput)
#include "tst_terminaloutput.moc"
