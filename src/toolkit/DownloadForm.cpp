#include "toolkit/DownloadForm.h"

#include "toolkit/BaseForm.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Shell.h"
#include "toolkit/Worker.h"
#include "platform/Exception.h"
#include "platform/Trace.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>

struct TDownloadForm::TState
{
    // Set on the user-interface thread when the window closes; the worker's later callbacks
    // are then dropped.
    std::atomic_bool Gone{false};
    // Read on the user-interface thread only.
    QPointer<TDownloadForm> Form;
};

TDownloadForm::TDownloadForm(QWidget *AOwner)
    : QDialog(AOwner)
    , FState(std::make_shared<TState>())
{
    FState->Form = this;
    setObjectName(QStringLiteral("DownloadForm"));
    setWindowTitle(tr("Ladataan..."));
    setModal(true);

    FPanel1 = new QLabel(this);
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    FPanel1->setAlignment(Qt::AlignCenter);
    QFont messageFont = FPanel1->font();
    messageFont.setPixelSize(16);
    FPanel1->setFont(messageFont);
    FPanel1->setMinimumHeight(qMax(41, QFontMetrics(messageFont).height() + 12));
    // The row keeps its height while there is no message, so the window does not jump.
    QSizePolicy keep = FPanel1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    FPanel1->setSizePolicy(keep);
    FPanel1->hide();

    auto *panel2 = new QWidget(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    FProgressBar = new QProgressBar(panel2);
    FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(false);
    FAbortBtn = new QPushButton(tr("Peruuta"), panel2);
    FAbortBtn->setObjectName(QStringLiteral("AbortBtn"));
    FAbortBtn->setAutoDefault(false);
    auto *row = new QHBoxLayout(panel2);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(FProgressBar, 1);
    row->addWidget(FAbortBtn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(FPanel1);
    layout->addWidget(panel2);
    layout->addStretch(1);

    setFixedSize(QSize(635, 120).expandedTo(sizeHint()));

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    FTimer1->setInterval(100);
    connect(FTimer1, &QTimer::timeout, this, &TDownloadForm::Timer1Timer);
    connect(FAbortBtn, &QPushButton::clicked, this, &TDownloadForm::Cancel);
}

TDownloadForm::~TDownloadForm()
{
    FState->Gone = true;
}

bool TDownloadForm::Download(int Hnro, const QDate &DateFrom, const QDate &DateTo)
{
    auto *form = new TDownloadForm(ApplicationMainForm());
    QPointer<TDownloadForm> guard(form);
    form->StartDownload(Hnro, DateFrom, DateTo);
    if (!form->FEnded)
        form->exec();
    // Freed with its owner meanwhile: the download did not reach the user.
    if (!guard)
        return false;
    const bool result = guard->FResult;
    delete guard.data();
    return result;
}

void TDownloadForm::StartDownload(int Hnro, const QDate &DateFrom, const QDate &DateTo)
{
    std::shared_ptr<TState> state = FState;
    TDBModule *module = DBModule();
    // The server counts whole days: both ends go as the start of their day.
    const QDateTime from = DateFrom.startOfDay();
    const QDateTime to = DateTo.startOfDay();
    TWorker::Start([state, module, Hnro, from, to] {
        // Runs `fn` with the window on the user-interface thread, waiting; not at all once
        // the window has closed.
        auto onForm = [&state](const std::function<void(TDownloadForm *)> &fn) {
            TWorker::Sync([&] {
                if (!state->Gone && state->Form)
                    fn(state->Form.data());
            });
        };
        try {
            if (!module)
                throw TException(tr("Raportin lataus epäonnistui."));
            module->DownloadReport(
                Hnro, from, to,
                [&](int Position, int Min, int Max, const QString &Msg) {
                    onForm([&](TDownloadForm *form) { form->SetProgress(Position, Min, Max, Msg); });
                },
                [&](int Position, const QString &Msg) {
                    // A window that has gone wants nothing more.
                    bool abort = true;
                    onForm([&](TDownloadForm *form) {
                        form->UpdateProgress(Position, Msg);
                        abort = form->Aborted();
                    });
                    return abort;
                },
                [&](const QString &FileName) { onForm([&](TDownloadForm *form) { form->Completed(FileName); }); },
                [&](std::exception_ptr E) { onForm([&](TDownloadForm *form) { form->Failed(E); }); });
        } catch (...) {
            // A connect that failed before the download began.
            const std::exception_ptr E = std::current_exception();
            try {
                onForm([&](TDownloadForm *form) { form->Failed(E); });
            } catch (...) {
                Trace(QStringLiteral("Download error not shown: ") + ExceptionMessage(E));
            }
        }
        onForm([](TDownloadForm *form) { form->WorkerEnded(); });
    });
}

void TDownloadForm::SetProgress(int AProgress, int AMin, int AMax, const QString &AMessage)
{
    if (AMax < 0)
        FTimer1->start();
    else
        FTimer1->stop();
    FLastMax = AMax;
    FProgressBar->setMaximum(std::abs(AMax));
    FProgressBar->setMinimum(AMin);
    FProgressBar->setValue(AProgress);
    ShowMessageText(AMessage);
    Q_EMIT ProgressShown();
}

void TDownloadForm::UpdateProgress(int AProgress, const QString &AMessage)
{
    FTimer1->stop();
    FProgressBar->setValue(AProgress);
    ShowMessageText(AMessage);
    Q_EMIT ProgressShown();
}

void TDownloadForm::Start()
{
    FTimer1->start();
}

void TDownloadForm::Stop()
{
    FTimer1->stop();
}

void TDownloadForm::Cancel()
{
    FAborted = true;
    // The transfer still runs to its end; the button has done what it can.
    FAbortBtn->setEnabled(false);
}

bool TDownloadForm::Aborted() const
{
    return FAborted;
}

void TDownloadForm::ShowMessageText(const QString &AMessage)
{
    FPanel1->setText(AMessage);
    FPanel1->setVisible(!AMessage.isEmpty());
}

void TDownloadForm::Timer1Timer()
{
    if (FProgressBar->value() < FProgressBar->maximum())
        FProgressBar->setValue(FProgressBar->value() + 1);
    else
        FProgressBar->setValue(FProgressBar->minimum());
}

void TDownloadForm::Completed(const QString &AFileName)
{
    FEnded = true;
    FResult = !FAborted;
    if (!TShell::Open(QUrl::fromLocalFile(AFileName))) {
        TMessageUtils::ShowMessage(this,
                                   tr("Raportti tallennettiin tiedostoon %1, mutta sitä ei voitu avata.")
                                       .arg(TMessageUtils::UnbrokenPath(QDir::toNativeSeparators(AFileName))),
                                   QApplication::applicationDisplayName(), TMessageUtils::MB_ICONWARNING);
    }
    close();
}

void TDownloadForm::Failed(std::exception_ptr E)
{
    FEnded = true;
    FResult = false;
    if (TDBModule *module = DBModule())
        module->HandleException(E);
    else
        TMessageUtils::ShowMessage(ExceptionMessage(E), QApplication::applicationDisplayName(),
                                   TMessageUtils::MB_ICONWARNING);
    close();
}

void TDownloadForm::WorkerEnded()
{
    if (FEnded)
        return;
    // The download ended without a file or an error: no connection (already reported by the
    // session) or an empty report. The window must not wait for an end that never comes.
    FEnded = true;
    FResult = false;
    if (FLastMax == 0)
        TMessageUtils::ShowMessage(this, tr("Valitulta ajalta ei ole raporttia."),
                                   QApplication::applicationDisplayName(), TMessageUtils::MB_ICONINFORMATION);
    close();
}

void TDownloadForm::closeEvent(QCloseEvent *event)
{
    // Closed by the user while the worker runs: what it reports later is dropped.
    FState->Gone = true;
    FTimer1->stop();
    QDialog::closeEvent(event);
}
