#include "app/MessageUtils.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

class TestMessageUtils : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
    }

    // Queued answers go to the messages in order and are recorded with what was asked.
    void queuedAnswersInOrder()
    {
        QWidget owner;
        owner.setObjectName(QStringLiteral("Owner"));
        TMessageUtils::AnswerNext(TMessageUtils::IDNO);
        TMessageUtils::AnswerNext(TMessageUtils::IDOK);
        QCOMPARE(TMessageUtils::ShowMessage(&owner, QStringLiteral("Poistetaanko?"), QStringLiteral("Otsikko"),
                                            TMessageUtils::MB_YESNO | TMessageUtils::MB_ICONQUESTION),
                 TMessageUtils::IDNO);
        QCOMPARE(TMessageUtils::ShowMessage(QStringLiteral("Virhe"), QString(), TMessageUtils::MB_ICONERROR),
                 TMessageUtils::IDOK);
        const QList<TShownMessage> shown = TMessageUtils::Answered();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].Text, QStringLiteral("Poistetaanko?"));
        QCOMPARE(shown[0].Title, QStringLiteral("Otsikko"));
        QCOMPARE(shown[0].Icon, QMessageBox::Question);
        QCOMPARE(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(shown[0].OwnerName, QStringLiteral("Owner"));
        QCOMPARE(shown[1].Icon, QMessageBox::Critical);
        QCOMPARE(shown[1].Title, QApplication::applicationDisplayName());
    }

    void answererSeesEveryMessage()
    {
        QStringList texts;
        TMessageUtils::SetAnswerer([&](const TShownMessage &m) {
            texts << m.Text;
            return int(QMessageBox::No);
        });
        TMessageUtils::ShowMessage(QStringLiteral("Tieto"));
        QCOMPARE(TMessageUtils::ShowMessage(QStringLiteral("Kysymys"), QString(), QMessageBox::Question,
                                            QMessageBox::Yes | QMessageBox::No, 0, QMessageBox::Yes),
                 QMessageBox::No);
        QCOMPARE(texts, (QStringList{QStringLiteral("Tieto"), QStringLiteral("Kysymys")}));
    }

    // Without a test's answer the box is really shown and waits for its button.
    void shownBoxAnswersTheClickedButton()
    {
        QTimer::singleShot(0, [] {
            QMessageBox *box = TMessageUtils::ActiveBox();
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Jatketaanko?"));
            box->button(QMessageBox::Cancel)->click();
        });
        QCOMPARE(TMessageUtils::ShowMessage(nullptr, QStringLiteral("Jatketaanko?"), QString(),
                                            TMessageUtils::MB_OKCANCEL),
                 TMessageUtils::IDCANCEL);
        QVERIFY(!TMessageUtils::ActiveBox());
    }

    void timedMessageClosesItself()
    {
        TMessageUtils::ShowTimedMessage(nullptr, QStringLiteral("Ohjelma suljetaan."), QString(), 1);
        QVERIFY(!TMessageUtils::ActiveBox());
    }
};

QTEST_MAIN(TestMessageUtils)
#include "tst_messageutils.moc"
