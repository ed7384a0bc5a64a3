#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPair>
#include <QTimer>

// Answers every message box the window opens (with Ok, or the answer a test sets for questions) and
// remembers what it said, so modal boxes do not stall a test.
class MessageBoxCloser : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(MessageBoxCloser)

public:
    MessageBoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, &MessageBoxCloser::closeOpenBoxes);
        timer.start(10);
    }

    QList<QPair<QString, QString>> seen; // title, text
    QList<QWidget *> parents; // the window each box belonged to
    QMessageBox::StandardButton answer = QMessageBox::Ok; // a question's "No" unless a test says "Yes"

private:
    void closeOpenBoxes()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *widget : widgets) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                seen.append({box->windowTitle(), box->text()});
                parents.append(box->parentWidget());
                // A question reads the button clicked, not the dialog's result.
                if (QAbstractButton *button = box->button(answer))
                    button->click();
                else
                    box->done(QMessageBox::Ok);
            }
        }
    }

    QTimer timer;
};
