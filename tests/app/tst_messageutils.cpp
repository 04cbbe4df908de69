/*
 * Exercises the message helper that the program routes its dialogs through, and the English texts
 * of core errors as the user reads them. Tests steer answers in two ways: AnswerNext queues fixed
 * answers that are used up in order, and SetAnswerer installs a callback that answers every
 * message. Either way, each message asked is recorded with its text, title, icon, buttons and
 * owner, and Answered reads that record back. Both are static state kept across calls, so cleanup
 * drops the answerer and the record after every test. With neither in place a real box is shown,
 * and a zero-delay timer finds it through ActiveBox and clicks a button; the data-driven case
 * raises each error for real and compares the text the main window's exception mapping produces.
 */
#include "SessionFixture.h"
#include "app/MainForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Translations.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <QtTest>

class TestMessageUtils : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        TSessionFixture::InitOnce();
    }

    void cleanup()
    {
        // Without this reset, a leftover answerer or recorded message would answer or be counted
        // in the next test, since the helper keeps them between calls.
        TMessageUtils::SetAnswerer(nullptr);
        TMessageUtils::ClearAnswered();
    }

    // Queued answers go to the messages in order and are recorded with what was asked.
    void queuedAnswersInOrder()
    {
        QWidget owner;
        owner.setObjectName(QStringLiteral("Owner"));
        // Two answers are queued: the first call takes IDNO and the second IDOK, in queue order,
        // whatever buttons each box offers.
        TMessageUtils::AnswerNext(TMessageUtils::IDNO);
        TMessageUtils::AnswerNext(TMessageUtils::IDOK);
        // The MB_ flags are translated: MB_YESNO becomes Qt's Yes and No buttons and
        // MB_ICONQUESTION the Question icon, as the record checked below shows.
        QCOMPARE(TMessageUtils::ShowMessage(&owner, QStringLiteral("Poistetaanko?"), QStringLiteral("Otsikko"),
                                            TMessageUtils::MB_YESNO | TMessageUtils::MB_ICONQUESTION),
                 TMessageUtils::IDNO);
        // No owner and an empty title: the record then carries the application's display name as
        // the title, and the Critical icon for MB_ICONERROR.
        QCOMPARE(TMessageUtils::ShowMessage(QStringLiteral("Virhe"), QString(), TMessageUtils::MB_ICONERROR),
                 TMessageUtils::IDOK);
        const QList<TShownMessage> shown = TMessageUtils::Answered();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].Text, QStringLiteral("Poistetaanko?"));
        QCOMPARE(shown[0].Title, QStringLiteral("Otsikko"));
        QCOMPARE(shown[0].Icon, QMessageBox::Question);
        QCOMPARE(shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        // The owner is recorded by its object name, set above for this check.
        QCOMPARE(shown[0].OwnerName, QStringLiteral("Owner"));
        QCOMPARE(shown[1].Icon, QMessageBox::Critical);
        QCOMPARE(shown[1].Title, QApplication::applicationDisplayName());
    }

    void answererSeesEveryMessage()
    {
        QStringList texts;
        // The callback is asked for every message, including an information box with no buttons
        // given, and its No overrides the default button Yes passed to the second call.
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
        // A zero-delay timer fires only once control is back in an event loop, which here is the
        // shown box's own loop, so ActiveBox already points at it; clicking Cancel ends the box
        // with IDCANCEL.
        QTimer::singleShot(0, [] {
            QMessageBox *box = TMessageUtils::ActiveBox();
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Jatketaanko?"));
            box->button(QMessageBox::Cancel)->click();
        });
        QCOMPARE(TMessageUtils::ShowMessage(nullptr, QStringLiteral("Jatketaanko?"), QString(),
                                            TMessageUtils::MB_OKCANCEL),
                 TMessageUtils::IDCANCEL);
        // Once the box has closed, ActiveBox no longer points at it.
        QVERIFY(!TMessageUtils::ActiveBox());
    }

    void timedMessageClosesItself()
    {
        // Nothing is queued, so the box is really shown and, with nobody clicking it, ends by
        // itself before the call returns.
        TMessageUtils::ShowTimedMessage(nullptr, QStringLiteral("Ohjelma suljetaan."), QString(), 1);
        QVERIFY(!TMessageUtils::ActiveBox());
    }

    // The core's errors in English as the user reads them: raised for real (against the real
    // server where one is involved) and passed through the main window's exception tables.
    void coreErrorsInEnglish_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("english");
        QTest::newRow("wrong password") << "wrong password" << "The user name or password is not valid.";
        QTest::newRow("proxy without address")
            << "proxy without address"
            << "The proxy server address is incomplete: enter the proxy server's name and port (1–65535) in the "
               "settings.";
        QTest::newRow("server gone") << "server gone" << "No connection to the server. Try again in a moment.";
        QTest::newRow("unknown salary type") << "unknown salary type" << "Unknown salary type.";
        // The row name and the action differ here: the action reads a code list, and the first
        // caption the server gives is expected to be this text.
        QTest::newRow("code list without code 0") << "reason codes" << "No reason code";
        QTest::newRow("required field") << "required field" << "Field 'Alkaa' must have a value.";
    }

    void coreErrorsInEnglish()
    {
        QFETCH(QString, action);
        QFETCH(QString, english);
        // English is installed for the comparison; the scope guard puts Finnish back when the
        // function leaves by any path, including a failed check, so later rows and tests still see
        // Finnish texts.
        QVERIFY(TTranslations::Install(QStringLiteral("en")));
        const auto finnish = qScopeGuard([] { TTranslations::Install(QStringLiteral("fi")); });

        if (action == QLatin1String("required field")) {
            // This row needs no server: appending a record and posting it with the required date
            // field still empty raises the error, and ExceptionMessage returns its text.
            TClientDataSet dataSet;
            dataSet.AddField(QStringLiteral("Alkaa"), TFieldType::DateTime).SetRequired(true);
            dataSet.CreateDataSet();
            dataSet.Append();
            QCOMPARE(ExceptionMessage([&] { dataSet.Post(); }), english);
            return;
        }

        TSessionFixture f;
        QVERIFY(f.StartServer());
        QMap<QString, QVariant> settings;
        // The proxy is switched on with no proxy address written, so the login fails on the
        // incomplete proxy setting.
        if (action == QLatin1String("proxy without address"))
            settings.insert(QStringLiteral("Settings/Proxy"), 1);
        QVERIFY(f.WriteSettings(settings));
        const bool wrongPassword = action == QLatin1String("wrong password");
        // The wrong password is given when the module is made, so Login itself fails at the
        // server.
        TDBModule &module = f.NewModule(wrongPassword ? QStringLiteral("wrong") : TSessionFixture::UserPassword);
        // What the main window's handler shows for an exception the action raised.
        const auto shown = [&module](const std::function<void()> &raise) {
            try {
                raise();
            } catch (...) {
                return TMainForm::MapException(std::current_exception(), module.Host(), true).Text;
            }
            return QStringLiteral("<nothing raised>");
        };

        QString text;
        if (wrongPassword || action == QLatin1String("proxy without address")) {
            text = shown([&] { module.Login(); });
        } else {
            QVERIFY(module.Login());
            if (action == QLatin1String("server gone")) {
                // The server is stopped after a good login, so the next request finds no
                // connection.
                f.Server().Stop();
                text = shown([&] { module.ResetPassword(TSessionFixture::User); });
            } else if (action == QLatin1String("unknown salary type")) {
                int value = 0;
                // An unknown salary type (99) is reported by a false result with the text filled
                // in, not by an exception.
                QVERIFY(!module.VerifySalaryAmount(99, QStringLiteral("1"), value, text));
            } else {
                TCodeItems codes;
                module.GetCodes(codes, 1);
                QVERIFY(!codes.isEmpty());
                text = codes.first().Caption;
            }
        }
        QCOMPARE(text, english);
    }
};

QTEST_MAIN(TestMessageUtils)
#include "tst_messageutils.moc"
