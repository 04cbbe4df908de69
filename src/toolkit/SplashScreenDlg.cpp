#include "toolkit/SplashScreenDlg.h"

#include "toolkit/Logo.h"
#include "toolkit/MessageUtils.h"
#include "toolkit/Worker.h"
#include "platform/Exception.h"
#include "platform/Trace.h"
#include "session/DBModule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace {

// The task's view of the window: the connecting window shows no progress, so the task gets
// a stand-in that lives as long as the task, however early the window goes.
class TNoProgress : public IWaitForm
{
public:
    void SetProgress(int, int, int, const QString &) override {}
    void UpdateProgress(int, const QString &) override {}
    void Start() override {}
    void Stop() override {}
    void Cancel() override {}
    bool Aborted() const override { return false; }
};


} // namespace

struct TSplashScreenDlg::TState
{
    // Set on the user-interface thread when the window finishes or goes; read by the worker.
    std::atomic_bool Closing{false};
    // Read on the user-interface thread only.
    QPointer<TSplashScreenDlg> Dialog;
    TNoProgress Progress;
};

TSplashScreenDlg::TSplashScreenDlg(QWidget *AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FState(std::make_shared<TState>())
{
    FState->Dialog = this;
    setObjectName(QStringLiteral("SplashScreenDlg"));
    setWindowTitle(tr("Tikla Etäleimaus"));
    setModal(true);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(TLogo::Pixmap(96, devicePixelRatioF()));
    image->setFixedSize(96, 96);

    auto *title = new QLabel(tr("Tikla Etäleimaus"), this);
    title->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.9);
    title->setFont(titleFont);

    auto *connecting = new QLabel(tr("Yhdistetään..."), this);
    connecting->setObjectName(QStringLiteral("Label2"));
    QFont connectingFont = connecting->font();
    connectingFont.setPointSizeF(connectingFont.pointSizeF() * 1.2);
    connecting->setFont(connectingFont);

    FProgressBar = new QProgressBar(this);
    FProgressBar->setObjectName(QStringLiteral("ProgressBar1"));
    FProgressBar->setRange(0, 100);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(false);

    auto *notice = new QLabel(tr("Yhteys palvelimeen muodostetaan. Tämä voi kestää hetken."), this);
    notice->setObjectName(QStringLiteral("Label3"));
    // Quieter than the text above it but still easy to read: the text colour a third of the way
    // towards the background (a disabled label's grey is too faint on every theme).
    QPalette quiet = notice->palette();
    const QColor text = quiet.color(QPalette::WindowText);
    const QColor back = quiet.color(QPalette::Window);
    quiet.setColor(QPalette::WindowText, QColor::fromRgbF(text.redF() * 0.7f + back.redF() * 0.3f,
                                                          text.greenF() * 0.7f + back.greenF() * 0.3f,
                                                          text.blueF() * 0.7f + back.blueF() * 0.3f));
    notice->setPalette(quiet);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(title);
    right->addWidget(connecting);
    right->addSpacing(6);
    right->addWidget(FProgressBar);
    right->addStretch(1);
    right->addWidget(notice);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 20, 10);
    layout->setSpacing(20);
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addLayout(right, 1);

    // 643 x 158 at 96 dpi; larger when the texts need it.
    const QSize designed(643, 158);
    setFixedSize(designed.expandedTo(sizeHint()));

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    FTimer1->setInterval(100);
    connect(FTimer1, &QTimer::timeout, this, &TSplashScreenDlg::Timer1Timer);
    FTimer1->start();
}

TSplashScreenDlg::~TSplashScreenDlg()
{
    // Freed with its owner while the task still runs: the task's end finds nothing to do.
    FState->Closing = true;
}

TSplashScreenDlg *TSplashScreenDlg::CreateAndRun(QWidget *AOwner, TWaitFormCallback ATask, const QString &ATitle,
                                                 TWaitFormCallback AOnComplete, TWaitFormErrorCallback AOnError)
{
    Q_UNUSED(ATitle);
    auto *dialog = new TSplashScreenDlg(AOwner);
    dialog->Run(std::move(ATask), std::move(AOnComplete), std::move(AOnError));
    return dialog;
}

void TSplashScreenDlg::Run(TWaitFormCallback ATask, TWaitFormCallback AOnComplete, TWaitFormErrorCallback AOnError)
{
    if (FState->Closing)
        return;
    std::shared_ptr<TState> state = FState;
    TWorker::Start([state, ATask = std::move(ATask), AOnComplete = std::move(AOnComplete),
                    AOnError = std::move(AOnError)] {
        std::exception_ptr failure;
        try {
            if (ATask)
                ATask(&state->Progress);
        } catch (...) {
            failure = std::current_exception();
        }
        // Waits for the user-interface thread, where the window lives or has gone.
        TWorker::Sync([&] {
            if (state->Closing || !state->Dialog)
                return;
            if (failure)
                state->Dialog->DoErrorHandling(failure, AOnError);
            else
                state->Dialog->DoCompleted(AOnComplete);
        });
    });
}

void TSplashScreenDlg::DoCompleted(const TWaitFormCallback &AOnCompleted)
{
    if (FState->Closing)
        return;
    FTimer1->stop();
    QPointer<TSplashScreenDlg> self(this);
    try {
        if (AOnCompleted)
            AOnCompleted(this);
    } catch (...) {
        // The window closes all the same; the failure is shown like any other.
        TMessageUtils::ShowException(std::current_exception());
    }
    if (self)
        Finish();
}

void TSplashScreenDlg::DoErrorHandling(std::exception_ptr E, const TWaitFormErrorCallback &AOnError)
{
    if (FState->Closing)
        return;
    FTimer1->stop();
    QPointer<TSplashScreenDlg> self(this);
    try {
        if (AOnError)
            AOnError(this, E);
        else
            TMessageUtils::ShowException(E);
    } catch (...) {
        TMessageUtils::ShowException(std::current_exception());
    }
    if (self)
        Finish();
}

void TSplashScreenDlg::Finish()
{
    FState->Closing = true;
    FFinished = true;
    FTimer1->stop();
    if (FInShow)
        done(QDialog::Accepted);
    else
        hide();
}

void TSplashScreenDlg::Show()
{
    QPointer<TSplashScreenDlg> self(this);
    if (!FFinished) {
        FInShow = true;
        if (QScreen *where = (parentWidget() ? parentWidget()->screen() : screen()))
            move(where->availableGeometry().center() - QPoint(width() / 2, height() / 2));
        exec();
    }
    // Freed by its owner meanwhile: nothing of it is left to touch.
    if (self)
        delete this;
}

void TSplashScreenDlg::Timer1Timer()
{
    if (FState->Closing)
        return;
    if (FProgressBar->value() < FProgressBar->maximum())
        FProgressBar->setValue(FProgressBar->value() + 1);
    else
        FProgressBar->setValue(FProgressBar->minimum());
}

void TSplashScreenDlg::closeEvent(QCloseEvent *event)
{
    // Only the task's end closes the window.
    if (!FFinished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TSplashScreenDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !FFinished) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSplashScreenDlg::SetProgress(int, int, int, const QString &) {}
void TSplashScreenDlg::UpdateProgress(int, const QString &) {}
void TSplashScreenDlg::Start() {}
void TSplashScreenDlg::Stop() {}
void TSplashScreenDlg::Cancel() {}
bool TSplashScreenDlg::Aborted() const
{
    return false;
}
